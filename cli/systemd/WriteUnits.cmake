# Run when installing: writes the units for the prefix being installed to,
# into KELO_UNIT_OUTPUT, and installs the configuration file unless one is
# there already (an administrator's edits are never overwritten). Debian's
# configuration lives in /etc for the prefix /usr, elsewhere in PREFIX/etc.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(sysconfdir /etc)
else()
    set(sysconfdir ${CMAKE_INSTALL_PREFIX}/etc)
endif()
if(IS_ABSOLUTE "${KELO_INSTALL_BINDIR}")
    set(KELO_BINDIR ${KELO_INSTALL_BINDIR})
else()
    set(KELO_BINDIR ${CMAKE_INSTALL_PREFIX}/${KELO_INSTALL_BINDIR})
endif()
set(KELO_CONFIG ${sysconfdir}/kelo/collect.toml)
file(READ ${KELO_UNIT_SOURCES}/sandbox.conf KELO_SANDBOX)
foreach(unit kelo-collect.service kelo-collect-once.service)
    configure_file(${KELO_UNIT_SOURCES}/${unit}.in ${KELO_UNIT_OUTPUT}/${unit} @ONLY)
endforeach()

if(NOT EXISTS "$ENV{DESTDIR}${KELO_CONFIG}")
    file(INSTALL ${KELO_CONFIG_FILE} DESTINATION ${sysconfdir}/kelo)
endif()
