#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions, cache misses, branch mispredicts and allocations per item of chosen workloads,
# counted by callgrind with its cache and branch simulation: figures that do not move with the
# machine's load, unlike the times of scripts/bench.sh. Each workload runs once (one iteration)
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
# Last comes, per workload, the library's ratio to the best of the open-addressing anchors
# (abseil's flat_hash_map and Boost's unordered_flat_map) on each count.
# Usage: scripts/bench-instructions.sh [REGEX ...]   (default: the workloads of the goals, for
# the library and the anchors beside it)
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
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rows="$work/rows"
: >"$rows"
printf '%-36s %12s %12s %12s %12s %12s\n' workload instr/item L1miss/item LLmiss/item \
  mispred/item allocs/item
for f in "${filters[@]}"; do
  names="$("$bench" --benchmark_list_tests=true --benchmark_filter="$f")"
  for name in $names; do
    case "$name" in
      W8_heap_per_entry/* | X_small_dictionary_heap/*)
        "$bench" --benchmark_filter="^${name}\$" --benchmark_format=json >"$work/heap.json" 2>/dev/null
        python3 - "$work/heap.json" "${name%/iterations:*}" <<'EOF' | tee -a "$rows" | cut -f3
import json, sys
run = next(b for b in json.load(open(sys.argv[1]))["benchmarks"])
name = sys.argv[2]
if "heap_B_per_entry" in run:
    b = run["heap_B_per_entry"]
    print(f"heap\t{name}\t{name:<36} {b:12.1f} B/entry\t{b}")
else:
    small = [run[f"heap_B_{n}"] for n in (0, 1, 4)]
    shown = " / ".join(f"{x:.0f}" for x in small)
    print(f"small\t{name}\t{name:<36} {shown:>25} B per dictionary of 0 / 1 / 4 entries\t"
          + ",".join(str(x) for x in small))
EOF
        continue
        ;;
    esac
    out="$work/cg.out"
    valgrind --tool=callgrind --cache-sim=yes --branch-sim=yes "${caches[@]}" --collect-atstart=no \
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
        bm = $col["Bcm"] + $col["Bim"]
        shown = sprintf("%-36s %12.1f %12.3f %12.3f %12.3f %12.3f", name, ir / n, l1 / n, ll / n,
                        bm / n, a / n)
        printf "count\t%s\t%s\t%.6f,%.6f,%.6f,%.6f\n", name, shown, ir / n, l1 / n, ll / n, bm / n
      }' "$out" | tee -a "$rows" | cut -f3
  done
done
python3 - "$rows" <<'EOF'
import sys
anchors = ("abseil", "boost")
counts, heap, small = {}, {}, {}
for line in open(sys.argv[1]):
    kind, name, _, figures = line.rstrip("\n").split("\t")
    workload, impl = name.split("/", 1)
    values = [float(x) for x in figures.split(",")]
    {"count": counts, "heap": heap, "small": small}[kind].setdefault(workload, {})[impl] = values
print("\nkesbase against the best anchor (abseil, boost) per count: the anchor's figure over "
      "kesbase's, so above 1 kesbase does less")
print(f"{'workload':<24} {'instr':>14} {'L1miss':>14} {'LLmiss':>14} {'mispred':>14}")
for workload, rows in counts.items():
    there = [a for a in anchors if a in rows]
    if "kesbase" not in rows or not there:
        continue
    cells = []
    for i in range(4):
        best = min(there, key=lambda a: rows[a][i])
        kes, ref = rows["kesbase"][i], rows[best][i]
        cells.append("=" if kes == ref else "-" if kes == 0 else f"{ref / kes:.2f}x {best}")
    print(f"{workload:<24} " + " ".join(f"{c:>14}" for c in cells))
for workload, rows in heap.items():
    there = [a for a in anchors if a in rows]
    if "kesbase" in rows and there:
        best = min(there, key=lambda a: rows[a][0])
        print(f"{workload:<24} heap {rows[best][0] / rows['kesbase'][0]:.2f}x {best} "
              f"({rows['kesbase'][0]:.1f} B an entry, {best} {rows[best][0]:.1f} B)")
EOF
