#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test run: installs what is missing, then configures, builds and runs every test
# of every leg. Exit status 0 only when every leg passed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh

echo "== format (clang-format 14, the repository's .clang-format)"
scripts/check-format.sh

echo "== native build (gcc, warnings as errors)"
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
# Compatible ABI additions pass the abi.* tests with a note; show it.
cat build/ci/abi/*.note 2>/dev/null || true
scripts/leg-clang.sh        # the suite built with clang 14, warnings as errors
scripts/leg-sanitizers.sh   # the suite under address + undefined, then under thread
scripts/leg-valgrind.sh     # the suite under valgrind memcheck (the ci build above)
scripts/leg-fuzz.sh         # every fuzz target over its corpus, then a short fresh run
scripts/leg-windows.sh
