#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that a shared library exports exactly its boundary.

The expected list is a text file of demangled names, one per line, sorted; blank lines and lines
starting with '#' are ignored. The exported names are read from the library itself:

  ELF (Linux):  nm -DC --defined-only LIB             (dynamic symbols the library defines)
  PE (Windows): objdump -p LIB, the export name table, demangled with c++filt

Both sides are reduced to a set of names (a constructor or destructor exported under several
ABI names appears once), then compared. Exit status 0 when they match, 1 with the differences
listed otherwise, 2 on a usage or tool error. --write replaces the expected file with what the
library exports, to review as a diff.
"""

import argparse
import subprocess
import sys


def run(command, stdin=None):
    try:
        result = subprocess.run(command, input=stdin, capture_output=True, text=True, check=False)
    except OSError as error:
        sys.exit(f"check-exports: cannot run {command[0]}: {error}")
    if result.returncode != 0:
        sys.exit(f"check-exports: {' '.join(command)} failed:\n{result.stderr}")
    return result.stdout


def elf_exports(library, nm):
    names = set()
    for line in run([nm, "-DC", "--defined-only", library]).splitlines():
        # "<address> <type> <name>"; the demangled name may itself contain spaces.
        fields = line.split(maxsplit=2)
        if len(fields) == 3:
            names.add(fields[2].strip())
    return names


def pe_exports(library, objdump, cxxfilt):
    raw = []
    in_table = False
    for line in run([objdump, "-p", library]).splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_table = True
            continue
        if in_table:
            stripped = line.strip()
            if not stripped.startswith("["):
                break  # the table ends at the first line that is not "[ n] name"
            raw.append(stripped.split("]", 1)[1].strip())
    if not raw:
        return set()
    demangled = run([cxxfilt], stdin="\n".join(raw) + "\n").splitlines()
    return {name.strip() for name in demangled if name.strip()}


def read_expected(path):
    try:
        with open(path, encoding="utf-8") as file:
            return {
                line.strip()
                for line in file
                if line.strip() and not line.lstrip().startswith("#")
            }
    except OSError as error:
        sys.exit(f"check-exports: cannot read {path}: {error}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library")
    parser.add_argument("expected")
    parser.add_argument("--format", choices=["elf", "pe"], required=True)
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--cxxfilt", default="c++filt")
    parser.add_argument("--write", action="store_true", help="rewrite the expected list")
    args = parser.parse_args()

    if args.format == "elf":
        actual = elf_exports(args.library, args.nm)
    else:
        actual = pe_exports(args.library, args.objdump, args.cxxfilt)
    if not actual:
        print(f"check-exports: no exported names found in {args.library}", file=sys.stderr)
        return 2

    if args.write:
        with open(args.expected, "w", encoding="utf-8") as file:
            file.writelines(name + "\n" for name in sorted(actual))
        return 0

    expected = read_expected(args.expected)
    missing = sorted(expected - actual)
    unexpected = sorted(actual - expected)
    for name in missing:
        print(f"missing:    {name}")
    for name in unexpected:
        print(f"unexpected: {name}")
    if missing or unexpected:
        print(
            f"check-exports: {args.library} does not export exactly {args.expected} "
            f"({len(missing)} missing, {len(unexpected)} unexpected)",
            file=sys.stderr,
        )
        return 1
    print(f"check-exports: {len(actual)} names, as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
