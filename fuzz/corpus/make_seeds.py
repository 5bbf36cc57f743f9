#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of every fuzz target into the folders beside this file.

The seeds are the documented examples of each text form and the malformed cases of its failure
rules, plus a few lines nested around the 128-level limit and some fixed-seed programs for the
API target. Run it again after changing the lists; the output is deterministic."""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
PLAIN = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-")


def escape(data: bytes) -> bytes:
    return b"".join(bytes([c]) if c in PLAIN else b"!%02x" % c for c in data)


def nested_line(levels: int, leaf: bytes = b"k=d1") -> bytes:
    """The line of a dictionary holding `levels` - 1 dictionaries nested under "n"."""
    line = leaf
    for _ in range(levels - 1):
        line = b"n=i" + escape(line)
    return line


SEEDS = {
    "unmarshal_string": [
        b"", b"x-y_Z09", b"two!20words", b"a!2eb", b"100!25", b"!21", b"!41!42", b"a b",
        b"ab!00cd", b"a!zzb", b"a!", b"a!4", b"!c3!a9", b"!", b"!!", b"!g0", b"!0g", b"!FF!fF",
        b"!+1", b"!-1", b"! 1", "é,=:#. ".encode(), b"!e2!82!ac!f0!9f!98!80", b"!ff!fe!c0!80",
        bytes(range(256)), escape(bytes(range(256))),
    ],
    "unmarshal_string_list": [
        b"", b"#0:", b"#2:red,blue", b"#1:", b"#2:a,", b"#2:x!2cy,z", b"#1:two!20words",
        b"#2:,a", b"#3:a,,b", b"hello", b"x2:a,b", b"two!20words", b"#2:a", b"#0:x", b"#x:y",
        b"#5", b"#1:a!zz", b"#-1:", b"#+2:a,b", b"#99999999999:", b"#2147483648:", b"#01:a",
        b"#3:,,", b"#", b"#:", b"#1::", b"#2:a\nb,c", b"#1:!00x", "#1:é".encode(),
    ],
    "value_unmarshal": [
        b"", b"d42", b"htwo!20words", b"j!232!3ared!2cblue", b"ion!3dctrue",
        b"isub!3dion!213dctrue", b"d-7", b"cfalse", b"cTRUE", b"c", b"ctrue", b"e1e!2b10",
        b"e3!2e14159", b"enan", b"e-inf", b"e1e999", b"a", b"b", b"g", b"f", b"z", b"h!zz",
        b"d99999999999", b"dx", b"j", b"jhello", b"i", b"i!2c!2c", b"h", "\u00e9x".encode(),
        b"i" + escape(nested_line(128)), b"i" + escape(nested_line(129)),
        # A first character of several bytes is no kind letter, well-formed or not.
        b"\xc3\xa9x", b"\xe2\x82\xacx", b"\xf0\x9f\x98\x80x", b"\xf0\x80\x80\x80x",
        b"\xf4\x90\x80\x80x", b"\xf4\x8f\xbf\xbf", b"\xf0\x9f", b"\xed\xa0\x80x",
    ],
    "dictionary_unmarshal": [
        b"count=d42,title=htwo!20words,tags=j!232!3ared!2cblue,sub=ion!3dctrue",
        b"outer=isub!3dion!213dctrue", b"", b"k=d-7", b"k=cfalse", b"k=a", b"k=b", b"k=g",
        b"k=", b"k", b"=d1", b"a=b=c", b"k=d1,k=d2", b"=d1,b=d2", b",,,", b"a.b=d1",
        b"a=i,a.b=d2", b"a=ib!3dd1,a.b=d2,a.c.d=d3", b"k=h!zz", b"x,admin=ctrue", b"k=d1,",
        b"k=d1=", b"k==", b"rate%1=hx", b"a.=d1,.a=d2,a..b=d3", b"k=e1e!2b10,l=j!230!3a",
        nested_line(128), nested_line(129), nested_line(3) + b"," + nested_line(4),
    ],
}


def api_programs():
    rng = random.Random(20261222)
    programs = [bytes([0, 7, 0, 1, 0, 4, 5, 1, 0, 19, 0, 0]), bytes([1, 8, 0, 0, 19, 0])]
    for size in (16, 32, 64, 128, 256, 512, 1024, 2048):
        programs.append(bytes(rng.randrange(256) for _ in range(size)))
    return programs


def model_programs():
    rng = random.Random(20261224)
    # Each operation: dictionary, other dictionary, operation, then its arguments (a path is a
    # segment count, segment indices and a trailing-dot byte).
    programs = [
        bytes([0, 0, 0, 0, 0, 1, 5, 0, 0, 10]),                # set "a", write the line
        bytes([0, 0, 2, 0, 6, 1, 0, 0, 10, 0, 0, 5, 0, 0, 7]),  # "me" holds itself; copy; assign
    ]
    for size in (24, 48, 96, 192, 384):
        programs.append(bytes(rng.randrange(256) for _ in range(size)))
    return programs


def main():
    SEEDS["dictionary_api"] = api_programs()
    SEEDS["dictionary_model"] = model_programs()
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, target)
        os.makedirs(folder, exist_ok=True)
        # Inputs named regression-* are findings kept as seeds; they are not made here.
        for old in os.listdir(folder):
            if old.startswith("seed-"):
                os.remove(os.path.join(folder, old))
        for i, seed in enumerate(seeds):
            with open(os.path.join(folder, "seed-%03d" % i), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
