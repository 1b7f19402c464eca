# Warnings belong to this project's own targets, never to the flags of a
# project that builds KeloCtrl as part of itself. -Werror is for our own CI
# and `make test` (KELO_WERROR): a newer or older compiler than the one we
# test with may warn falsely (GCC 12's -Wrestrict at -O3), and that must not
# stop a packager's Release build.

function(kelo_target_warnings target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        return()
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${KELO_WERROR}>:-Werror>)
    # GCC 12 at -O3 sees overlapping copies inside std::string that cannot
    # happen (GCC bug 105329): still shown, never fatal.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE $<$<BOOL:${KELO_WERROR}>:-Wno-error=restrict>)
    endif()
endfunction()

# Applies the warnings to every target defined in `dir` and below, so that a
# new program or test cannot be left out.
function(kelo_warnings_below dir)
    get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        kelo_target_warnings(${target})
    endforeach()
    get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        kelo_warnings_below(${subdir})
    endforeach()
endfunction()
