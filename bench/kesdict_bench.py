#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""kesdict at size: `show`, `to-json` and `from-json` of one line of N items (10^6 by default),
each timed as the best of R runs (3), with its peak memory, and the ratio of its time to that
of `show` on the same line. The two JSON commands should stay within a small multiple of
`show`: a lookup that grows with the size of the object would show here as a ratio that grows
with N.

Usage: kesdict_bench.py KESDICT [ITEMS] [RUNS]
"""
import os
import subprocess
import sys
import tempfile
import time


def make_line(n):
    """n items of the kinds a line carries: long, double, string, string list, dictionary."""
    parts = []
    for i in range(n):
        k = i % 5
        if k == 0:
            parts.append(f"long{i}=d{i}")
        elif k == 1:
            parts.append(f"double{i}=e{i % 10000}!2e5")  # within six digits
        elif k == 2:
            parts.append(f"string{i}=hword!20{i}")
        elif k == 3:
            parts.append(f"list{i}=j!232!3aa!2cb{i}")
        else:
            parts.append(f"dict{i}=ion!3dctrue!2cn!3dd{i}")
    return ",".join(parts) + "\n"


def run(kesdict, args, stdin_path):
    """Seconds and peak resident kilobytes of one run, its output discarded."""
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen([kesdict] + args, stdin=stdin, stdout=out,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
    rc = os.waitstatus_to_exitcode(status)
    if rc != 0:
        raise SystemExit(f"kesdict {' '.join(args)} exited with {rc}")
    return seconds, usage.ru_maxrss


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    kesdict = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    with tempfile.TemporaryDirectory() as tmp:
        line = os.path.join(tmp, "items.line")
        json = os.path.join(tmp, "items.json")
        with open(line, "w") as f:
            f.write(make_line(n))
        with open(line, "rb") as stdin, open(json, "wb") as out:
            subprocess.run([kesdict, "to-json"], stdin=stdin, stdout=out, check=True)
        rows = []
        for name, args, source in (("show", ["show"], line), ("to-json", ["to-json"], line),
                                   ("from-json", ["from-json"], json)):
            best = min((run(kesdict, args, source) for _ in range(runs)), key=lambda r: r[0])
            rows.append((name, os.path.getsize(source), *best))
        show = rows[0][2]
        print(f"kesdict, one line of {n} items (best of {runs})")
        print(f"{'command':<10} {'input MB':>9} {'seconds':>8} {'x show':>7} {'peak MB':>8}")
        for name, size, seconds, kb in rows:
            print(f"{name:<10} {size / 1e6:>9.1f} {seconds:>8.2f} {seconds / show:>7.2f} {kb / 1024:>8.0f}")


if __name__ == "__main__":
    main()
