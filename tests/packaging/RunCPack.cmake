# SPDX-License-Identifier: MIT
# kesbase_run_cpack(generator dir): makes the packages of the build tree BUILD_DIR with CPack
# (CPACK: its path) and the given generator into a fresh dir; fails the test if CPack fails.
function(kesbase_run_cpack generator dir)
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND "${CPACK}" -G ${generator} -B "${dir}" --config "${BUILD_DIR}/CPackConfig.cmake"
    WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack -G ${generator} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()
