#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kesdict at size: builds kesdict in Release and times `show`, `to-json` and `from-json` of one
# line of ITEMS items (10^6 by default), with the ratio of each to `show` (bench/kesdict_bench.py).
# Usage: scripts/bench-kesdict.sh [ITEMS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh native
cmake --preset release >/dev/null
cmake --build --preset release --target kesdict >/dev/null
python3 bench/kesdict_bench.py build/release/tools/kesdict/kesdict "$@"
