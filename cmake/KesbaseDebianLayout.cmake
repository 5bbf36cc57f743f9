# SPDX-License-Identifier: MIT
# KESBASE_DEB_LIBDIR: the libdir of the Debian packages, lib/<multiarch triplet>. The triplet is
# the one the compiler reports (CMake's CMAKE_LIBRARY_ARCHITECTURE on Debian), else dpkg's.
set(multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT multiarch)
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE multiarch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT multiarch)
  set(multiarch x86_64-linux-gnu)
endif()
set(KESBASE_DEB_LIBDIR "lib/${multiarch}")
unset(multiarch)
