#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The suite built with clang 14 (Debug, warnings as errors): the `clang` preset. A second
# compiler sees what the first lets pass: clang emits template instantiations with other
# visibility than gcc, which the export-table tests then catch. Exit status 0 only when the
# build and every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/install-deps.sh native clang-14
echo "== clang build and tests"
cmake --preset clang >/dev/null
cmake --build --preset clang -j "$jobs"
ctest --preset clang -j "$jobs"
