#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds the library and its tools in Release, runs the example program, and reads
# the sample line of examples/ with kesdict.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target road_of_one_request kesdict
./build/release/examples/road_of_one_request
echo "== kesdict show examples/sample.line"
./build/release/tools/kesdict/kesdict show examples/sample.line
