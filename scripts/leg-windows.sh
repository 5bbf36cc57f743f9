#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows leg: cross-builds both DLLs and every test program for Windows x86-64 with
# MinGW-w64 and runs the tests under Wine. Installs what it needs when missing: the build tools,
# the cross compiler, Wine, GoogleTest's sources (built for the target), nlohmann-json (kesdict)
# and Python (the export-table tests).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh cmake ninja-build googletest python3 nlohmann-json3-dev \
  g++-mingw-w64-x86-64-posix wine wine64

echo "== windows build (MinGW-w64, tests under Wine)"
start=$(date +%s)
export WINEDEBUG=-all
# Make the Wine prefix before the tests run in parallel, so they do not race to create it.
wine cmd /c exit >/dev/null 2>&1 || true
cmake --preset windows
cmake --build --preset windows -j "$jobs"
built=$(date +%s)
# Wine now and then fails to start a program under load (a failure status, nothing written):
# the program runner (cmake/wine-run.sh) runs such a program once more, and nothing else.
ctest --preset windows -j "$jobs"
echo "== windows leg: build $((built - start)) s, tests $(($(date +%s) - built)) s"
