#!/usr/bin/env python3
"""Writes the seed corpus of the converter fuzzer into fuzz/convert_corpus/.

Each seed is two settings bytes (conversion, format, range, patch; threads,
chunk size and more formats; see convert_fuzzer.cpp) followed by a
measurement file: the shipped examples, the kinds of file the converter's
tests make (every layout among them), and files with colorimetry from the
tests' reference.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests" / "cli"))
import os  # noqa: E402

os.environ.setdefault("TARVIK_CONVERT", "")
os.environ.setdefault("TARVIK_REFERENCE", "")
os.environ.setdefault("TARVIK_EXAMPLES", str(root / "examples"))
from fixtures import Measurement, WavelengthRows  # noqa: E402
from layout_fixtures import reference_target, tab_cgats  # noqa: E402

sys.path.insert(0, str(root / "tests" / "colorimetry"))
import reference_colorimetry  # noqa: E402

DETECT, CGATS, CSV, TSV = 0, 8, 16, 24
# A converted CSV header's last cell (conversion_record.h), with no cell below it.
RECORD_CELL = "TARVIK_CONVERSION tarvik-convert/1.0.0 from=0 to=1 condition=0 range=400-700 grid=10 decimals=own"
# In the second byte: four more format choices, counted on from the first
# byte's bits 3-4 (WAVELENGTHS 4, the reference layout 5 = CGATS | MORE_FORMATS, a long
# table 6 = CSV | MORE_FORMATS).
MORE_FORMATS = 1 << 6
WIDEST, PATCH = 0x20, 0x40
GRID = 0x20  # in the second byte: --grid 10


def seeds():
    for path in sorted((root / "examples").glob("measurements_*")):
        extra = WIDEST if "780" in path.name else 0
        yield path.name, 1 | extra, THREE_THREADS_64_BYTES, path.read_bytes()
    cases = [
        ("cgats_400_700", DETECT, Measurement(400, 700, "SPECTRAL_NM_{}".format, rows=3).cgats()),
        ("cgats_crlf_percent", CGATS | 2,
         Measurement(360, 750, "spec_{}".format, scale=100, rows=3).cgats("\r\n")),
        ("csv_shuffled", CSV | 3, Measurement(380, 730, "nm{}".format, shuffle_seed=5,
                                              rows=3).delimited()),
        ("tsv", TSV | 4 | PATCH, Measurement(360, 750, str, rows=3).delimited("\t")),
        ("semicolon", DETECT | 5, Measurement(380, 730, "{}".format, rows=3).delimited(";")),
        ("two_tables", DETECT | 6,
         "CGATS.17\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L\nEND_DATA_FORMAT\n"
         "NUMBER_OF_SETS 1\nBEGIN_DATA\nB1 50.1\nEND_DATA\n"
         + Measurement(400, 700, "SPEC_{}".format, rows=2).cgats()),
        ("quoted_newline_csv", CSV | 7,
         'id,"note\nline",' + ",".join(f"{nm}nm" for nm in range(400, 701, 10)) + "\n"
         + 'a,"x\ny",' + ",".join("0.5" for _ in range(31)) + "\n"),
    ]
    # Files whose colorimetry agrees with their spectra, so that it is recomputed.
    make = reference_colorimetry.make_file
    cases += [
        ("cgats_xyz_lab", DETECT | 1, make("cgats17", 36, "D50", "2", ("XYZ", "LAB"), 2,
                                           state_conditions=True)),
        ("cti3_lch_percent", DETECT | 2, make("cti3", 31, "D65", "10", ("LAB", "LCH"), 3,
                                              spectral_scale=100, state_conditions=True)),
        ("csv_lab", CSV | 3, make("csv", 40, "D50", "2", ("LAB",), 2)),
    ]
    # A wavelength a row; the finer grids with and without --grid 10.
    cases += [
        ("wavelength_rows_csv", DETECT | 1, WavelengthRows(380, 730, ("A1", "B 2")).text()),
        ("wavelength_rows_tsv_crlf", DETECT | 2 | PATCH,
         WavelengthRows(400, 700, head="nm").text("\t", "\r\n", final_newline=False)),
        ("wavelength_rows_recorded", DETECT | 3,
         WavelengthRows(360, 750, head="").text() + "TARVIK_CONVERSION,earlier,,\n"),
        ("wavelength_rows_record_cell", DETECT | 3,
         WavelengthRows(400, 700, head="nm").text().replace("\n", "," + RECORD_CELL + "\n", 1)),
        ("csv_record_cell_resaved", DETECT | 1,
         Measurement(400, 700, "{}nm".format, rows=3).delimited().replace("\n", "," + RECORD_CELL + "\n", 1)
         .replace("\n", ",\n").replace("," + RECORD_CELL + ",\n", "," + RECORD_CELL + "\n")),
        ("cgats_5nm_refused", DETECT | 4,
         Measurement(380, 780, "SPECTRAL_NM{}".format, rows=2, step=5).cgats()),
    ]
    # Columns aligned with runs of blanks: a patch a row (one with an earlier
    # record, quoted) and a wavelength a row.
    cases += [
        ("blank_columns_patch_rows", DETECT | 1, blank_columns(False)),
        ("blank_columns_recorded_crlf", DETECT | 2, blank_columns(False, record=True, newline="\r\n")),
        ("blank_columns_wavelength_rows", DETECT | 3 | PATCH, blank_columns(True)),
    ]
    # Decimal commas where commas separate no fields, and a table that mixes the marks.
    cases += [
        ("decimal_commas_semicolon", DETECT | 2, decimal_commas(
            Measurement(380, 730, "{}nm".format, rows=3).delimited(";"))),
        ("decimal_commas_cgats", DETECT | 3, decimal_commas(
            Measurement(400, 700, "SPECTRAL_NM{}".format, rows=3).cgats(), start="BEGIN_DATA")),
        ("decimal_commas_wavelength_rows", DETECT | 4 | PATCH, decimal_commas(
            WavelengthRows(400, 700, ("A1", "B 2")).text("\t"))),
        ("decimal_commas_mixed", DETECT | 1, decimal_commas(
            Measurement(400, 700, "{}nm".format, rows=3).delimited(";")).replace(",", ".", 7)),
    ]
    for name, choice, text in cases:
        yield name, choice, THREE_THREADS_64_BYTES, text.encode()
    grid = [
        ("grid_cgats_5nm", DETECT | 1 | WIDEST,
         Measurement(380, 780, "SPECTRAL_NM{}".format, rows=2, step=5).cgats().replace(
             "NUMBER_OF_FIELDS", "SPECTRAL_BANDS 81\nSPECTRAL_DELTA_NM 5\nNUMBER_OF_FIELDS")),
        ("grid_csv_1nm_shuffled", CSV | 2,
         Measurement(380, 730, str, rows=2, step=1, shuffle_seed=3).delimited()),
        # Names holding more semicolons than the header has commas, fewer
        # of which are left once the finer bands are dropped.
        ("grid_csv_1nm_semicolon_names", CSV | 2,
         semicolon_names(Measurement(380, 730, str, rows=2, step=1)).delimited()),
        ("grid_wavelength_rows_5nm", DETECT | 5,
         WavelengthRows(380, 730, ("1", "2"), step=5).text()),
    ]
    for name, choice, text in grid:
        yield name, choice, THREE_THREADS_64_BYTES | GRID, text.encode()
    # The layouts targets and instruments come with: a reference file
    # (detected, and named with CRLF, END_DATA and text after it) and
    # tab-separated CGATS whose values hold spaces.
    yield "reference_target", DETECT | 1 | WIDEST, THREE_THREADS_64_BYTES, reference_target(rows=3).encode()
    yield ("reference_named_crlf", CGATS | 2 | WIDEST, THREE_THREADS_64_BYTES | MORE_FORMATS,
           reference_target(rows=2, newline="\r\n", end_data=True, trailer="End.\r\n").encode())
    yield "tab_cgats_spaces", DETECT | 1, THREE_THREADS_64_BYTES, tab_cgats(rows=3).encode()
    # Long tables: a patch at a time (detected), a wavelength at a time with
    # CRLF and a kept column (named: LONG = CSV | MORE_FORMATS).
    long_rows = [(p, nm) for p in ("A1", "B 2") for nm in range(400, 701, 10)]
    yield ("long_table_by_patch", DETECT | 1, THREE_THREADS_64_BYTES,
           ("id,wavelength,value\n" + "".join(f"{p},{nm},0.{nm}\n" for p, nm in long_rows)).encode())
    yield ("long_table_by_wavelength_crlf", CSV | 2, THREE_THREADS_64_BYTES | MORE_FORMATS,
           ("sample,note,nm,value\r\n" + "".join(f"{p},x,{nm},{nm / 1000}\r\n"
                                                 for p, nm in sorted(long_rows, key=lambda r: r[1]))).encode())
    # Many chunks on four threads whose check finds a worse patch in each:
    # every merge of a chunk's check replaces the worst patch while workers
    # start checking the next chunks.
    for kind in ("csv", "cgats"):
        yield f"{kind}_lab_worsening", DETECT | 1, FOUR_THREADS_ROW_CHUNKS, worsening(kind, 120).encode()


# Second settings byte: threads 1 + bits 3-4, chunk 16 << bits 0-2 bytes.
THREE_THREADS_64_BYTES = (2 << 3) | 2
FOUR_THREADS_ROW_CHUNKS = (3 << 3) | 0


def semicolon_names(measurement):
    measurement.fields = [name + ";" * 400 if name == "NOTE" else name for name in measurement.fields]
    return measurement


def decimal_commas(text, start=None):
    """`text` with the points of its data lines' numbers as commas (after the header, or `start`)."""
    lines = text.splitlines(keepends=True)
    first = next(i for i, line in enumerate(lines) if line.strip() == start) + 1 if start else 1
    for i in range(first, len(lines)):
        if not lines[i].startswith(("END_DATA", "#")):
            lines[i] = re.sub(r"(?<=\d)\.(?=\d)", ",", lines[i])
    return "".join(lines)


def blank_columns(wavelength_rows, record=False, newline="\n"):
    """A table printed in fixed-width columns, values right-aligned."""
    bands = range(400, 701, 10)
    values = [[f"{0.05 + ((p * 13 + b * 7) % 89) / 100:.4f}" for b in range(len(bands))]
              for p in range(3)]
    if wavelength_rows:
        lines = ["nm  " + "".join(f"{'P' + str(p):>9}" for p in range(3))]
        lines += [f"{nm:<4}" + "".join(f"{values[p][b]:>9}" for p in range(3))
                  for b, nm in enumerate(bands)]
    else:
        note = ' "tarvik-convert 1.0.0: standard 0 to 1"' if record else ""
        lines = ["id     " + "".join(f"{nm:>8}" for nm in bands) + (" TARVIK_CONVERSION" if record else "")]
        lines += [f"{'A' + str(p):<7}" + "".join(f"{v:>8}" for v in values[p]) + note for p in range(3)]
    return newline.join(lines) + newline


def worsening(kind, rows):
    """CIELAB whose L* strays further from the spectrum's on every row, with
    patch names that grow, so that each worst patch's text needs new memory."""
    first, count = 400, 31
    cgats = kind == "cgats"
    spectral = [(f"SPECTRAL_NM{first + 10 * i}" if cgats else str(first + 10 * i)) for i in range(count)]
    names = (["SAMPLE_ID", "LAB_L", "LAB_A", "LAB_B"] if cgats else ["patch", "L*", "a*", "b*"]) + spectral
    sep = " " if cgats else ","
    lines = []
    for r in range(1, rows + 1):
        values = [f"{0.2 + 0.6 * ((r * 7 + i * (r % 5 + 1)) % 97) / 97:.3f}" for i in range(count)]
        c = reference_colorimetry.colour([float(v) for v in values], first, "D50", "2")
        lab = [c["L"] + 0.02 * r, c["a"], c["b"]]
        patch = "P" + "x" * (r % 40) + str(r)
        lines.append(sep.join([patch] + [f"{v:.2f}" for v in lab] + values))
    if not cgats:
        return ",".join(names) + "\n" + "\n".join(lines) + "\n"
    return (f"CGATS.17\nNUMBER_OF_FIELDS {len(names)}\nBEGIN_DATA_FORMAT\n{' '.join(names)}\n"
            f"END_DATA_FORMAT\nNUMBER_OF_SETS {rows}\nBEGIN_DATA\n" + "\n".join(lines) + "\nEND_DATA\n")


def main():
    out = pathlib.Path(__file__).resolve().parent / "convert_corpus"
    out.mkdir(exist_ok=True)
    for old in out.iterdir():
        old.unlink()
    for name, choice, split, content in seeds():
        (out / name).write_bytes(bytes([choice, split]) + content)


if __name__ == "__main__":
    main()
