# The systemd units as packaged, in the root the packages were unpacked to
# (ROOT): every ExecStart names a program of the packages, systemd-analyze
# verifies them against that root (programs and manual pages included), and
# rates each service's exposure at MAX_EXPOSURE at most. The postinst makes
# the collector's user and group, kelo in dialout, in a scratch root.
#   cmake -DROOT=... -DPACKAGES=... -DWORK_DIR=... -DSYSTEMD_ANALYZE=...
#         -DMAX_EXPOSURE=3.0 -P PackagedUnits.cmake
set(units_dir ${ROOT}/usr/lib/systemd/system)
file(GLOB services RELATIVE ${units_dir} ${units_dir}/*.service)
file(GLOB timers RELATIVE ${units_dir} ${units_dir}/*.timer)
if(NOT services)
    message(FATAL_ERROR "no service in ${units_dir}")
endif()

foreach(unit ${services})
    file(STRINGS ${units_dir}/${unit} starts REGEX "^ExecStart=")
    if(NOT starts)
        message(FATAL_ERROR "${unit} has no ExecStart")
    endif()
    foreach(start ${starts})
        string(REGEX REPLACE "^ExecStart=([^ ]+).*" "\\1" program "${start}")
        if(NOT program MATCHES "^/usr/bin/" OR NOT EXISTS ${ROOT}${program})
            message(FATAL_ERROR "${unit}: ${start}: not a program of the packages")
        endif()
    endforeach()
endforeach()

# systemd-analyze verify looks for what the units name (programs, targets,
# manual pages) under a root: the packages, the machine's own units for the
# targets, and a kill for ExecReload.
set(verify_root ${WORK_DIR}/verify-root)
file(REMOVE_RECURSE ${verify_root})
file(COPY /usr/lib/systemd/system DESTINATION ${verify_root}/usr/lib/systemd)
file(COPY ${ROOT}/ DESTINATION ${verify_root})
file(COPY /bin/kill DESTINATION ${verify_root}/bin)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env MANPATH=${ROOT}/usr/share/man
        ${SYSTEMD_ANALYZE} verify --root=${verify_root} ${services} ${timers}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc OR NOT out STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify: ${rc}\n${out}")
endif()

foreach(unit ${services})
    execute_process(COMMAND ${SYSTEMD_ANALYZE} security --offline=true ${units_dir}/${unit}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT out MATCHES "Overall exposure level for ${unit}: ([0-9.]+)")
        message(FATAL_ERROR "systemd-analyze security ${unit}: ${rc}\n${out}")
    endif()
    set(exposure ${CMAKE_MATCH_1})
    if(exposure GREATER MAX_EXPOSURE)
        message(FATAL_ERROR "${unit} is exposed at ${exposure}, more than ${MAX_EXPOSURE}:\n${out}")
    endif()
    message(STATUS "${unit}: exposure ${exposure}")
endforeach()

# The package's postinst, run for a root of its own (DPKG_ROOT), makes the
# user the units run as.
set(users_root ${WORK_DIR}/users-root)
file(REMOVE_RECURSE ${users_root})
file(COPY ${ROOT}/usr/lib/sysusers.d DESTINATION ${users_root}/usr/lib)
file(MAKE_DIRECTORY ${users_root}/etc)
file(GLOB kelo_deb ${PACKAGES}/kelo_*.deb)
execute_process(COMMAND dpkg-deb --info ${kelo_deb} postinst OUTPUT_FILE ${WORK_DIR}/postinst)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DPKG_ROOT=${users_root} sh ${WORK_DIR}/postinst configure
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(READ ${users_root}/etc/passwd passwd)
file(READ ${users_root}/etc/group group)
if(rc OR NOT passwd MATCHES "(^|\n)kelo:x:[0-9]+:[0-9]+:[^:]*:/var/lib/kelo:"
   OR NOT group MATCHES "(^|\n)kelo:x:" OR NOT group MATCHES "(^|\n)dialout:x:[0-9]+:kelo\n")
    message(FATAL_ERROR "the postinst did not make kelo:kelo in dialout: ${rc} ${out}\n"
        "passwd:\n${passwd}\ngroup:\n${group}")
endif()
foreach(unit ${services})
    file(STRINGS ${units_dir}/${unit} user REGEX "^(User|Group|SupplementaryGroups)=")
    if(NOT user STREQUAL "User=kelo;Group=kelo;SupplementaryGroups=dialout")
        message(FATAL_ERROR "${unit} runs as ${user}")
    endif()
endforeach()
