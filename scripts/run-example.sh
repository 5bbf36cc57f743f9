#!/usr/bin/env bash
# The main job: builds the library in Release and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
./build/release/examples/road_of_one_request
