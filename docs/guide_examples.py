#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the C++ blocks of docs/guide.md into programs, so that the test suite compiles and runs
every example the guide shows.

Usage: guide_examples.py GUIDE OUTPUT_DIR

Each program is one ```cpp block, or a block together with the blocks marked to continue it.
Its code is the body of main(), after an include of the umbrella header only, so a block that
uses anything else (std::fprintf, std::string) must include it itself, as a reader's program
would. The marks, each an HTML comment (invisible in the rendered guide) just before a block:

  <!-- guide: continue -->   the block goes on the program of the block before it, in the same
                             scope, so it may use that block's names
  <!-- guide: file -->       the block is file-scope code (includes, functions, types) put
                             before main(); "guide: continue file" does both
  <!-- guide: before         lines up to the closing of the comment: hidden code put before
  ...                        the block (the objects the block takes as given)
  -->
  <!-- guide: after          the same, just after a block: hidden code put after it (releases,
  ...                        and checks of what the block's comments claim, as
  -->                        GUIDE_CHECK(condition), which fails the program when false)

Every program writes OUTPUT_DIR/<name>.cpp (rewritten only when its text changes, so that an
edit of one block rebuilds one program) and OUTPUT_DIR/examples.cmake sets GUIDE_EXAMPLES to the
list of names. A name is the slug of the section heading of the program's first block, with
_2, _3 ... for the further programs of one section. #line directives point compiler messages at
the lines of the guide.
"""
import os
import re
import sys

MARK = re.compile(r"^<!--\s*guide:\s*(?P<words>[a-z ]+?)\s*(?P<close>-->)?\s*$")


class Program:
    def __init__(self, name):
        self.name = name
        self.file_scope = []  # (first guide line, [lines])
        self.body = []


def slug(heading):
    text = re.sub(r"[^a-z0-9]+", "_", heading.lower()).strip("_")
    return text or "top"


def parse(lines):
    programs = []
    counts = {}
    section = "top"
    flags = set()
    pending_before = []  # (line, code) hidden pieces waiting for the next block
    i = 0
    while i < len(lines):
        line = lines[i].rstrip("\n")
        heading = re.match(r"^#{1,6}\s+(.*)$", line)
        mark = MARK.match(line)
        if heading:
            section = slug(heading.group(1))
        elif mark:
            words = mark.group("words").split()
            if words[0] in ("before", "after"):
                if mark.group("close"):
                    raise SystemExit(f"guide line {i + 1}: a '{words[0]}' mark needs code lines")
                start = i + 2
                code = []
                i += 1
                while i < len(lines) and lines[i].strip() != "-->":
                    code.append(lines[i].rstrip("\n"))
                    i += 1
                if i == len(lines):
                    raise SystemExit(f"guide line {start - 1}: the comment is not closed")
                if words[0] == "before":
                    pending_before.append((start, code))
                elif not programs:
                    raise SystemExit(f"guide line {start - 1}: 'after' with no block before it")
                else:
                    programs[-1].body.append((start, code))
            else:
                if not mark.group("close"):
                    raise SystemExit(f"guide line {i + 1}: close the mark on its own line")
                unknown = set(words) - {"continue", "file"}
                if unknown:
                    raise SystemExit(f"guide line {i + 1}: unknown mark {' '.join(sorted(unknown))}")
                flags |= set(words)
        elif line.startswith("```cpp"):
            start = i + 2
            code = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                code.append(lines[i].rstrip("\n"))
                i += 1
            if "continue" in flags:
                if not programs:
                    raise SystemExit(f"guide line {start - 1}: nothing to continue")
                program = programs[-1]
            else:
                n = counts.get(section, 0) + 1
                counts[section] = n
                program = Program(section if n == 1 else f"{section}_{n}")
                programs.append(program)
            program.body.extend(pending_before)
            (program.file_scope if "file" in flags else program.body).append((start, code))
            flags = set()
            pending_before = []
        elif line.strip() and (flags or pending_before):
            raise SystemExit(f"guide line {i + 1}: a mark must stand just before a ```cpp block")
        i += 1
    return programs


def render(program, guide):
    out = [
        f"// Generated from {os.path.basename(guide)}: edit the guide, not this file.",
        '#include "kesbase_std/kesbase_std.h"',
        "",
        "void guideCheck(bool ok, const char* what, const char* file, int line);",
        "#define GUIDE_CHECK(condition) guideCheck((condition), #condition, __FILE__, __LINE__)",
    ]
    path = guide.replace("\\", "/")
    for start, code in program.file_scope:
        out.append(f'#line {start} "{path}"')
        out.extend(code)
    out.append("int main() {")
    for start, code in program.body:
        out.append(f'#line {start} "{path}"')
        out.extend(code)
    out.append("  return 0;")
    out.append("}")
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: guide_examples.py GUIDE OUTPUT_DIR")
    guide, output = sys.argv[1], sys.argv[2]
    with open(guide, encoding="utf-8") as f:
        programs = parse(f.readlines())
    os.makedirs(output, exist_ok=True)
    for program in programs:
        write_if_changed(os.path.join(output, program.name + ".cpp"), render(program, guide))
    names = " ".join(p.name for p in programs)
    write_if_changed(os.path.join(output, "examples.cmake"), f"set(GUIDE_EXAMPLES {names})\n")


if __name__ == "__main__":
    main()
