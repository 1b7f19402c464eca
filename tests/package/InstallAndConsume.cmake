# Installs the build into a scratch prefix, then configures, builds and runs a
# small program that finds the library with find_package.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
    message(FATAL_ERROR "install failed: ${rc}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Consumer.cmake)
kelo_check_consumer(${prefix} ${WORK_DIR}/build)
