#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole suite under valgrind memcheck, on the `ci` build (made by the native leg; built here
# when missing). Every test runs in its own valgrind; an invalid access, a use of undefined
# memory or a definite or indirect leak makes valgrind exit with 97, which fails that test.
# The `valgrind` test preset leaves out what drives cmake, gdb, the compiler and abidw rather
# than the library's code (the packaging, layering, gdb printer, refused-call and ABI tests), which the
# native leg runs, and the tests labelled native_only (gigabyte texts); the preset's build is
# the `ci` one.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/install-deps.sh native valgrind
if [ ! -f build/ci/CTestTestfile.cmake ]; then
  cmake --preset valgrind >/dev/null
fi
cmake --build --preset valgrind -j "$jobs"
options="--error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite,indirect"
options+=" --show-leak-kinds=definite,indirect --num-callers=30"
echo "== valgrind memcheck"
# The "Cannot find DartConfiguration.tcl" notice is harmless: the memcheck settings are given
# here instead of by a dashboard configuration.
# The preset's selection; --test-dir keeps the memcheck files in the build folder (ctest's
# dashboard mode would write them into the current folder).
ctest --preset valgrind --test-dir build/ci -T memcheck -j "$jobs" \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite MemoryCheckCommandOptions="$options"
