#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Line and branch coverage of kesbase_std/ and wexautil/ by the whole suite (unit, cross-folder,
# hostile-input tests and the fuzz corpus replays): the `coverage` preset (gcc --coverage), then
# gcovr. Prints the summary and a per-file table; the annotated sources are written to
# build/coverage/report/index.html. Not part of the test command: coverage is a map for finding
# untested behaviour, not a gate.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/install-deps.sh gcovr
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$jobs"
find build/coverage -name '*.gcda' -delete
ctest --preset coverage -j "$jobs" >/dev/null || echo "some tests failed; coverage is still reported" >&2
mkdir -p build/coverage/report
# Exception edges the compiler adds to every call, and branches it proves dead, are not
# behaviour; they are left out of the branch figures.
gcovr -r . build/coverage \
  --filter 'kesbase_std/' --filter 'wexautil/' --exclude '.*_test\.cpp$' \
  --exclude-throw-branches --exclude-unreachable-branches \
  --html-details build/coverage/report/index.html \
  --txt build/coverage/report/summary.txt --print-summary
cat build/coverage/report/summary.txt
