# Renders one scdoc source to a manual page compressed as Debian wants it
# (gzip -9n: no name or time stamp in the header):
#   cmake -DSCDOC=scdoc -DSOURCE=x.1.scd -DOUTPUT=x.1.gz -P RenderManPage.cmake
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${OUTPUT}.roff
    RESULT_VARIABLE rc ERROR_VARIABLE why)
if(NOT rc)
    execute_process(COMMAND gzip -9n INPUT_FILE ${OUTPUT}.roff OUTPUT_FILE ${OUTPUT}
        RESULT_VARIABLE rc ERROR_VARIABLE why)
endif()
file(REMOVE ${OUTPUT}.roff)
if(rc)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${SOURCE}: ${why}")
endif()
