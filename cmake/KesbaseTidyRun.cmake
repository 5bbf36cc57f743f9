# SPDX-License-Identifier: MIT
# Run by the `tidy` target: clang-tidy over the sources of BUILD_DIR's compile_commands.json.
# Findings are advice, so the run succeeds whatever they are. GCC-only flags are dropped from a
# copy of the compilation database first, since clang cannot parse them.
file(READ "${BUILD_DIR}/compile_commands.json" commands)
string(REPLACE " -fno-gnu-unique" "" commands "${commands}")
file(WRITE "${BUILD_DIR}/tidy/compile_commands.json" "${commands}")
execute_process(
  COMMAND "${RUN_CLANG_TIDY}" -quiet -p "${BUILD_DIR}/tidy" -clang-tidy-binary "${CLANG_TIDY}"
          "${SOURCE_DIR}/(wexautil|kesbase_std|tools|examples|tests)/.*\\.cpp$"
  WORKING_DIRECTORY "${SOURCE_DIR}")
