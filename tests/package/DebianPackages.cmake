# Builds the Debian packages (cpack), unpacks them with dpkg-deb into a
# scratch root, and uses them from there as an installed system would: kelo
# runs and reports its version, and the consumer project finds the library
# with find_package. Checks the dependencies between the packages, and
# lintian's verdict where it is installed.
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
foreach(deb ${debs})
    execute_process(COMMAND dpkg-deb -x ${deb} ${root} RESULT_VARIABLE rc)
    if(rc)
        message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
    endif()
    execute_process(COMMAND dpkg-deb -f ${deb} Package Depends OUTPUT_VARIABLE fields)
    string(APPEND depends "${fields}")
endforeach()

# Each program and the -dev files need the library package of this very version.
foreach(package libkeloctrl-dev kelo kelo-sim)
    if(NOT depends MATCHES "Package: ${package}\nDepends: [^\n]*libkeloctrl1 \\(= ${VERSION}\\)")
        message(FATAL_ERROR "${package} does not depend on libkeloctrl1 (= ${VERSION}):\n${depends}")
    endif()
endforeach()
if(NOT depends MATCHES "Package: libkeloctrl1\nDepends: [^\n]*libstdc\\+\\+6")
    message(FATAL_ERROR "libkeloctrl1 lacks its C++ runtime dependency:\n${depends}")
endif()

# Debian's own checks, errors only (the programs have no manual pages yet).
if(LINTIAN)
    execute_process(COMMAND ${LINTIAN} --fail-on error ${debs}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc)
        message(FATAL_ERROR "lintian finds errors in the packages:\n${out}")
    endif()
endif()

execute_process(COMMAND ${root}/usr/bin/kelo --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "${VERSION}")
    message(FATAL_ERROR "the unpacked kelo --version failed: ${rc} ${out} ${err}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Consumer.cmake)
kelo_check_consumer(${root}/usr ${WORK_DIR}/consumer)
