#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer (leaks detected, no
# recovery, float-cast-overflow included) and under ThreadSanitizer: the `asan` and `tsan`
# presets, built and run one after the other. Exit status 0 only when both passed.
# The test presets leave out what the native leg runs alone: the packaging tests, whose consumer
# programs are built without the sanitizer runtime the library then needs first, the gdb printer
# tests, which read locals that an optimised build does not keep, the layering check of the
# sources, which no build changes, and the tests labelled
# native_only (gigabyte texts), which take too long under a sanitizer. So `ctest --preset asan`
# on a built `asan` preset is this leg's first half.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/install-deps.sh native
for preset in asan tsan; do
  echo "== $preset build and tests"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
