"""compare_files() against tarvik-compare: the same core, so the same CSV
report byte for byte, and the statistics the report's rows give."""

import importlib.util
import json
import os
import re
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


def program_arguments(options):
    """The case table's options (the bindings' camelCase names) as tarvik-compare takes them."""
    return [argument for name, value in options.items()
            for argument in ("--" + re.sub("[A-Z]", lambda m: "-" + m[0].lower(), name), str(value))]


def keywords(options):
    """The same as compare_files' keywords: snake case, the codes as from_standard and to_standard."""
    renamed = {"from": "from_standard", "to": "to_standard"}
    return {renamed.get(name, re.sub("[A-Z]", lambda m: "_" + m[0].lower(), name)): value
            for name, value in options.items()}


@needs_files
@needs_xarray
class CompareFiles(unittest.TestCase):
    @unittest.skipUnless(PROGRAM and os.path.isfile(PROGRAM), "TARVIK_COMPARE names no tarvik-compare")
    def test_the_report_is_the_programs_byte_for_byte(self):
        # The table JavaScript's compareFiles is checked with too.
        cases = json.loads((pathlib.Path(SOURCE_DIR) / "bindings" / "compare_cases.json").read_text())
        self.assertGreaterEqual(len(cases["cases"]), 8)
        for name_a, name_b, options in cases["cases"]:
            with self.subTest(name_a=name_a, name_b=name_b, options=options), \
                    tempfile.TemporaryDirectory() as scratch:
                paths = []
                for name in (name_a, name_b):
                    path = pathlib.Path(scratch) / pathlib.Path(name).name
                    text = cases["texts"].get(name)
                    path.write_bytes(text.encode("latin-1") if text is not None else (EXAMPLES / name).read_bytes())
                    paths.append(path)
                done = subprocess.run([PROGRAM, *program_arguments(options), "--report", "r.csv",
                                       paths[0].name, paths[1].name], capture_output=True, cwd=scratch)
                self.assertIn(done.returncode, (0, 1), done.stderr)
                result = compare_files(paths[0].read_bytes(), paths[1].read_bytes(), name_a=paths[0].name,
                                       name_b=paths[1].name,
                                       **keywords(options))
                self.assertEqual(result.attrs["report_csv"].encode(),
                                 (pathlib.Path(scratch) / "r.csv").read_bytes())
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
        # Never the default in their place.
        with self.assertRaisesRegex(ValueError, "illuminant takes A, C, D50"):
            compare_files(A, B, illuminant="D5")
        with self.assertRaisesRegex(ValueError, "observer takes 2 or 10, not '7'"):
            compare_files(A, B, observer=7)
        with self.assertRaisesRegex(FileError, "from_standard= is needed"):
            compare_files(A, B, convert="B", to_standard=0)


if __name__ == "__main__":
    unittest.main()
