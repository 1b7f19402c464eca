# Where things are installed. On Debian the library goes to the multiarch
# folder (lib/x86_64-linux-gnu) under any prefix: GNUInstallDirs chooses it
# for the prefix /usr alone, and the prefix is only decided when installing
# (`make package` installs for /usr a build configured for /usr/local).
# Both /usr/lib/<triplet> and /usr/local/lib/<triplet> are on the loader's
# path there. A build folder configured before this kept plain "lib" in its
# cache; it moves once, and a folder chosen after that is kept.
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version AND NOT KELO_MULTIARCH_LIBDIR_SET)
    if(NOT DEFINED CMAKE_INSTALL_LIBDIR OR CMAKE_INSTALL_LIBDIR STREQUAL "lib")
        set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
            CACHE PATH "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})" FORCE)
    endif()
    set(KELO_MULTIARCH_LIBDIR_SET ON CACHE INTERNAL "")
endif()
include(GNUInstallDirs)
