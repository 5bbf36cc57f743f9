#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole suite under valgrind memcheck, on the `ci` build (made by the native leg; built here
# when missing). Every test runs in its own valgrind; an invalid access, a use of undefined
# memory or a definite or indirect leak makes valgrind exit with 97, which fails that test.
# The packaging, gdb printer, refused-call and ABI tests drive cmake, gdb, the compiler and abidw
# rather than the library's code, so they are left to the native leg, as are the tests labelled
# native_only (gigabyte texts).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/install-deps.sh native valgrind
if [ ! -f build/ci/CTestTestfile.cmake ]; then
  cmake --preset ci >/dev/null
fi
cmake --build --preset ci -j "$jobs"
options="--error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite,indirect"
options+=" --show-leak-kinds=definite,indirect --num-callers=30"
echo "== valgrind memcheck"
# The "Cannot find DartConfiguration.tcl" notice is harmless: the memcheck settings are given
# here instead of by a dashboard configuration.
ctest --test-dir build/ci -T memcheck -j "$jobs" --timeout 1200 --output-on-failure -LE native_only -E '^(packaging|gdb_printers|headers\.refused|abi)\.' \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite MemoryCheckCommandOptions="$options"
