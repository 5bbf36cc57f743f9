#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the shell transcripts of docs/guide.md and compares what they print with the guide.

Usage: guide_transcripts.py GUIDE SOURCE_DIR BIN_DIR LIB_DIR WORK_DIR

A transcript is a ```sh block whose lines start with "$ ": each such line is a command, the
lines after it up to the next command are what it prints (standard output and standard error
together, as a terminal shows them). The commands run with sh in WORK_DIR, which holds a copy of
the source tree's examples/ (the guide names examples/sample.line), with BIN_DIR first on PATH
and LIB_DIR as the loader's path: the kesdict of the unpacked packages. A ```sh block without
"$ " lines (build instructions) is left alone. Exit status 77 (skipped) when the packages hold
no kesdict (it was not built).
"""
import os
import shutil
import subprocess
import sys


def transcripts(guide):
    lines = open(guide, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith("```sh"):
            start = i + 1
            i += 1
            block = []
            while i < len(lines) and not lines[i].startswith("```"):
                block.append(lines[i])
                i += 1
            if any(line.startswith("$ ") for line in block):
                steps = []
                for n, line in enumerate(block):
                    if line.startswith("$ "):
                        steps.append([start + n + 1, line[2:], []])
                    elif steps:
                        steps[-1][2].append(line)
                    else:
                        raise SystemExit(f"guide line {start + n + 1}: output before any command")
                yield from steps
        i += 1


def main():
    guide, source, bin_dir, lib_dir, work = sys.argv[1:6]
    if not os.path.exists(os.path.join(bin_dir, "kesdict")):
        print(f"skipped: no kesdict in {bin_dir}")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(os.path.join(source, "examples"), os.path.join(work, "examples"))
    env = dict(os.environ)
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    env["LD_LIBRARY_PATH"] = lib_dir
    env["LC_ALL"] = "C.UTF-8"
    failures = 0
    count = 0
    for line, command, expected in transcripts(guide):
        count += 1
        run = subprocess.run(["sh", "-c", command], cwd=work, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        got = run.stdout.decode("utf-8", "replace").split("\n")
        if got and got[-1] == "":
            got.pop()
        if got != expected:
            failures += 1
            print(f"guide line {line}: $ {command}\n--- the guide shows\n" + "\n".join(expected) +
                  "\n--- it prints\n" + "\n".join(got) + "\n---")
    print(f"{count} commands of the guide's transcripts, {failures} printing otherwise")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
