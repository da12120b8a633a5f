#!/usr/bin/env python3
"""Writes the two files of docs/compare.md's worked example: one chart as two
instruments would give it.

    examples/compare/make_compare_files.py build/release/src/libTarvikStandard.so.1

instrument_a.cgats is ../measurements_380_730.cgats as an instrument in
standard 0 measured it. instrument_b.cgats is what a second instrument,
calibrated to standard 1, reads for the same chart: the curves converted
from 0 to 1 (condition 0) by the library, then a little measurement noise
(a fixed seed, so the files come out the same on every run), its rows in
another order. Run it again after changing it.
"""
import ctypes
import pathlib
import random
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent / "measurements_380_730.cgats"
NOISE = 0.0015  # standard deviation, reflectance factor


def library(path):
    lib = ctypes.CDLL(path)
    lib.TarvikCalTransform.argtypes = (ctypes.POINTER(ctypes.c_double), ctypes.c_int32, ctypes.c_int32,
                                       ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_double))
    lib.TarvikCalTransform.restype = ctypes.c_int32
    return lib


def convert(lib, curve, source, target, condition):
    values = (ctypes.c_double * len(curve))(*curve)
    out = (ctypes.c_double * len(curve))()
    if lib.TarvikCalTransform(values, len(curve), source, target, condition, out) != 1:
        sys.exit("the library refused the conversion")
    return list(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    lib = library(sys.argv[1])
    lines = SOURCE.read_text().splitlines()
    start, end = lines.index("BEGIN_DATA"), lines.index("END_DATA")
    header = [l for l in lines[:start + 1] if not l.startswith(("DESCRIPTOR", "INSTRUMENTATION", "#"))]
    rows = [l.split("\t") for l in lines[start + 1:end] if not l.startswith("#")]
    fields = next(l for i, l in enumerate(lines) if lines[i - 1] == "BEGIN_DATA_FORMAT").split("\t")
    spectral = [i for i, f in enumerate(fields) if f.startswith("SPECTRAL_NM")]
    # Only the spectra: colorimetric fields would have to be measured again.
    keep = [i for i, f in enumerate(fields) if i in spectral or f in ("SAMPLE_ID", "SAMPLE_NAME")]

    def write(name, description, records):
        text = []
        for line in header:
            if line.startswith("NUMBER_OF_FIELDS"):
                line = f"NUMBER_OF_FIELDS\t{len(keep)}"
            elif line == lines[lines.index("BEGIN_DATA_FORMAT") + 1]:
                line = "\t".join(fields[i] for i in keep)
            text.append(line)
            if line.startswith("ORIGINATOR"):
                text.append(f'DESCRIPTOR\t"{description}"')
        text += ["\t".join(r[i] for i in keep) for r in records] + ["END_DATA", ""]
        (HERE / name).write_text("\n".join(text))

    write("instrument_a.cgats", "Six patches as an instrument in standard 0 measured them", rows)
    noise = random.Random(30)
    other = []
    for row in rows:
        curve = convert(lib, [float(row[i]) for i in spectral], 0, 1, 0)
        measured = [max(0.0, v + noise.gauss(0, NOISE)) for v in curve]
        copy = list(row)
        for i, v in zip(spectral, measured):
            copy[i] = f"{v:.4f}"
        other.append(copy)
    other = other[3:] + other[:3]
    write("instrument_b.cgats", "The same six patches as an instrument in standard 1 measured them", other)


if __name__ == "__main__":
    main()
