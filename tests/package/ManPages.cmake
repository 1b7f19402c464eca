# The manual pages as packaged, in the root the packages were unpacked to
# (ROOT): each program has its page, and every page renders with man -l
# without a warning from groff.
#   cmake -DROOT=... -DMAN=man -P ManPages.cmake
file(GLOB_RECURSE pages ${ROOT}/usr/share/man/*.gz)
file(GLOB programs RELATIVE ${ROOT}/usr/bin ${ROOT}/usr/bin/*)
foreach(program ${programs})
    if(NOT EXISTS ${ROOT}/usr/share/man/man1/${program}.1.gz)
        message(FATAL_ERROR "${program} has no manual page")
    endif()
endforeach()
if(NOT EXISTS ${ROOT}/usr/share/man/man5/kelo-collect.toml.5.gz)
    message(FATAL_ERROR "the collector's configuration file has no manual page")
endif()
foreach(page ${pages})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80
            ${MAN} --warnings=all -l ${page}
        RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
    get_filename_component(name ${page} NAME_WLE)
    string(REGEX REPLACE "\\.[0-9]$" "" title ${name})
    if(rc OR NOT warnings STREQUAL "" OR NOT text MATCHES "NAME\n +${title} - ")
        message(FATAL_ERROR "man -l ${page}: ${rc}\n${warnings}\n${text}")
    endif()
endforeach()
