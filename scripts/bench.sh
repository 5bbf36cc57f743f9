#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library and the benchmark program in Release, runs every workload pinned to one
# core with repetitions, prints one table (workload, implementation, median, range of the
# repetitions, ratio to the best peer) and writes docs/benchmarks.md with an SVG bar chart of the ratios. Repetitions are
# interleaved at random, so a change of load on a shared machine spreads over every row instead
# of skewing the ratios of one workload.
# Usage: scripts/bench.sh [extra Google Benchmark arguments, e.g. --benchmark_filter=W1]
# Environment: BENCH_CPU (core to pin to, default 2), BENCH_REPETITIONS (default 5),
# BENCH_TEXT_MEMORY (default 1; 0 skips the table of reading's peak memory, which follows the
# main one: about 15 s and 0.6 GB).
# The program pins glibc's mmap and trim thresholds itself (mallopt), so that no workload's
# figures depend on the heap's history; scripts/bench-instructions.sh gives instruction and
# allocation counts, which do not move with the machine's load.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh" cmake ninja-build g++ python3 libbenchmark-dev nlohmann-json3-dev libboost1.81-dev \
  libabsl-dev rapidjson-dev
cmake --preset bench >/dev/null
cmake --build --preset bench
cpu="${BENCH_CPU:-2}"
reps="${BENCH_REPETITIONS:-5}"
out="$root/build/bench/results.json"
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$root/build/bench/bench/kesbase_bench" \
  --benchmark_repetitions="$reps" --benchmark_display_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null
compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/bench/CMakeCache.txt)"
python3 "$root/scripts/bench_report.py" "$out" "$root/docs/benchmarks.md" "$root/docs/benchmarks.svg" \
  "$("$compiler" --version | head -1)" "$cpu" "$reps"
if [ "${BENCH_TEXT_MEMORY:-1}" != 0 ]; then
  echo "== peak memory of reading the costliest lines (extra_per_line_byte stays within 4)"
  "${pin[@]}" "$root/build/bench/bench/kesbase_text_memory_bench"
fi
