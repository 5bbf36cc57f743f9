#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions, cache misses, branch mispredicts and allocations per item of chosen workloads,
# counted by callgrind with its cache and branch simulation: figures that do not move with the
# machine's load, unlike the times of scripts/bench.sh. Each run of a workload is one iteration
# under callgrind with collection limited to its timed loop. L1 misses are the first-level
# instruction and data misses (reads and writes), LL misses those of the last level, in simulated
# caches of fixed sizes (CACHES below: 32 KiB instruction and 48 KiB data first level, a 32 MiB
# last level) rather than the ones callgrind reads from the processor, which a virtual machine
# may misreport (a 384 MiB L3, say, that no map of these workloads outgrows). So the misses
# compare rows, and runs on different machines, with one another; they are not a hardware
# counter's. Mispredicts are those of callgrind's branch predictor model (conditional and
# indirect branches), likewise a comparison, not the processor's own count.
# The heap workloads (W8_heap_per_entry, X_small_dictionary_heap) count bytes, which no
# simulation changes: they run natively and report the C library's bytes in use.
# The hash seeds of the library and of abseil are drawn per process, so the probes, and with them
# the counts, change a little from run to run (the path get's mispredicts by up to a half): each
# workload runs BENCH_INSTRUCTION_RUNS times (default 3), and its row gives the medians and the
# range of instructions and mispredicts over the runs.
# Last comes, per workload, the library's ratio to the best of the open-addressing anchors
# (abseil's flat_hash_map and Boost's unordered_flat_map) on each count.
# Usage: [BENCH_INSTRUCTION_RUNS=N] scripts/bench-instructions.sh [REGEX ...]   (default: the
# workloads of the goals, for the library and the anchors beside it)
# Needs the bench preset built (scripts/bench.sh builds it) and valgrind.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" valgrind python3
bench="$root/build/bench/bench/kesbase_bench"
[ -x "$bench" ] || { cmake --preset bench >/dev/null && cmake --build --preset bench; }
filters=("$@")
[ ${#filters[@]} -eq 0 ] && filters=('^W1_flat_get/(kesbase|baseline|abseil|boost)$'
  '^W2_path_get/(kesbase|baseline|nlohmann|abseil|boost)$' '^W3_build/(kesbase|baseline|abseil|boost)$'
  '^W5_unmarshal/(kesbase|baseline|nlohmann|rapidjson)$'
  '^W9_random_get_1e5/(kesbase|baseline|abseil|boost)$' '^W9_random_get_1e6/(kesbase|abseil|boost)$'
  '^X_flat_set/(kesbase|baseline)$'
  '^(W8_heap_per_entry|X_small_dictionary_heap)/(kesbase|baseline|abseil|boost)(/|$)')
caches=(--I1=32768,8,64 --D1=49152,12,64 --LL=33554432,16,64)
runs="${BENCH_INSTRUCTION_RUNS:-3}"
counts=(python3 "$root/scripts/bench_counts.py")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rows="$work/rows"
: >"$rows"
printf '%-36s %12s %12s %12s %12s %12s' workload instr/item L1miss/item LLmiss/item mispred/item \
  allocs/item
[ "$runs" -gt 1 ] && printf '   %s' "range: instr  mispred"
printf '\n'
for f in "${filters[@]}"; do
  names="$("$bench" --benchmark_list_tests=true --benchmark_filter="$f")"
  for name in $names; do
    case "$name" in
      W8_heap_per_entry/* | X_small_dictionary_heap/*)
        "$bench" --benchmark_filter="^${name}\$" --benchmark_format=json >"$work/heap.json" 2>/dev/null
        "${counts[@]}" heap "$work/heap.json" "${name%/iterations:*}" | tee -a "$rows" | cut -f3
        continue
        ;;
    esac
    out="$work/cg.out"
    : >"$work/runs"
    for ((run = 0; run < runs; ++run)); do
      valgrind --tool=callgrind --cache-sim=yes --branch-sim=yes "${caches[@]}" --collect-atstart=no \
        --callgrind-out-file="$out" \
        "$bench" --benchmark_filter="^${name}\$" --benchmark_min_time=0.000001 \
        >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
      items="$(awk '/^collected-items/ {i += $2; a += $4} END {print i, a}' "$work/err")"
      read -r n allocs <<<"$items"
      # The summary line lists the totals in the order of the events line.
      awk -v n="$n" -v a="$allocs" '
        /^events:/ { for (i = 2; i <= NF; ++i) col[$i] = i }
        /^summary:/ {
          l1 = $col["I1mr"] + $col["D1mr"] + $col["D1mw"]
          ll = $col["ILmr"] + $col["DLmr"] + $col["DLmw"]
          printf "%.6f %.6f %.6f %.6f %.6f\n", $col["Ir"] / n, l1 / n, ll / n,
                 ($col["Bcm"] + $col["Bim"]) / n, a / n
        }' "$out" >>"$work/runs"
    done
    "${counts[@]}" counts "$work/runs" "$name" | tee -a "$rows" | cut -f3
  done
done
"${counts[@]}" summary "$rows"
