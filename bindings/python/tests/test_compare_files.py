"""compare_files() against tarvik-compare: the same core, so the same CSV
report byte for byte, and the statistics the report's rows give."""

import importlib.util
import os
import pathlib
import statistics
import subprocess
import tempfile
import unittest

from tarvik_standard import FileError, compare_files

from .support import SOURCE_DIR, needs_files

EXAMPLES = pathlib.Path(SOURCE_DIR) / "examples"
A = EXAMPLES / "compare" / "instrument_a.cgats"
B = EXAMPLES / "compare" / "instrument_b.cgats"
PROGRAM = os.environ.get("TARVIK_COMPARE")
needs_xarray = unittest.skipIf(importlib.util.find_spec("xarray") is None,
                               "xarray is not installed for this interpreter")


@needs_files
@needs_xarray
class CompareFiles(unittest.TestCase):
    CASES = [
        ({}, []),
        ({"convert": "A", "from_standard": 0, "to_standard": 1}, ["--convert", "A", "--from", "0", "--to", "1"]),
        ({"convert": "B", "from_standard": 1, "to_standard": 0, "illuminant": "D65", "observer": "10",
          "tolerance": 0.5}, ["--convert", "B", "--from", "1", "--to", "0", "--illuminant", "D65",
                              "--observer", "10", "--tolerance", "0.5"]),
        ({"match": "row"}, ["--match", "row"]),
    ]

    @unittest.skipUnless(PROGRAM and os.path.isfile(PROGRAM), "TARVIK_COMPARE names no tarvik-compare")
    def test_the_report_is_the_programs_byte_for_byte(self):
        for keywords, options in self.CASES:
            with self.subTest(options), tempfile.TemporaryDirectory() as scratch:
                report = pathlib.Path(scratch) / "r.csv"
                done = subprocess.run([PROGRAM, A, B, *options, "--report", report], capture_output=True)
                self.assertIn(done.returncode, (0, 1), done.stderr)
                result = compare_files(A, B, **keywords)
                self.assertEqual(result.attrs["report_csv"].encode(), report.read_bytes())
                self.assertEqual(result.attrs["summary"].encode(), done.stderr)
                self.assertEqual(result.attrs["agrees"], int(done.returncode == 0))

    def test_the_dataset(self):
        result = compare_files(A, B, convert="A", from_standard=0, to_standard=1)
        self.assertEqual(list(result["patch"].values), ["A1", "A2", "A3", "A4", "A5", "A6"])
        self.assertEqual(list(result["row_b"].values), [4, 5, 6, 1, 2, 3])
        for suffix in ("", "_converted"):
            values = sorted(result["DE2000" + suffix].values)
            self.assertEqual(result.attrs["max" + suffix], values[-1])
            self.assertAlmostEqual(result.attrs["mean" + suffix], statistics.fmean(values))
            self.assertEqual(result.attrs["median" + suffix], values[2])  # nearest rank of six
        self.assertLess(result.attrs["mean_converted"], result.attrs["mean"])
        self.assertEqual(result.attrs["bands"], "380-730")
        # The same files as bytes and as file objects.
        with open(A, "rb") as a:
            again = compare_files(a, B.read_bytes(), convert="A", from_standard=0, to_standard=1)
        self.assertEqual(list(again["DE2000_converted"].values), list(result["DE2000_converted"].values))
        same = compare_files(A, A)
        self.assertEqual(set(same["DE2000"].values), {0.0})

    def test_refusals(self):
        with self.assertRaisesRegex(FileError, "only in"):
            compare_files(A, EXAMPLES / "measurements_400_700.csv")
        with self.assertRaisesRegex(ValueError, "match must be"):
            compare_files(A, B, match="near")
        with self.assertRaisesRegex(ValueError, "convert needs to_standard"):
            compare_files(A, B, convert="A")
        with self.assertRaisesRegex(FileError, "from_standard= is needed"):
            compare_files(A, B, convert="B", to_standard=0)


if __name__ == "__main__":
    unittest.main()
