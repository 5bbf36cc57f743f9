# SPDX-License-Identifier: MIT
# The `tidy` target: clang-tidy over every source of the build (compile_commands.json) with
# the repository's .clang-tidy. Findings are advice: the target prints them and succeeds.
find_program(KESBASE_RUN_CLANG_TIDY NAMES run-clang-tidy run-clang-tidy-14)
find_program(KESBASE_CLANG_TIDY NAMES clang-tidy clang-tidy-14)
if(KESBASE_RUN_CLANG_TIDY AND KESBASE_CLANG_TIDY)
  add_custom_target(tidy
    COMMAND "${CMAKE_COMMAND}" "-DRUN_CLANG_TIDY=${KESBASE_RUN_CLANG_TIDY}"
            "-DCLANG_TIDY=${KESBASE_CLANG_TIDY}" "-DBUILD_DIR=${PROJECT_BINARY_DIR}"
            "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" -P "${PROJECT_SOURCE_DIR}/cmake/KesbaseTidyRun.cmake"
    COMMENT "clang-tidy (advice only)"
    USES_TERMINAL)
else()
  add_custom_target(tidy
    COMMAND "${CMAKE_COMMAND}" -E echo "tidy: clang-tidy is not installed (apt-get install clang-tidy)")
endif()
