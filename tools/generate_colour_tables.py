#!/usr/bin/env python3
"""Writes the colour-matching functions and illuminants of tarvik-convert's
colorimetry from Debian's colord-data.

Every value is stored as the package gives it (its decimal text), on the
package's own grid of 5 nm, with one exception each way:

* Illuminant A ships at 1 nm; its 5 nm points are kept (the colour-matching
  functions are at 5 nm, so the integration runs at 5 nm).
* C and the F illuminants ship from 380 nm; their 360-375 nm values repeat
  the 380 nm value (the CIE's nearest-value rule for missing data; the
  colour-matching functions there are below 0.2 % of their peak, so the
  choice moves no result by 0.001 Delta E).
* D50 and D55 ship from 380 nm; their 360-375 nm values, and D75 at every
  wavelength (the package has no D75), come from the CIE daylight method on
  the package's daylight components S0, S1, S2: the nominal correlated colour
  temperature times 1.4388/1.438 (the change of c2 since the D series was
  defined), the CIE daylight locus x_D(T) and y_D(x_D), the factors M1 and M2
  rounded to three decimals as the CIE tabulation does, and
  S = S0 + M1 S1 + M2 S2, divided by 100 to match the package's scale (1 at
  560 nm). All of it in exact rational arithmetic, so the values written are
  exact decimals.

    generate_colour_tables.py [--data DIR] [--output DIR]   write the tables
    generate_colour_tables.py --check DIR                   exit 1 if DIR differs
"""

import argparse
import pathlib
import sys
from decimal import Decimal
from fractions import Fraction

COLORD = pathlib.Path("/usr/share/colord")

# The grid every table is written on, and the span the weights integrate.
GRID_FIRST, GRID_LAST, GRID_STEP = 360, 780, 5

OBSERVERS = [("k2", "cmf/CIE1931-2deg-XYZ.cmf"), ("k10", "cmf/CIE1964-10deg-XYZ.cmf")]

# Illuminant enumerator -> package file, or a nominal CCT for the daylight
# method. Daylight illuminants with a file take only the missing wavelengths
# from the method.
ILLUMINANTS = [
    ("kA", "illuminant/CIE-A.sp", None),
    ("kC", "illuminant/CIE-C.sp", None),
    ("kD50", "illuminant/CIE-D50.sp", 5000),
    ("kD55", "illuminant/CIE-D55.sp", 5500),
    ("kD65", "illuminant/CIE-D65.sp", 6500),
    ("kD75", None, 7500),
    ("kF2", "illuminant/CIE-F2.sp", None),
    ("kF7", "illuminant/CIE-F7.sp", None),
    ("kF11", "illuminant/CIE-F11.sp", None),
]
DAYLIGHT_COMPONENTS = "ref/CIE-1986-daylight-SPD.cmf"


class DataFileError(Exception):
    pass


def read_spectral_file(path):
    """The data sets of a colord CGATS-like file as {wavelength nm: text} maps.

    The wavelengths come from SPECTRAL_START_NM, SPECTRAL_END_NM and
    SPECTRAL_BANDS; the field names must agree with them, whether they carry
    the wavelength in nm (SPEC_380) or in pm (SPEC_380000)."""
    keywords, fields, rows = {}, [], []
    section = "header"
    for line in path.read_text(encoding="ascii").splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "BEGIN_DATA_FORMAT":
            section = "format"
        elif words[0] == "END_DATA_FORMAT":
            section = "header"
        elif words[0] == "BEGIN_DATA":
            section = "data"
        elif words[0] == "END_DATA":
            section = "header"
        elif section == "format":
            fields.extend(words)
        elif section == "data":
            rows.append(words)
        elif len(words) >= 2:
            keywords[words[0]] = words[1].strip('"')
    try:
        start = Fraction(keywords["SPECTRAL_START_NM"])
        end = Fraction(keywords["SPECTRAL_END_NM"])
        bands = int(keywords["SPECTRAL_BANDS"])
    except (KeyError, ValueError) as error:
        raise DataFileError(f"{path}: no usable SPECTRAL_START_NM/END_NM/BANDS ({error})")
    step = (end - start) / (bands - 1)
    wavelengths = [start + i * step for i in range(bands)]
    if len(fields) != bands:
        raise DataFileError(f"{path}: {len(fields)} fields for {bands} bands")
    for name, nm in zip(fields, wavelengths):
        number = Fraction(name.removeprefix("SPEC_"))
        if number not in (nm, nm * 1000):
            raise DataFileError(f"{path}: field {name} is not at {float(nm)} nm")
    sets = []
    for row in rows:
        if len(row) != bands:
            raise DataFileError(f"{path}: a data set of {len(row)} values for {bands} bands")
        Decimal(row[0])  # each value must be a plain number
        sets.append({nm: text for nm, text in zip(wavelengths, row)})
    if not sets:
        raise DataFileError(f"{path}: no data")
    return sets


def grid():
    return list(range(GRID_FIRST, GRID_LAST + 1, GRID_STEP))


def on_grid(data, path, allow_missing=()):
    values = []
    for nm in grid():
        if nm in data:
            values.append(data[nm])
        elif nm in allow_missing:
            values.append(None)
        else:
            raise DataFileError(f"{path}: no value at {nm} nm")
    return values


def round_half_away(value, places):
    scaled = value * 10**places
    whole = int(abs(scaled) + Fraction(1, 2))
    return Fraction(whole if scaled >= 0 else -whole, 10**places)


def daylight_factors(nominal_cct):
    """M1 and M2 of the CIE daylight method, rounded as the CIE tables are."""
    t = Fraction(nominal_cct) * Fraction("1.4388") / Fraction("1.438")
    if t <= 7000:
        x = (Fraction("-4.6070e9") / t**3 + Fraction("2.9678e6") / t**2
             + Fraction("0.09911e3") / t + Fraction("0.244063"))
    else:
        x = (Fraction("-2.0064e9") / t**3 + Fraction("1.9018e6") / t**2
             + Fraction("0.24748e3") / t + Fraction("0.237040"))
    y = Fraction("-3.000") * x**2 + Fraction("2.870") * x - Fraction("0.275")
    m = Fraction("0.0241") + Fraction("0.2562") * x - Fraction("0.7341") * y
    m1 = (Fraction("-1.3515") - Fraction("1.7703") * x + Fraction("5.9114") * y) / m
    m2 = (Fraction("0.0300") - Fraction("31.4424") * x + Fraction("30.0717") * y) / m
    return round_half_away(m1, 3), round_half_away(m2, 3)


def decimal_text(value):
    """An exact decimal fraction as plain text, without trailing zeros."""
    text = format(Decimal(value.numerator) / Decimal(value.denominator), "f")
    if Decimal(text) != Decimal(value.numerator) / Decimal(value.denominator):
        raise ValueError(f"{value} is no short decimal")
    return text.rstrip("0").rstrip(".") if "." in text else text


def daylight(nominal_cct, components):
    m1, m2 = daylight_factors(nominal_cct)
    s0, s1, s2 = (on_grid(c, DAYLIGHT_COMPONENTS) for c in components)
    values = [(Fraction(a) + m1 * Fraction(b) + m2 * Fraction(c)) / 100
              for a, b, c in zip(s0, s1, s2)]
    return [decimal_text(v) for v in values], (m1, m2)


def load(data_dir):
    observers = []
    for name, rel in OBSERVERS:
        sets = read_spectral_file(data_dir / rel)
        if len(sets) != 3:
            raise DataFileError(f"{data_dir / rel}: {len(sets)} data sets, not x, y, z")
        observers.append((name, rel, [on_grid(s, rel) for s in sets]))
    components = read_spectral_file(data_dir / DAYLIGHT_COMPONENTS)
    if len(components) != 3:
        raise DataFileError(f"{DAYLIGHT_COMPONENTS}: {len(components)} data sets, not S0, S1, S2")
    illuminants = []
    for name, rel, cct in ILLUMINANTS:
        note = f"{rel}" if rel else ""
        if cct is not None:
            computed, (m1, m2) = daylight(cct, components)
            method = (f"CIE daylight method at {cct} K x 1.4388/1.438, "
                      f"M1 = {decimal_text(m1)}, M2 = {decimal_text(m2)}")
        if rel is None:
            values = computed
            note = method
        else:
            data = read_spectral_file(data_dir / rel)[0]
            missing = [nm for nm in grid() if nm not in data]
            values = on_grid(data, rel, allow_missing=[nm for nm in missing if nm < min(data)])
            if missing:
                nearest = data[min(data)]
                for i, nm in enumerate(grid()):
                    if values[i] is None:
                        values[i] = computed[i] if cct else nearest
                source = f"the {method}" if cct else f"the {float(min(data)):g} nm value"
                note += f"; {missing[0]}-{missing[-1]} nm: {source}"
        illuminants.append((name, note, values))
    return observers, illuminants


def render(observers, illuminants):
    count = len(grid())
    out = [
        "// Generated by tools/generate_colour_tables.py from Debian's colord-data; do not edit.",
        '#include "colour_tables.h"',
        "",
        "namespace tarvik_convert::colour_tables {",
        "",
    ]
    out.append("const Observer kObservers[kObserverCount] = {")
    for name, rel, sets in observers:
        out.append(f"    // {name}: {rel}")
        out.append("    {{{")
        for values in sets:
            out.append("        {{{" + ", ".join(values) + "}}},")
        out.append("    }}},")
    out.append("};")
    out.append("")
    out.append("const Spectrum kIlluminants[kIlluminantCount] = {")
    for name, note, values in illuminants:
        out.append(f"    // {name}: {note}")
        out.append("    {{{" + ", ".join(values) + "}}},")
    out.append("};")
    out.append("")
    out.append("}  // namespace tarvik_convert::colour_tables")
    header = [
        "// Generated by tools/generate_colour_tables.py from Debian's colord-data; do not edit.",
        "// Colour-matching functions and illuminants on one 5 nm grid.",
        "#pragma once",
        "",
        "#include <array>",
        "",
        "namespace tarvik_convert::colour_tables {",
        "",
        f"inline constexpr int kFirstNm = {GRID_FIRST};",
        f"inline constexpr int kLastNm = {GRID_LAST};",
        f"inline constexpr int kStepNm = {GRID_STEP};",
        f"inline constexpr int kSampleCount = {count};",
        f"inline constexpr int kObserverCount = {len(observers)};",
        f"inline constexpr int kIlluminantCount = {len(illuminants)};",
        "",
        "struct Spectrum { std::array<double, kSampleCount> values; };",
        "// x-bar, y-bar, z-bar.",
        "struct Observer { std::array<Spectrum, 3> xyz; };",
        "",
        "// In the order of Observer and Illuminant in colour_conditions.h: "
        + ", ".join(n for n, _, _ in observers) + "; " + ", ".join(n for n, _, _ in illuminants) + ".",
        "extern const Observer kObservers[kObserverCount];",
        "extern const Spectrum kIlluminants[kIlluminantCount];",
        "",
        "}  // namespace tarvik_convert::colour_tables",
    ]
    return {"colour_tables.h": "\n".join(header) + "\n", "colour_tables.cpp": "\n".join(out) + "\n"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", type=pathlib.Path, default=COLORD,
                        help="colord-data's directory (default %(default)s)")
    target = parser.add_mutually_exclusive_group()
    target.add_argument("--output", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent / "converter/colorimetry/data")
    target.add_argument("--check", type=pathlib.Path, metavar="DIR")
    args = parser.parse_args()
    try:
        files = render(*load(args.data))
    except (OSError, DataFileError) as error:
        print(f"generate_colour_tables: {error}", file=sys.stderr)
        return 2
    if args.check:
        stale = [n for n, text in files.items()
                 if not (args.check / n).is_file() or (args.check / n).read_text() != text]
        if stale:
            print(f"generate_colour_tables: {', '.join(stale)} in {args.check} differ from "
                  "a fresh run; run tools/generate_colour_tables.py", file=sys.stderr)
            return 1
        return 0
    args.output.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (args.output / name).write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
