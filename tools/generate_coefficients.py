#!/usr/bin/env python3
"""Writes the coefficient row tables of TarvikStandard from their rule.

Every row resamples the input at a shifted position by four-point Lagrange
interpolation, after weighting each input sample by a gain that tilts about a
reference band (and, under condition 1, a per-band factor for standard 1).
All arithmetic is exact (fractions.Fraction): many weights are exact ties
between two 8-digit decimals or lie within a hair of one, so binary floating
point before the final rounding would pick the wrong neighbour.

The weights are written twice: as rows (cal_row_table_N.cpp) and, for the
vectorised kernels, column by column (cal_row_columns_N.cpp).

    generate_coefficients.py [--output DIR]   write the tables into DIR
    generate_coefficients.py --check DIR      exit 1 if DIR differs from a fresh run
"""

import argparse
import math
import pathlib
import sys
from fractions import Fraction

SIGNIFICANT_DIGITS = 8

# Catalogue position -> (from, to, condition, shift s, gain slope b, factor mode).
# Each standard has an offset (1: 0, 2: 0.10, 0: 0.14) and a slope
# (1: 0, 2: 0.00025, 0: 0.0005); s and b are target minus source.
CONVERSIONS = [
    (1, 2, 0, "0.10", "0.00025", None),
    (1, 0, 0, "0.14", "0.0005", None),
    (2, 1, 0, "-0.10", "-0.00025", None),
    (2, 0, 0, "0.04", "0.00025", None),
    (0, 1, 0, "-0.14", "-0.0005", None),
    (0, 2, 0, "-0.04", "-0.00025", None),
    (1, 2, 1, "0.10", "0.00025", "multiply"),
    (1, 0, 1, "0.14", "0.0005", "multiply"),
    (2, 1, 1, "-0.10", "-0.00025", "divide"),
    (2, 0, 1, "0.04", "0.00025", None),
    (0, 1, 1, "-0.14", "-0.0005", "divide"),
    (0, 2, 1, "-0.04", "-0.00025", None),
]

# Standard 1's gain under condition 1, on the 40-sample grid (360-750 nm).
# The two bands at each end beyond the 36-sample range repeat its end values.
CONDITION_ONE_FACTOR = [Fraction(v) for v in """
    0.95696 0.95696 0.95696 0.97239 0.97398 0.97499 0.97517 0.97444
    0.97525 0.97429 0.97457 0.97389 0.97316 0.97349 0.97282 0.97254
    0.97345 0.97220 0.97305 0.97205 0.97052 0.97209 0.97123 0.97083
    0.97020 0.96978 0.96948 0.96823 0.96794 0.96846 0.96730 0.96736
    0.96703 0.96674 0.96546 0.96746 0.96525 0.96668 0.96668 0.96668
""".split()]

# Sample count -> (reference index c, offset d into the 40-sample grid).
# c is the same band (550 nm) on every grid.
GRIDS = {31: (15, 4), 36: (17, 2), 40: (19, 0)}
# Every grid steps by GRID_STEP_NM; the 40-sample one starts at WIDEST_FIRST_NM.
GRID_STEP_NM = 10
WIDEST_FIRST_NM = 360


def grid_range(n):
    """(first, last) wavelength in nm of the n-sample grid."""
    first = WIDEST_FIRST_NM + GRID_STEP_NM * GRIDS[n][1]
    return first, first + GRID_STEP_NM * (n - 1)

# Exact ties are rounded half away from zero, except these weights, which are
# stored toward zero. (31, 6, 15, 1) is part of the published reference data
# (0.914213025 stored as 0.91421302). The same weight of the same band on the
# 36- and 40-sample grids follows it, so that the nested grids, whose interior
# rows are otherwise identical band for band, stay identical there too.
# Key: (sample count, block, row, weight index 0-3).
TIES_TOWARD_ZERO = {
    (31, 6, 15, 1),
    (36, 6, 17, 1),
    (40, 6, 19, 1),
}


def lagrange_weights(x, k):
    """Weights of the cubic through nodes k..k+3, evaluated at x."""
    weights = []
    for m in range(4):
        w = Fraction(1)
        for q in range(4):
            if q != m:
                w *= (x - k - q) / Fraction(m - q)
        weights.append(w)
    return weights


def exact_row(n, block, i):
    """(start, [exact w0..w3]) of row i of a block on the n-sample grid."""
    c, d = GRIDS[n]
    _, _, _, shift, slope, factor_mode = CONVERSIONS[block]
    s, b = Fraction(shift), Fraction(slope)
    x = i + s
    k = min(max(math.floor(x) - 1, 0), n - 4)
    weights = []
    for m, lagrange in enumerate(lagrange_weights(x, k)):
        j = k + m
        gain = 1 + b * (j - c)
        if factor_mode == "multiply":
            gain *= CONDITION_ONE_FACTOR[j + d]
        elif factor_mode == "divide":
            gain /= CONDITION_ONE_FACTOR[j + d]
        weights.append(lagrange * gain)
    return k, weights


def round_significant(value, toward_zero_on_tie):
    """(digits, exponent) with value ~ digits * 10**exponent, digits having
    SIGNIFICANT_DIGITS digits (sign carried by digits)."""
    if value == 0:
        return 0, 0
    magnitude = abs(value)
    exponent = 0
    while magnitude >= Fraction(10) ** (exponent + SIGNIFICANT_DIGITS):
        exponent += 1
    while magnitude < Fraction(10) ** (exponent + SIGNIFICANT_DIGITS - 1):
        exponent -= 1
    scaled = magnitude / Fraction(10) ** exponent
    digits = math.floor(scaled)
    remainder = scaled - digits
    if remainder > Fraction(1, 2) or (remainder == Fraction(1, 2) and not toward_zero_on_tie):
        digits += 1
        if digits == 10 ** SIGNIFICANT_DIGITS:
            digits //= 10
            exponent += 1
    return (-digits if value < 0 else digits), exponent


def decimal_literal(digits, exponent):
    """Shortest plain decimal text of digits * 10**exponent."""
    sign = "-" if digits < 0 else ""
    text = str(abs(digits))
    if exponent >= 0:
        return sign + text + "0" * exponent + ".0"
    point = len(text) + exponent
    if point <= 0:
        whole, frac = "0", "0" * -point + text
    else:
        whole, frac = text[:point], text[point:]
    frac = frac.rstrip("0") or "0"
    return sign + whole + "." + frac


def stored_row(n, block, i):
    """(start, [w0..w3 as decimal literals]) exactly as the table holds them."""
    start, weights = exact_row(n, block, i)
    literals = []
    for m, w in enumerate(weights):
        toward_zero = (n, block, i, m) in TIES_TOWARD_ZERO
        rounded = round_significant(w, toward_zero)
        # A listed weight that is no tie would be a typo rounding it wrongly.
        if toward_zero and round_significant(w, False) == rounded:
            raise ValueError(f"TIES_TOWARD_ZERO lists {(n, block, i, m)}, which is no tie")
        literals.append(decimal_literal(*rounded))
    return start, literals


def table_source(n):
    lines = [
        "// Generated by tools/generate_coefficients.py from the conversion rule.",
        "// Do not edit: change the generator and run it again.",
        '#include "transform/cal_catalogue.h"',
        "",
        "namespace tarvik {",
        "",
        f"extern constinit const CalCoefficientRow CalRowTable{n}[CalConversionCount * {n}] = {{",
    ]
    for block, (src, dst, condition, shift, slope, factor) in enumerate(CONVERSIONS):
        lines.append(
            f"    // block {block}: standard {src} -> {dst}, condition {condition},"
            f" shift {shift}, slope {slope}, factor {factor or 'none'}"
        )
        for i in range(n):
            start, literals = stored_row(n, block, i)
            lines.append(f"    {{{start}.0, {', '.join(literals)}}},  // row {i}")
    lines += ["};", "", "}  // namespace tarvik", ""]
    return "\n".join(lines)


def window_run(n, block):
    """(first, last, offset): the longest run of rows i in first .. last - 1
    whose windows start at i + offset, i.e. the rows not clamped at an end."""
    starts = [stored_row(n, block, i)[0] for i in range(n)]
    middle = n // 2
    offset = starts[middle] - middle
    first = middle
    while first > 0 and starts[first - 1] == first - 1 + offset:
        first -= 1
    last = middle + 1
    while last < n and starts[last] == last + offset:
        last += 1
    return first, last, offset


def lane_index(starts, base):
    """vpermps indices that pick, for each of four rows, the sample its window
    starts at out of four samples loaded from `base` on."""
    index = []
    for start in starts:
        lane = start - base
        assert 0 <= lane <= 3, "a clamped window lies outside its vector"
        index += [2 * lane, 2 * lane + 1]
    return index


def columns_source(n):
    """The weights of every row, as in table_source(n) but one column per tap,
    with the run of unclamped rows and the lane pattern of the four rows at
    each end (see src/transform/cal_row_columns.h)."""
    lines = [
        "// Generated by tools/generate_coefficients.py from the conversion rule.",
        "// Do not edit: change the generator and run it again.",
        '#include "transform/cal_row_columns.h"',
        "",
        "namespace tarvik {",
        "",
        f"extern constinit const CalRowColumns CalRowColumns{n}[CalConversionCount] = {{",
    ]
    for block in range(len(CONVERSIONS)):
        first, last, offset = window_run(n, block)
        starts = [stored_row(n, block, i)[0] for i in range(n)]
        head = lane_index(starts[:4], 0)
        tail = lane_index(starts[-4:], n - 7)
        sign = "+" if offset >= 0 else "-"
        lines.append(f"    // block {block}: rows {first} to {last - 1} read samples from"
                     f" i {sign} {abs(offset)} on")
        lines.append(f"    {{{first}, {last}, {offset},")
        lines.append(f"     {{{', '.join(map(str, head))}}},")
        lines.append(f"     {{{', '.join(map(str, tail))}}},")
        lines.append("     {")
        for m in range(4):
            literals = [stored_row(n, block, i)[1][m] for i in range(n)]
            lines.append(f"        // w{m}")
            lines.append("        {")
            for chunk in range(0, len(literals), 4):
                lines.append("            " + ", ".join(literals[chunk:chunk + 4]) + ",")
            lines.append("        },")
        lines.append("    }},")
    lines += ["};", "", "}  // namespace tarvik", ""]
    return "\n".join(lines)


def generated_files():
    files = {f"cal_row_table_{n}.cpp": table_source(n) for n in sorted(GRIDS)}
    files.update({f"cal_row_columns_{n}.cpp": columns_source(n) for n in sorted(GRIDS)})
    return files


def main():
    default_dir = pathlib.Path(__file__).resolve().parent.parent / "src" / "coefficients"
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--output", type=pathlib.Path, default=default_dir,
                       help="directory to write the tables into")
    group.add_argument("--check", type=pathlib.Path, metavar="DIR",
                       help="compare DIR with a fresh generation instead of writing")
    args = parser.parse_args()

    files = generated_files()
    if args.check is not None:
        stale = [name for name, text in files.items()
                 if not (args.check / name).is_file()
                 or (args.check / name).read_text(encoding="utf-8") != text]
        for name in stale:
            print(f"{args.check / name} differs from the rule; run {sys.argv[0]}",
                  file=sys.stderr)
        return 1 if stale else 0

    args.output.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (args.output / name).write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
