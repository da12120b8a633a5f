#!/usr/bin/env python3
"""Writes the seed corpus of the converter fuzzer into fuzz/convert_corpus/.

Each seed is two settings bytes (conversion, format, range, patch; threads
and chunk size; see convert_fuzzer.cpp) followed by a measurement file: the
shipped examples, the kinds of file the converter's tests make, and files
with colorimetry from the tests' reference.
"""
import pathlib
import sys

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests" / "cli"))
import os  # noqa: E402

os.environ.setdefault("TARVIK_CONVERT", "")
os.environ.setdefault("TARVIK_REFERENCE", "")
os.environ.setdefault("TARVIK_EXAMPLES", str(root / "examples"))
from fixtures import Measurement  # noqa: E402

sys.path.insert(0, str(root / "tests" / "colorimetry"))
import reference_colorimetry  # noqa: E402

DETECT, CGATS, CSV, TSV = 0, 8, 16, 24
WIDEST, PATCH = 0x20, 0x40


def seeds():
    for path in sorted((root / "examples").glob("measurements_*")):
        extra = WIDEST if "780" in path.name else 0
        yield path.name, 1 | extra, path.read_bytes()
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
    for name, choice, text in cases:
        yield name, choice, text.encode()


def main():
    out = pathlib.Path(__file__).resolve().parent / "convert_corpus"
    out.mkdir(exist_ok=True)
    for old in out.iterdir():
        old.unlink()
    for name, choice, content in seeds():
        # Second byte: three threads on 64-byte chunks.
        (out / name).write_bytes(bytes([choice, (2 << 3) | 2]) + content)


if __name__ == "__main__":
    main()
