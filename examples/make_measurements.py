#!/usr/bin/env python3
"""Writes the example measurement files in this directory.

The curves are smooth made-up reflectances of six common patches; the files
exist to show tarvik-convert at work and to feed its tests. The CGATS files
carry CIELAB for D50 and the 2 degree observer, computed from the written
spectra (380-730 nm) by the tests' independent colorimetry, as an instrument
would. Run it again after changing it; the output is deterministic.
"""
import math
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "colorimetry"))
import reference_colorimetry  # noqa: E402

# name, reflectance at wavelength nm (0..1)
PATCHES = [
    ("white", lambda nm: 0.86 + 0.05 / (1 + math.exp(-(nm - 430) / 15))),
    ("grey", lambda nm: 0.18 + 0.00004 * (nm - 550)),
    ("red", lambda nm: 0.05 + 0.80 / (1 + math.exp(-(nm - 595) / 12))),
    ("green", lambda nm: 0.06 + 0.42 * math.exp(-((nm - 530) / 38) ** 2)),
    ("blue", lambda nm: 0.05 + 0.55 * math.exp(-((nm - 450) / 30) ** 2)
     + 0.04 / (1 + math.exp(-(nm - 700) / 10))),
    ("black", lambda nm: 0.031 + 0.000012 * (nm - 360)),
]


def cielab(function):
    """L*, a*, b* for D50/2 of the curve as written (4 decimals), 380-730 nm."""
    fractions = [float(value(function, nm)) for nm in bands(380, 730)]
    c = reference_colorimetry.colour(fractions, 380, "D50", "2")
    return c["L"], c["a"], c["b"]


def bands(first, last):
    return list(range(first, last + 1, 10))


def value(function, nm, scale=1.0):
    return f"{function(nm) * scale:.4f}"


def write(name, text):
    (HERE / name).write_text(text, encoding="ascii", newline="")


def cgats(first, last, field):
    wavelengths = bands(first, last)
    lines = [
        "CGATS.17",
        "# Example measurements for tarvik-convert: made-up curves of six patches.",
        'ORIGINATOR\t"TarvikStandard examples"',
        f'DESCRIPTOR\t"Six patches, {first}-{last} nm"',
        'CREATED\t"2026-01-15T10:00:00"',
        'INSTRUMENTATION\t"Example spectrophotometer"',
        'MEASUREMENT_SOURCE\t"Illumination=D50 ObserverAngle=2"',
        'KEYWORD\t"MEASUREMENT_GEOMETRY"',
        'MEASUREMENT_GEOMETRY\t"45/0"',
        f"NUMBER_OF_FIELDS\t{5 + len(wavelengths)}",
        "BEGIN_DATA_FORMAT",
        "SAMPLE_ID\tSAMPLE_NAME\t" + "\t".join(field(nm) for nm in wavelengths)
        + "\tLAB_L\tLAB_A\tLAB_B",
        "END_DATA_FORMAT",
        f"NUMBER_OF_SETS\t{len(PATCHES)}",
        "BEGIN_DATA",
        "# reflectance factors, 0 to 1",
    ]
    for index, (patch, function) in enumerate(PATCHES, start=1):
        row = [f"A{index}", f'"{patch}"'] + [value(function, nm) for nm in wavelengths]
        row += [f"{component:.2f}" for component in cielab(function)]
        lines.append("\t".join(row))
    lines.append("END_DATA")
    write(f"measurements_{first}_{last}.cgats", "\n".join(lines) + "\n")


def delimited(first, last, name, delimiter, header, scale):
    wavelengths = bands(first, last)
    rows = [delimiter.join(["SampleID", "Name"] + [header(nm) for nm in wavelengths])]
    for index, (patch, function) in enumerate(PATCHES, start=1):
        rows.append(delimiter.join([f"P{index:02d}", patch]
                                   + [value(function, nm, scale) for nm in wavelengths]))
    write(name, "\n".join(rows) + "\n")


def long_table(first, last, name):
    """A long table, a row a patch and wavelength, in pandas' melt order: every
    patch at the first wavelength, then the next."""
    rows = ["id,name,wavelength,value"]
    for nm in bands(first, last):
        for index, (patch, function) in enumerate(PATCHES, start=1):
            rows.append(f"L{index:02d},{patch},{nm},{value(function, nm)}")
    write(name, "\n".join(rows) + "\n")


def main():
    cgats(380, 730, lambda nm: f"SPECTRAL_NM{nm}")
    cgats(380, 780, lambda nm: f"SPECTRAL_NM_{nm}")
    delimited(400, 700, "measurements_400_700.csv", ",", lambda nm: f"{nm}nm", 100.0)
    delimited(360, 750, "measurements_360_750.tsv", "\t", str, 1.0)
    long_table(380, 730, "long_table_380_730.csv")


if __name__ == "__main__":
    main()
