#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The rows and the closing ratios of scripts/bench-instructions.sh.

Usage:
  bench_counts.py counts RUNS NAME   one row from the runs of a workload under callgrind
                                     (RUNS: a line "instr L1miss LLmiss mispred allocs" per item
                                     and per run): the medians, and the ranges over the runs
  bench_counts.py heap JSON NAME     one row from the JSON of a heap workload run natively
  bench_counts.py summary ROWS       the library's ratio to the best anchor on each count

Every row goes to standard output as "kind<TAB>name<TAB>text shown<TAB>figures"; the script
shows the third field and keeps the lines for the summary.
"""
import json
import statistics
import sys

ANCHORS = ("abseil", "boost")
COUNTS = ("instr", "L1miss", "LLmiss", "mispred")


def counts(path, name):
    runs = [[float(x) for x in line.split()] for line in open(path) if line.strip()]
    med = [statistics.median(r[i] for r in runs) for i in range(5)]
    shown = f"{name:<36} {med[0]:12.1f} {med[1]:12.3f} {med[2]:12.3f} {med[3]:12.3f} {med[4]:12.3f}"
    if len(runs) > 1:
        lo, hi = min(r[0] for r in runs), max(r[0] for r in runs)
        blo, bhi = min(r[3] for r in runs), max(r[3] for r in runs)
        shown += f"   {lo:.1f}-{hi:.1f}  {blo:.3f}-{bhi:.3f}"
    print(f"count\t{name}\t{shown}\t" + ",".join(f"{x:.6f}" for x in med[:4]))


def heap(path, name):
    run = json.load(open(path))["benchmarks"][0]
    if "heap_B_per_entry" in run:
        b = run["heap_B_per_entry"]
        print(f"heap\t{name}\t{name:<36} {b:12.1f} B an entry\t{b}")
    else:
        small = [run[f"heap_B_{n}"] for n in (0, 1, 4)]
        shown = " / ".join(f"{x:.0f}" for x in small)
        print(f"small\t{name}\t{name:<36} {shown:>18} B a dictionary of 0 / 1 / 4 entries\t"
              + ",".join(str(x) for x in small))


def summary(path):
    tables = {"count": {}, "heap": {}, "small": {}}
    for line in open(path):
        kind, name, _, figures = line.rstrip("\n").split("\t")
        workload, impl = name.split("/", 1)
        tables[kind].setdefault(workload, {})[impl] = [float(x) for x in figures.split(",")]
    print("\nkesbase against the best anchor (abseil, boost) on each count: the anchor's figure "
          "over kesbase's, so above 1 kesbase does less")
    print(f"{'workload':<24} " + " ".join(f"{c:>14}" for c in COUNTS))
    for workload, rows in tables["count"].items():
        there = [a for a in ANCHORS if a in rows]
        if "kesbase" not in rows or not there:
            continue
        cells = []
        for i in range(len(COUNTS)):
            best = min(there, key=lambda a: rows[a][i])
            kes, ref = rows["kesbase"][i], rows[best][i]
            cells.append("=" if kes == ref else "-" if kes == 0 else f"{ref / kes:.2f}x {best}")
        print(f"{workload:<24} " + " ".join(f"{c:>14}" for c in cells))
    for workload, rows in tables["heap"].items():
        there = [a for a in ANCHORS if a in rows]
        if "kesbase" in rows and there:
            best = min(there, key=lambda a: rows[a][0])
            print(f"{workload:<24} heap {rows[best][0] / rows['kesbase'][0]:.2f}x {best} "
                  f"({rows['kesbase'][0]:.1f} B an entry, {best} {rows[best][0]:.1f} B)")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    {"counts": counts, "heap": heap, "summary": summary}[command](*args)


if __name__ == "__main__":
    main()
