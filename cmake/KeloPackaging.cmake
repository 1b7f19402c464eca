# `make package`: Debian packages of what `cmake --install` installs, one per
# part, with dependencies worked out from the binaries (dpkg-shlibdeps):
#   libkeloctrl1     the shared library
#   libkeloctrl-dev  its headers and CMake package files
#   kelo             the command-line tool
#   kelo-sim         the simulated terminal
#   kelo-manager     the Qt manager

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kelo developers")
set(KELO_PACKAGE_MAINTAINER "The Kelo developers <kelo-dev@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT ${KELO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "software for the KALVON time recorder")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs find the library in the package being built, not on the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/control)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkeloctrl${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file lets packages built against the library depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig trigger Debian asks of a package with a shared library.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/packaging/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "KeloCtrl, the shared library for the terminal: configuration, clock,
 tables and clockings over a serial line or a network serial server.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkeloctrl-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION "Headers and CMake package files for programs that use KeloCtrl.")
if(TARGET kelo)
    list(APPEND CPACK_COMPONENTS_ALL kelo)
    set(CPACK_DEBIAN_KELO_PACKAGE_NAME kelo)
    set(CPACK_COMPONENT_KELO_DEPENDS runtime)
    set(CPACK_DEBIAN_KELO_DESCRIPTION "kelo, the command-line tool: downloads clockings, sets the clock and
 edits the tables of one or more terminals, for scripts and cron jobs.")
endif()
if(TARGET kelo-sim)
    list(APPEND CPACK_COMPONENTS_ALL simulator)
    set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME kelo-sim)
    set(CPACK_COMPONENT_SIMULATOR_DEPENDS runtime)
    set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "kelo-sim, a simulated terminal on a pseudo-terminal or as a network
 serial server, for tests, demonstrations and training.")
endif()
if(TARGET KeloManager)
    list(APPEND CPACK_COMPONENTS_ALL manager)
    set(CPACK_DEBIAN_MANAGER_PACKAGE_NAME kelo-manager)
    set(CPACK_DEBIAN_MANAGER_PACKAGE_SECTION x11)
    set(CPACK_COMPONENT_MANAGER_DEPENDS runtime)
    set(CPACK_DEBIAN_MANAGER_DESCRIPTION "KeloManager, the operator's desktop program: connection, configuration,
 clock, tables and downloads of a terminal.")
endif()

# Every package carries the copyright notice and the changelog Debian asks
# for; the changelog's date is SOURCE_DATE_EPOCH's when set.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
    "kelo (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}.\n\n"
    " -- ${KELO_PACKAGE_MAINTAINER}  ${changelog_date}\n")
file(ARCHIVE_CREATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
    PATHS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
    FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
foreach(component ${CPACK_COMPONENTS_ALL})
    string(TOUPPER ${component} upper)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
        COMPONENT ${component})
endforeach()

include(CPack)
