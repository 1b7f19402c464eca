# Configures, builds and runs the consumer project against the library
# installed under `prefix`, in `build_dir`; fails the script unless it runs
# and prints what it should.
function(kelo_check_consumer prefix build_dir)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build_dir}
        -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc)
        message(FATAL_ERROR "configuring the consumer against ${prefix} failed:\n${out}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build_dir}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc)
        message(FATAL_ERROR "building the consumer against ${prefix} failed:\n${out}")
    endif()
    execute_process(COMMAND ${build_dir}/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
    if(rc OR NOT out MATCHES "terminal 31 at 4800 baud")
        message(FATAL_ERROR "the consumer built against ${prefix} failed: ${rc} ${out}")
    endif()
endfunction()
