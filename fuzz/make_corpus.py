#!/usr/bin/env python3
"""Writes the seed corpus of the TarvikCalTransform fuzzer into fuzz/corpus/.

One seed per catalogued conversion and grid, plus copies, overlaps, refusals
and special values; the layout of an input is described in
transform_fuzzer.cpp. The output is deterministic, so rerunning this changes
nothing unless the layout does.
"""
import math
import pathlib
import random
import struct

CATALOGUE = [(1, 2, 0), (1, 0, 0), (2, 1, 0), (2, 0, 0), (0, 1, 0), (0, 2, 0),
             (1, 2, 1), (1, 0, 1), (2, 1, 1), (2, 0, 1), (0, 1, 1), (0, 2, 1)]
GRIDS = (31, 36, 40)
SEPARATE, IN_PLACE, SHIFTED, MISSING = range(4)


def code(value):
    if -1 <= value <= 3:
        return bytes([value + 1])
    return b"\xf0" + struct.pack(">i", value)


def condition(value):
    if -1 <= value <= 2:
        return bytes([value + 1])
    return b"\xf0" + struct.pack(">i", value)


def seed(source, target, cond, count, layout=SEPARATE, extra=0, samples=()):
    head = code(source) + code(target) + condition(cond) + bytes([count + 64, layout])
    if layout in (SHIFTED, MISSING):
        head += struct.pack("b", extra)
    return head + b"".join(struct.pack("<d", s) for s in samples)


def main():
    rng = random.Random(20261223)
    out = pathlib.Path(__file__).resolve().parent / "corpus"
    out.mkdir(exist_ok=True)
    seeds = {}

    def curve(n):
        return [rng.uniform(-0.5, 1.5) for _ in range(n)]

    for block, (f, t, c) in enumerate(CATALOGUE):
        for n in GRIDS:
            seeds[f"convert-{f}-{t}-{c}-{n}"] = seed(f, t, c, n, samples=curve(n))
    seeds["convert-in-place"] = seed(1, 2, 0, 36, IN_PLACE, samples=curve(36))
    seeds["convert-shifted-up"] = seed(0, 2, 1, 40, SHIFTED, 3, curve(40))
    seeds["convert-shifted-down"] = seed(2, 1, 1, 31, SHIFTED, -5, curve(31))
    special = [0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e300, -1e300,
               1.7976931348623157e308, -1.7976931348623157e308, math.inf, -math.inf,
               math.nan, 1.0, 0.5]
    seeds["convert-special"] = seed(1, 0, 1, 40, samples=[special[i % len(special)]
                                                          for i in range(40)])
    seeds["copy-any-codes"] = seed(5, 5, 9, 7, samples=curve(7))
    seeds["copy-64"] = seed(2, 2, 0, 64, samples=curve(64))
    seeds["copy-shifted"] = seed(0, 0, 0, 31, SHIFTED, -7, curve(31))
    seeds["copy-zero"] = seed(1, 1, 0, 0)
    seeds["copy-negative"] = seed(1, 1, 0, -3, MISSING, 2)
    seeds["copy-missing"] = seed(3, 3, 0, 5, MISSING, 0, curve(5))
    seeds["refuse-condition"] = seed(1, 2, 2, 31, samples=curve(31))
    seeds["refuse-standard"] = seed(3, 0, 0, 36, samples=curve(36))
    seeds["refuse-raw-codes"] = seed(-2147483648, 2147483647, 0, 40, samples=curve(40))
    seeds["refuse-grid"] = seed(1, 2, 0, 41, samples=curve(41))
    seeds["refuse-in-place"] = seed(2, 1, 1, 37, IN_PLACE, samples=curve(37))
    seeds["refuse-missing"] = seed(0, 1, 1, 36, MISSING, 1, curve(36))
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
