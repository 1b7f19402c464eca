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
# Each package's summary is the first line of its own description.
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
# CPack gives a package with a library in /usr/lib maintainer scripts that
# run ldconfig, which the trigger above does instead (lintian warns of
# them): they are taken out again once the packages are made.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DropLdconfigScripts.cmake)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "shared library for KALVON attendance terminals
KeloCtrl holds the knowledge of the KALVON time recorder and its serial
protocol: configuration, clock, alarm, department and shift tables and the
download of clockings, over a serial line or a network serial server.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkeloctrl-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files for the KeloCtrl library
Headers and CMake package files (find_package(KeloCtrl)) for programs that
talk to KALVON attendance terminals through KeloCtrl.")
if(TARGET kelo)
    list(APPEND CPACK_COMPONENTS_ALL kelo)
    set(CPACK_DEBIAN_KELO_PACKAGE_NAME kelo)
    set(CPACK_COMPONENT_KELO_DEPENDS runtime)
    set(CPACK_DEBIAN_KELO_DESCRIPTION "command-line tool and collector service for KALVON terminals
kelo downloads clockings, sets the clock and edits the tables of one or
more attendance terminals, for scripts and cron jobs. Its collector fills
an attendance store (SQLite or PostgreSQL) with every clocking exactly
once, as a systemd service running as the kelo user.")
    # The collector's user and group come from its sysusers.d file.
    set(CPACK_DEBIAN_KELO_PACKAGE_DEPENDS
        "systemd | systemd-standalone-sysusers | systemd-sysusers")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/kelo.conffiles.in
        ${CMAKE_CURRENT_BINARY_DIR}/packaging/kelo/conffiles @ONLY)
    foreach(script postinst prerm postrm)
        configure_file(${PROJECT_SOURCE_DIR}/packaging/kelo.${script}
            ${CMAKE_CURRENT_BINARY_DIR}/packaging/kelo/${script} COPYONLY)
    endforeach()
    set(CPACK_DEBIAN_KELO_PACKAGE_CONTROL_EXTRA
        ${CMAKE_CURRENT_BINARY_DIR}/packaging/kelo/conffiles
        ${CMAKE_CURRENT_BINARY_DIR}/packaging/kelo/postinst
        ${CMAKE_CURRENT_BINARY_DIR}/packaging/kelo/prerm
        ${CMAKE_CURRENT_BINARY_DIR}/packaging/kelo/postrm)
    set(CPACK_DEBIAN_KELO_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/README.Debian
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelo COMPONENT kelo)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/completion/kelo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT kelo)
endif()
if(TARGET kelo-sim)
    list(APPEND CPACK_COMPONENTS_ALL simulator)
    set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME kelo-sim)
    set(CPACK_COMPONENT_SIMULATOR_DEPENDS runtime)
    set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "simulated KALVON attendance terminal
kelo-sim answers as one or several terminals would, on a pseudo-terminal
or as a network serial server, with faults on demand: for tests,
demonstrations and training without hardware.")
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/completion/kelo-sim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT simulator)
endif()
if(TARGET KeloManager)
    list(APPEND CPACK_COMPONENTS_ALL manager)
    set(CPACK_DEBIAN_MANAGER_PACKAGE_NAME kelo-manager)
    set(CPACK_DEBIAN_MANAGER_PACKAGE_SECTION x11)
    set(CPACK_COMPONENT_MANAGER_DEPENDS runtime)
    set(CPACK_DEBIAN_MANAGER_DESCRIPTION "desktop program for KALVON attendance terminals
KeloManager is the operator's program for one terminal: connection and
line settings, configuration, clock, alarm, department and shift tables,
and downloads into files or the attendance store.")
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
