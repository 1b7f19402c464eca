# Builds the Debian packages (cpack), unpacks them with dpkg-deb into a
# scratch root, and uses them from there as an installed system would: kelo
# runs and reports its version, and the consumer project finds the library
# with find_package. Checks the dependencies between the packages, a summary
# of its own for each, the library in the multiarch folder, the conffile, and
# that lintian finds neither an error nor a warning. The other package
# checks use the root it leaves in WORK_DIR/root.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/packages
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
    message(FATAL_ERROR "cpack failed: ${rc}\n${out}")
endif()
file(GLOB debs ${WORK_DIR}/packages/*.deb)

set(root ${WORK_DIR}/root)
set(depends "")
set(summaries "")
foreach(deb ${debs})
    execute_process(COMMAND dpkg-deb -x ${deb} ${root} RESULT_VARIABLE rc)
    if(rc)
        message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
    endif()
    execute_process(COMMAND dpkg-deb -f ${deb} Package Depends OUTPUT_VARIABLE fields)
    string(APPEND depends "${fields}")
    execute_process(COMMAND dpkg-deb -f ${deb} Description OUTPUT_VARIABLE description)
    string(REGEX MATCH "^[^\n]*" summary "${description}")
    list(FIND summaries "${summary}" seen)
    if(NOT seen EQUAL -1)
        message(FATAL_ERROR "two packages share the summary \"${summary}\"")
    endif()
    list(APPEND summaries "${summary}")
endforeach()

# The library where Debian keeps it, and the file the administrator edits
# kept as a conffile through upgrades.
if(NOT EXISTS ${root}/usr/lib/${ARCHITECTURE}/libKeloCtrl.so.1)
    file(GLOB_RECURSE found ${root}/usr/lib/libKeloCtrl.so.1)
    message(FATAL_ERROR "the library is not in /usr/lib/${ARCHITECTURE}: ${found}")
endif()
file(GLOB kelo_deb ${WORK_DIR}/packages/kelo_*.deb)
execute_process(COMMAND dpkg-deb --info ${kelo_deb} conffiles
    OUTPUT_VARIABLE conffiles RESULT_VARIABLE rc)
if(rc OR NOT conffiles STREQUAL "/etc/kelo/collect.toml\n"
   OR NOT EXISTS ${root}/etc/kelo/collect.toml)
    message(FATAL_ERROR "kelo's conffiles: \"${conffiles}\"")
endif()

# Each program and the -dev files need the library package of this very version.
foreach(package libkeloctrl-dev kelo kelo-sim)
    if(NOT depends MATCHES "Package: ${package}\nDepends: [^\n]*libkeloctrl1 \\(= ${VERSION}\\)")
        message(FATAL_ERROR "${package} does not depend on libkeloctrl1 (= ${VERSION}):\n${depends}")
    endif()
endforeach()
if(NOT depends MATCHES "Package: libkeloctrl1\nDepends: [^\n]*libstdc\\+\\+6")
    message(FATAL_ERROR "libkeloctrl1 lacks its C++ runtime dependency:\n${depends}")
endif()

# Debian's own checks: no error and no warning.
execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${debs}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc OR out MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian finds faults in the packages:\n${out}")
endif()

execute_process(COMMAND ${root}/usr/bin/kelo --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "${VERSION}")
    message(FATAL_ERROR "the unpacked kelo --version failed: ${rc} ${out} ${err}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Consumer.cmake)
kelo_check_consumer(${root}/usr ${WORK_DIR}/consumer)
