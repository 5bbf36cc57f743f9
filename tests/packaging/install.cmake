# SPDX-License-Identifier: MIT
# Installs the build tree BUILD_DIR into a fresh PREFIX (whatever an earlier run left goes first).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f include/kesbase_std/kesbase_std.h include/wexautil/TStr.h
    lib/cmake/kesbase_std/kesbase_stdConfig.cmake
    lib/cmake/kesbase_std/kesbase_stdConfigVersion.cmake lib/pkgconfig/kesbase_std.pc
    share/doc/kesbase_std/LICENSE)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB_RECURSE internal RELATIVE "${PREFIX}" "${PREFIX}/include/*/internal/*")
file(GLOB_RECURSE tests RELATIVE "${PREFIX}" "${PREFIX}/include/*_test*")
if(internal OR tests)
  message(FATAL_ERROR "private headers installed: ${internal} ${tests}")
endif()
# The installed tool runs from the prefix alone (its libraries found through its RUNPATH).
if(EXISTS "${PREFIX}/bin/kesdict")
  if(NOT EXISTS "${PREFIX}/share/man/man1/kesdict.1")
    message(FATAL_ERROR "not installed: share/man/man1/kesdict.1")
  endif()
  execute_process(COMMAND "${PREFIX}/bin/kesdict" get a INPUT_FILE "${SAMPLE}"
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "1\n")
    message(FATAL_ERROR "installed kesdict: status ${rc}, output '${out}'")
  endif()
endif()
