# SPDX-License-Identifier: MIT
# Windows x86-64 with Debian's MinGW-w64 cross compiler (the POSIX thread model, which gives
# std::thread). Programs run through Wine (cmake/wine-run.sh) for try_run and CTest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESBASE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESBASE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESBASE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KESBASE_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KESBASE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages: the MinGW root first, then the prefixes as given, so that a Windows package installed
# anywhere is found with -DCMAKE_PREFIX_PATH=<prefix>, as natively. (Re-rooted only, the prefix
# would be looked for inside /usr/x86_64-w64-mingw32.) Packages of the build machine are found
# this way too: a project must not take a host library for a Windows one.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The compiler's own runtime (libgcc, libstdc++, winpthread) is linked statically into every
# program and DLL, so they need no DLL besides ours and the system's, and Wine no search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh")
