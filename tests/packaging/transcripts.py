#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the shell transcripts of docs/guide.md or of the man page kesdict(1) and compares what
they print with the text.

Usage: transcripts.py DOC --work DIR [--bin DIR] [--lib DIR] [--source DIR] [--root DIR]

A transcript is a block of lines whose first ones start with "$ ": each such line is a command,
the lines after it up to the next command are what it prints (standard output and standard error
together, as a terminal shows them). In the guide (Markdown) the blocks are the ```sh blocks; in
the man page (roff, a file ending in .1) the .EX/.EE blocks, read as man shows them ("\\-" is
"-", "\\(aq" is "'"). A block without "$ " lines (build instructions, a sample line) is left
alone.

The commands run with sh in the work folder DIR, made afresh, with a copy of the source tree's
examples/ when --source is given (the guide names examples/sample.line). --bin puts a folder
first on PATH and --lib sets the loader's path: the kesdict of unpacked packages; without them,
the installed kesdict runs. --root is the root the packages are unpacked into: a path under
/usr/share/ that a command names is read there. Exit status 77 (skipped) when --bin holds no
kesdict (it was not built).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys


def blocks(doc):
    """Each block of the document as (line number of its first line, its lines)."""
    lines = open(doc, encoding="utf-8").read().split("\n")
    man = doc.endswith(".1")
    opening, closing = (r"\.EX\b", r"\.EE\b") if man else (r"```sh\b", r"```")
    i = 0
    while i < len(lines):
        if re.match(opening, lines[i]):
            start = i + 1
            i += 1
            block = []
            while i < len(lines) and not re.match(closing, lines[i]):
                block.append(roff_text(lines[i]) if man else lines[i])
                i += 1
            yield start + 1, block
        i += 1


def roff_text(line):
    """A line of a roff example as man shows it."""
    for escape, text in ((r"\-", "-"), (r"\(aq", "'"), (r"\(dq", '"'), (r"\&", ""), (r"\e", "\\")):
        line = line.replace(escape, text)
    return line


def transcripts(doc):
    for start, block in blocks(doc):
        if not any(line.startswith("$ ") for line in block):
            continue
        steps = []
        for n, line in enumerate(block):
            if line.startswith("$ "):
                steps.append([start + n, line[2:], []])
            elif steps:
                steps[-1][2].append(line)
            else:
                raise SystemExit(f"{doc} line {start + n}: output before any command")
        yield from steps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("doc")
    parser.add_argument("--work", required=True)
    parser.add_argument("--bin")
    parser.add_argument("--lib")
    parser.add_argument("--source")
    parser.add_argument("--root")
    args = parser.parse_args()
    if args.bin and not os.path.exists(os.path.join(args.bin, "kesdict")):
        print(f"skipped: no kesdict in {args.bin}")
        return 77
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    if args.source:
        shutil.copytree(os.path.join(args.source, "examples"), os.path.join(args.work, "examples"))
    env = dict(os.environ)
    if args.bin:
        env["PATH"] = args.bin + os.pathsep + env.get("PATH", "")
    if args.lib:
        env["LD_LIBRARY_PATH"] = args.lib
    env["LC_ALL"] = "C.UTF-8"
    failures = 0
    count = 0
    name = os.path.basename(args.doc)
    for line, command, expected in transcripts(args.doc):
        count += 1
        run_command = command
        if args.root:
            run_command = re.sub(r"(?<![\w/.])/usr/share/", args.root.rstrip("/") + "/usr/share/", command)
        run = subprocess.run(["sh", "-c", run_command], cwd=args.work, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        got = run.stdout.decode("utf-8", "replace").split("\n")
        if got and got[-1] == "":
            got.pop()
        if got != expected:
            failures += 1
            print(f"{name} line {line}: $ {command}\n--- {name} shows\n" + "\n".join(expected) +
                  "\n--- it prints\n" + "\n".join(got) + "\n---")
    print(f"{count} commands of the transcripts of {name}, {failures} printing otherwise")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
