#!/usr/bin/env bash
# Instructions and allocations per item of chosen workloads, counted by callgrind: figures that
# do not move with the machine's load, unlike the times of scripts/bench.sh. Each workload runs
# once (one iteration) under callgrind with collection limited to its timed loop.
# Usage: scripts/bench-instructions.sh [REGEX ...]   (default: the workloads of the goals)
# Needs the bench preset built (scripts/bench.sh builds it) and valgrind.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="$root/build/bench/bench/kesbase_bench"
[ -x "$bench" ] || { cmake --preset bench >/dev/null && cmake --build --preset bench; }
filters=("$@")
[ ${#filters[@]} -eq 0 ] && filters=('^W1_flat_get/(kesbase|baseline)$' '^W2_path_get/(kesbase|baseline|nlohmann)$'
  '^W3_build/(kesbase|baseline)$' '^W5_unmarshal/(kesbase|baseline|nlohmann)$'
  '^W9_random_get_1e5/(kesbase|baseline)$')
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '%-36s %14s %12s\n' workload instr/item allocs/item
for f in "${filters[@]}"; do
  names="$("$bench" --benchmark_list_tests=true --benchmark_filter="$f")"
  for name in $names; do
    out="$work/cg.out"
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
      "$bench" --benchmark_filter="^${name}\$" --benchmark_min_time=0.000001 \
      >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
    items="$(awk '/^collected-items/ {i += $2; a += $4} END {print i, a}' "$work/err")"
    ir="$(awk '/^summary:/ {print $2}' "$out")"
    read -r n allocs <<<"$items"
    awk -v name="$name" -v ir="$ir" -v n="$n" -v a="$allocs" \
      'BEGIN {printf "%-36s %14.1f %12.3f\n", name, ir / n, a / n}'
  done
done
