#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one fuzz target for a given time: scripts/fuzz.sh TARGET SECONDS [WORKERS] [libFuzzer args...]
# TARGET is one of unmarshal_string, unmarshal_string_list, value_unmarshal,
# dictionary_unmarshal, dictionary_api, dictionary_model. Builds the `fuzz` preset when needed. New inputs go to
# build/fuzz-work/TARGET (the committed seeds in fuzz/corpus/TARGET are read, never written);
# findings are written to build/fuzz-work/TARGET-findings/. Exit status non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [WORKERS] [libFuzzer args...]" >&2
  exit 2
fi
target=$1 seconds=$2
workers=${3:-1}
shift $(($# < 3 ? $# : 3))
binary=build/fuzz/fuzz/fuzz_$target
if [ ! -x "$binary" ] || [ -n "${FUZZ_REBUILD:-}" ]; then
  scripts/install-deps.sh cmake ninja-build clang-14 libclang-rt-14-dev nlohmann-json3-dev
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz --target "fuzz_$target"
fi
work=build/fuzz-work/$target
findings=build/fuzz-work/$target-findings
mkdir -p "$work" "$findings"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096
      -artifact_prefix="$findings/" -print_final_stats=1)
if [ "$workers" -gt 1 ]; then
  # Workers share the corpus folder; each runs for the whole time.
  args+=(-fork="$workers")
fi
exec "$binary" "${args[@]}" "$@" "$work" "fuzz/corpus/$target"
