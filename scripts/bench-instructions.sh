#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions, cache misses and allocations per item of chosen workloads, counted by callgrind
# with its cache simulation: figures that do not move with the machine's load, unlike the times
# of scripts/bench.sh. Each workload runs once (one iteration) under callgrind with collection
# limited to its timed loop. L1 misses are the first-level instruction and data misses (reads and
# writes), LL misses those of the last level, in simulated caches of fixed sizes (CACHES below:
# 32 KiB instruction and 48 KiB data first level, a 32 MiB last level) rather than the ones
# callgrind reads from the processor, which a virtual machine may misreport (a 384 MiB L3, say,
# that no map of these workloads outgrows). So the misses compare rows, and runs on different
# machines, with one another; they are not a hardware counter's.
# Usage: scripts/bench-instructions.sh [REGEX ...]   (default: the workloads of the goals, for
# the library and the anchors beside it)
# Needs the bench preset built (scripts/bench.sh builds it) and valgrind.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" valgrind
bench="$root/build/bench/bench/kesbase_bench"
[ -x "$bench" ] || { cmake --preset bench >/dev/null && cmake --build --preset bench; }
filters=("$@")
[ ${#filters[@]} -eq 0 ] && filters=('^W1_flat_get/(kesbase|baseline|abseil)$'
  '^W2_path_get/(kesbase|baseline|nlohmann)$' '^W3_build/(kesbase|baseline|abseil)$'
  '^W5_unmarshal/(kesbase|baseline|nlohmann|rapidjson)$'
  '^W9_random_get_1e5/(kesbase|baseline|abseil)$' '^W9_random_get_1e6/(kesbase|abseil)$')
caches=(--I1=32768,8,64 --D1=49152,12,64 --LL=33554432,16,64)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '%-36s %12s %12s %12s %12s\n' workload instr/item L1miss/item LLmiss/item allocs/item
for f in "${filters[@]}"; do
  names="$("$bench" --benchmark_list_tests=true --benchmark_filter="$f")"
  for name in $names; do
    out="$work/cg.out"
    valgrind --tool=callgrind --cache-sim=yes "${caches[@]}" --collect-atstart=no \
      --callgrind-out-file="$out" \
      "$bench" --benchmark_filter="^${name}\$" --benchmark_min_time=0.000001 \
      >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
    items="$(awk '/^collected-items/ {i += $2; a += $4} END {print i, a}' "$work/err")"
    read -r n allocs <<<"$items"
    # The summary line lists the totals in the order of the events line.
    awk -v name="$name" -v n="$n" -v a="$allocs" '
      /^events:/ { for (i = 2; i <= NF; ++i) col[$i] = i }
      /^summary:/ {
        ir = $col["Ir"]
        l1 = $col["I1mr"] + $col["D1mr"] + $col["D1mw"]
        ll = $col["ILmr"] + $col["DLmr"] + $col["DLmw"]
        printf "%-36s %12.1f %12.3f %12.3f %12.3f\n", name, ir / n, l1 / n, ll / n, a / n
      }' "$out"
  done
done
