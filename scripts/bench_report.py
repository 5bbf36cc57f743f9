#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the JSON of the benchmark program into one table and a bar chart of the ratios.

Usage: bench_report.py RESULTS.json OUT.md OUT.svg COMPILER CPU REPETITIONS

Rows are "<workload>/<implementation>". The rate of a row is its median bytes per second when
the workload handles text, else its median items per second; for the heap workload it is the
median heap per entry, where less is better (the small-dictionary heap rows show their bytes per
dictionary of 0, 1 and 4 entries and have no ratio). The ratio of a row compares it with the best
peer of the same workload (the peers are every implementation but kesbase, kesbase_report and
memcpy), so that a ratio above 1 is always better than the best peer; the library's row also
gives its ratio to the best of the anchors, abseil's and Boost's open-addressing maps, where the
workload has them.
"""
import json
import os
import platform
import sys
import time
from html import escape

# kesbase_report: the library again, with a report passed (the cost of asking what was lost).
PEERLESS = {"kesbase", "kesbase_report", "memcpy"}
# The open-addressing maps the store is measured against.
ANCHORS = ("abseil", "boost")

# Targets of the library: for each workload, one or more (peer to compare with, "anchors" for the
# best of ANCHORS or None for the best peer, minimum ratio), ("absolute", rate in bytes per
# second), ("at_most", bytes per entry) or ("at_most_small", bytes of a dictionary of 0, 1 and 4
# entries): the small dictionaries may not grow.
TARGETS = {
    "W1_flat_get": [("baseline", 2.0), ("anchors", 1.0)],
    "W2_path_get": [("baseline", 1.5), ("anchors", 1.2)],
    "W3_build": [("baseline", 1.5), ("abseil", 1.2), ("anchors", 1.0)],
    "W4_marshal": [("nlohmann", 2.0)],
    "W5_unmarshal": [("nlohmann", 3.0), ("rapidjson", 0.5)],
    "W6_escape_ascii": [("absolute", 2e9)],
    "W7_unescape_ascii": [("absolute", 1.5e9)],
    "W8_heap_per_entry": [("baseline", 1.0), ("at_most", 90.0)],
    "W9_random_get_1e5": [("baseline", 1.0), ("anchors", 1.0)],
    "W9_random_get_1e6": [("baseline", 1.0), ("anchors", 1.0)],
    "X_flat_set": [("baseline", 1.5)],
    "X_small_dictionary_heap": [("at_most_small", (160.0, 256.0, 480.0))],
}


def load(path):
    with open(path) as f:
        data = json.load(f)
    rows, spread = {}, {}
    for b in data["benchmarks"]:
        name = b["run_name"].split("/iterations:")[0]
        if b.get("run_type") == "iteration":
            # One repetition: its rate widens the row's range.
            rate = b.get("heap_B_per_entry", b.get("bytes_per_second", b.get("items_per_second")))
            if rate is not None:
                spread.setdefault(name, []).append(rate)
            continue
        if b.get("aggregate_name") != "median":
            continue
        workload, impl = name.split("/", 1)
        shown, small = None, None
        if "heap_B_per_entry" in b:
            rate, unit, lower_better = b["heap_B_per_entry"], "B/entry", True
        elif "heap_B_0" in b:
            # Bytes per small dictionary of 0, 1 and 4 entries: three figures, no one rate.
            rate, unit, lower_better = 0.0, "B", True
            small = tuple(b[f"heap_B_{n}"] for n in (0, 1, 4))
            shown = " / ".join(f"{x:.0f}" for x in small) + " B (0/1/4 entries)"
        elif "bytes_per_second" in b:
            rate, unit, lower_better = b["bytes_per_second"], "B/s", False
        else:
            rate, unit, lower_better = b.get("items_per_second", 0.0), "items/s", False
        rows.setdefault(workload, []).append({
            "impl": impl,
            "time": b["real_time"],
            "time_unit": b["time_unit"],
            "rate": rate,
            "unit": unit,
            "lower_better": lower_better,
            "allocs": b.get("allocs_per_item"),
            "shown": shown,
            "small": small,
            "name": name,
        })
    order = ["kesbase", "kesbase_report", "baseline", "abseil", "boost", "rapidjson", "nlohmann",
             "nlohmann_pointer", "ptree", "memcpy"]
    rank = lambda e: (order.index(e["impl"]) if e["impl"] in order else len(order), e["impl"])
    # Random interleaving lists runs in any order: the table keeps a fixed one.
    for entries in rows.values():
        for e in entries:
            rates = spread.get(e["name"], [])
            e["range"] = (min(rates), max(rates)) if len(rates) > 1 and e["shown"] is None else None
    return data.get("context", {}), {w: sorted(rows[w], key=rank) for w in sorted(rows)}


def ratio(row, ref):
    if ref is None or ref["rate"] == 0 or row["rate"] == 0:
        return None
    if row["lower_better"]:
        return ref["rate"] / row["rate"]
    return row["rate"] / ref["rate"]


def best_peer(entries, among=None):
    peers = [e for e in entries if e["impl"] not in PEERLESS and e["rate"] != 0
             and (among is None or e["impl"] in among)]
    if not peers:
        return None
    if peers[0]["lower_better"]:
        return min(peers, key=lambda e: e["rate"])
    return max(peers, key=lambda e: e["rate"])


def human(entry, rate=None):
    unit = entry["unit"]
    if rate is None:
        rate = entry["rate"]
        if entry["shown"] is not None:
            return entry["shown"]
    if unit == "B/entry":
        return f"{rate:.1f} B"
    for div, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if rate >= div:
            return f"{rate / div:.2f} {prefix}{unit}"
    return f"{rate:.2f} {unit}"


def spread(entry):
    """The lowest and highest rate of the repetitions, where they differ."""
    if entry["range"] is None or entry["range"][0] == entry["range"][1]:
        return ""
    lo, hi = (human(entry, r) for r in entry["range"])
    if lo == hi:
        return ""
    (lo_figure, lo_unit), hi_unit = lo.rsplit(" ", 1), hi.rsplit(" ", 1)[1]
    return f"{lo_figure}–{hi}" if lo_unit == hi_unit else f"{lo}–{hi}"


def one_target(entries, kes, peer, goal):
    if peer == "absolute":
        reached = kes["rate"] >= goal
        return f"{'holds' if reached else 'MISSED'} (≥ {goal / 1e9:g} GB/s)"
    if peer == "at_most":
        reached = kes["rate"] <= goal
        return f"{'holds' if reached else 'MISSED'} ({kes['rate']:.1f} B, goal ≤ {goal:g} B)"
    if peer == "at_most_small":
        if kes["small"] is None:
            return ""
        reached = all(x <= g + 0.5 for x, g in zip(kes["small"], goal))
        return f"{'holds' if reached else 'MISSED'} (goal ≤ {' / '.join(f'{g:g}' for g in goal)} B)"
    if peer == "anchors":
        ref = best_peer(entries, ANCHORS)
    elif peer is None:
        ref = best_peer(entries)
    else:
        ref = next((e for e in entries if e["impl"] == peer), None)
    r = ratio(kes, ref)
    if r is None:
        return ""
    reached = r >= goal
    against = f"best anchor {ref['impl']}" if peer == "anchors" else ref["impl"]
    return f"{'holds' if reached else 'MISSED'} ({r:.2f}× {against}, goal {goal:g}×)"


def target_note(workload, entries):
    if workload not in TARGETS:
        return ""
    kes = next((e for e in entries if e["impl"] == "kesbase"), None)
    if kes is None:
        return ""
    notes = [one_target(entries, kes, peer, goal) for peer, goal in TARGETS[workload]]
    return "; ".join(n for n in notes if n)


HEADER = ("workload", "implementation", "median time", "median rate", "range of the repetitions", "allocs/item",
          "ratio to best peer", "kesbase to best anchor", "target")


def build_table(rows):
    lines = ["| " + " | ".join(HEADER) + " |", "|---|---|--:|--:|--:|--:|--:|--:|---|"]
    plain = []
    for workload, entries in rows.items():
        ref = best_peer(entries)
        anchor = best_peer(entries, ANCHORS)
        note = target_note(workload, entries)
        for e in entries:
            r = ratio(e, ref)
            rs = f"{r:.2f}×" if r is not None else ""
            ra = ratio(e, anchor) if e["impl"] == "kesbase" else None
            ras = f"{ra:.2f}× {anchor['impl']}" if ra is not None else ""
            allocs = "" if e["allocs"] is None else f"{e['allocs']:.3g}"
            t = f"{e['time']:.4g} {e['time_unit']}"
            row = (workload, e["impl"], t, human(e), spread(e), allocs, rs, ras,
                   note if e["impl"] == "kesbase" else "")
            lines.append("| " + " | ".join(row) + " |")
            plain.append(row)
    return lines, plain


def svg_chart(rows):
    bars = []
    for workload, entries in rows.items():
        ref = best_peer(entries)
        for e in entries:
            r = ratio(e, ref)
            if r is not None and e["impl"] != "memcpy":
                bars.append((f"{workload} / {e['impl']}", r, e["impl"]))
    colours = {"kesbase": "#2a6fdb", "baseline": "#999999", "abseil": "#8e44ad", "boost": "#16a085",
               "rapidjson": "#c0392b", "nlohmann": "#e07b39", "ptree": "#6aa84f"}
    top = max([b[1] for b in bars] + [1.0])
    left, width, bar_h, gap = 300, 480, 16, 4
    height = 40 + len(bars) * (bar_h + gap)
    scale = width / top
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 80}" height="{height}" '
           'font-family="sans-serif" font-size="11">',
           f'<text x="{left}" y="16" font-size="13">ratio to the best peer (higher is better)</text>']
    y = 28
    for label, r, impl in bars:
        w = max(1.0, r * scale)
        colour = colours.get(impl, "#c27ba0")
        out.append(f'<text x="{left - 6}" y="{y + bar_h - 4}" text-anchor="end">{escape(label)}</text>')
        out.append(f'<rect x="{left}" y="{y}" width="{w:.1f}" height="{bar_h}" fill="{colour}"/>')
        out.append(f'<text x="{left + w + 4:.1f}" y="{y + bar_h - 4}">{r:.2f}×</text>')
        y += bar_h + gap
    one = left + scale
    out.append(f'<line x1="{one:.1f}" y1="24" x2="{one:.1f}" y2="{height - 8}" stroke="black" '
               'stroke-dasharray="4,3"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    results, md_path, svg_path, compiler, cpu, reps = sys.argv[1:7]
    context, rows = load(results)
    lines, plain = build_table(rows)

    header = ("workload", "implementation", "median", "rate", "range", "allocs", "ratio", "to anchor", "target")
    widths = [max(len(str(p[i])) for p in plain + [header]) for i in range(len(header))]
    for p in [header] + plain:
        print("  ".join(str(v).ljust(widths[i]) if i < 2 or i == 8 else str(v).rjust(widths[i])
                        for i, v in enumerate(p)).rstrip())

    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    with open(svg_path, "w") as f:
        f.write(svg_chart(rows))
    with open(md_path, "w") as f:
        f.write("# Benchmarks\n\n")
        f.write("Produced by `scripts/bench.sh`: the program `bench/kesbase_bench.cpp` runs every workload on "
                "kesbase_std and on its peers (a hand-written `std::unordered_map` of `std::variant` as "
                "*baseline*, the same values in abseil's `flat_hash_map` and Boost's `unordered_flat_map`, "
                "RapidJSON's DOM, nlohmann::json, Boost.PropertyTree; memcpy as the physical limit of the escaping "
                "workloads) in one run, repetitions interleaved at random. Each figure is the median of the "
                "repetitions; the ratio compares a row with the best peer of its workload (above 1 is better; for "
                "the heap workload it is the peer's bytes over the row's), and the library's row gives its ratio "
                "to the better of the two open-addressing maps too; the range is the lowest and the highest rate of "
                "the repetitions. `allocs/item` counts heap allocations per item, which does not drift "
                "with the machine. Rates are bytes per second of each implementation's own text where text "
                "is handled, else items per second. Only ratios within one run mean anything.\n\n")
        f.write(f"- date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}\n")
        f.write(f"- machine: {model}, {context.get('num_cpus', '?')} CPUs, {platform.system()} "
                f"{platform.release()}; pinned to core {cpu}, {reps} repetitions\n")
        f.write(f"- compiler: {compiler}, CMake Release (-O3)\n\n")
        f.write("\n".join(lines) + "\n\n")
        f.write(f"![ratios to the best peer]({os.path.basename(svg_path)})\n")


if __name__ == "__main__":
    main()
