"""tarvik-compare, run as a user runs it: patches paired by each kind of
name and by data row, the refusals, and the differences against direct
library calls and the tests' independent colorimetry
(tests/colorimetry/reference_colorimetry.py), never against numbers the
comparison computed."""
import csv
import io
import json
import math
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

from cli_harness import EXAMPLES, TOOL, library_convert, read_cgats, wavelength

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "colorimetry"))
import reference_colorimetry as reference  # noqa: E402

COMPARE = os.environ["TARVIK_COMPARE"]
EXAMPLE_FILES = ["measurements_380_730.cgats", "measurements_380_780.cgats",
                 "measurements_400_700.csv", "measurements_360_750.tsv"]


def compare(*arguments):
    return subprocess.run([COMPARE, *map(str, arguments)], capture_output=True, timeout=120)


def cgats(rows, first=380, id_field="SAMPLE_ID", extra=""):
    """A CGATS file of (name, curve) rows on the 10 nm grid from `first`."""
    count = len(rows[0][1])
    fields = ([id_field] if id_field else []) + [f"SPECTRAL_NM{first + 10 * i}" for i in range(count)]
    lines = ["CGATS.17", extra, f"NUMBER_OF_FIELDS\t{len(fields)}", "BEGIN_DATA_FORMAT",
             "\t".join(fields), "END_DATA_FORMAT", f"NUMBER_OF_SETS\t{len(rows)}", "BEGIN_DATA"]
    for name, curve in rows:
        lines.append("\t".join(([name] if id_field else []) + [repr(v) for v in curve]))
    lines.append("END_DATA")
    return "\n".join(line for line in lines if line) + "\n"


def example_rows():
    table = read_cgats((EXAMPLES / "measurements_380_730.cgats").read_text())
    columns = sorted((wavelength(f), i) for i, f in enumerate(table.fields) if wavelength(f))
    return [(row[0], [float(row[i]) for _, i in columns]) for row in table.rows]


class CompareTest(unittest.TestCase):
    def setUp(self):
        self.directory = pathlib.Path(tempfile.mkdtemp())

    def tearDown(self):
        for path in self.directory.iterdir():
            path.unlink()
        self.directory.rmdir()

    def write(self, name, text):
        path = self.directory / name
        path.write_text(text)
        return path

    def report(self, *arguments, status=0):
        path = self.directory / "report.csv"
        done = compare(*arguments, "--report", path)
        if status is None:
            self.assertIn(done.returncode, (0, 1), done.stderr.decode())
        else:
            self.assertEqual(done.returncode, status, done.stderr.decode())
        return list(csv.DictReader(io.StringIO(path.read_text()))), done.stderr.decode()

    def refused(self, *arguments):
        done = compare(*arguments)
        self.assertEqual(done.returncode, 2, done.stderr.decode())
        self.assertFalse((self.directory / "report.csv").exists())
        return done.stderr.decode()


class SameFiles(CompareTest):
    def test_a_file_against_itself_is_zero_everywhere(self):
        for name in EXAMPLE_FILES:
            with self.subTest(name):
                rows, summary = self.report(EXAMPLES / name, EXAMPLES / name)
                self.assertEqual(len(rows), 6)
                for row in rows:
                    for key in ("DE76", "DE2000", "spectral_rms", "spectral_max"):
                        self.assertEqual(float(row[key]), 0, row)
                self.assertIn("mean 0.00, median 0.00, 95th percentile 0.00, max 0.00 over 6 patches; 0 above 1",
                              summary)

    def test_a_file_against_its_own_conversion_matches_the_converters_report(self):
        for name in EXAMPLE_FILES:
            with self.subTest(name):
                source = EXAMPLES / name
                converted = self.directory / ("converted" + source.suffix)
                own = self.directory / "own.csv"
                extra = ["--range", "widest"] if "380_780" in name else []
                done = subprocess.run([TOOL, "--from", "0", "--to", "2", "--condition", "1", *extra,
                                       "--decimals", "shortest", "--report", own, source, "-o", converted],
                                      capture_output=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                expected = list(csv.DictReader(io.StringIO(own.read_text())))
                rows, _ = self.report(source, source, "--convert", "B", "--from", "0", "--to", "2",
                                      "--condition", "1", status=None)
                if "380_780" in name:
                    continue  # the comparison covers 380-730 nm too, but the report only converted bands
                self.assertEqual([(r["patch"], r["DE76_converted"], r["DE2000_converted"]) for r in rows],
                                 [(r["patch"], r["DE76"], r["DE2000"]) for r in expected])
                # The converted file, compared as it stands, says the same.
                plain, _ = self.report(source, converted, status=None)
                self.assertEqual([r["DE2000"] for r in plain], [r["DE2000_converted"] for r in rows])

    def test_the_exit_status_follows_the_tolerance(self):
        rows = example_rows()
        moved = [(n, [v * 1.02 for v in c]) for n, c in rows]
        a, b = self.write("a.cgats", cgats(rows)), self.write("b.cgats", cgats(moved))
        worst = max(float(r["DE2000"]) for r in self.report(a, b, "--tolerance", "100")[0])
        self.assertGreater(worst, 0.1)
        self.assertEqual(compare(a, b, "--tolerance", worst + 0.01).returncode, 0)
        self.assertEqual(compare(a, b, "--tolerance", worst - 0.01).returncode, 1)


class Differences(CompareTest):
    """Before and after, against direct library calls and the independent colorimetry."""

    def test_before_and_after_conversion(self):
        rows = example_rows()
        curves = [c for _, c in rows]
        target = library_convert(curves, 0, 1, 0)
        a = self.write("a.cgats", cgats(rows))
        b = self.write("b.cgats", cgats([(n, t) for (n, _), t in zip(rows, target)]))
        report, summary = self.report(a, b, "--convert", "A", "--from", "0", "--to", "1")
        for row, curve, converted in zip(report, curves, target):
            la = reference.colour(curve, 380, "D50", "2")
            lb = reference.colour(converted, 380, "D50", "2")
            de2000 = reference.de2000([la["L"], la["a"], la["b"]], [lb["L"], lb["a"], lb["b"]])
            de76 = math.dist([la["L"], la["a"], la["b"]], [lb["L"], lb["a"], lb["b"]])
            self.assertAlmostEqual(float(row["DE2000"]), de2000, delta=2e-4)
            self.assertAlmostEqual(float(row["DE76"]), de76, delta=2e-4)
            d = [x - y for x, y in zip(curve, converted)]
            self.assertAlmostEqual(float(row["spectral_rms"]), math.sqrt(sum(v * v for v in d) / len(d)),
                                   delta=6e-7)
            self.assertAlmostEqual(float(row["spectral_max"]), max(map(abs, d)), delta=6e-7)
            # Converted in memory through the library, A is B bit for bit.
            for key in ("DE76_converted", "DE2000_converted", "spectral_rms_converted", "spectral_max_converted"):
                self.assertEqual(float(row[key]), 0, row)
        self.assertIn("after converting", summary)

    def test_the_bands_both_share_and_files_on_the_percent_scale(self):
        rows = example_rows()
        wide = [(n, [c[0]] * 2 + c) for n, c in rows]  # 360-730 nm
        percent = [(n, [v * 100 for v in c[4:35]]) for n, c in wide]  # 400-700 nm in percent
        a = self.write("a.cgats", cgats(wide, first=360))
        b = self.write("b.cgats", cgats(percent, first=400))
        report, summary = self.report(a, b)
        self.assertIn("400-700 nm", summary)
        for row in report:
            self.assertLess(float(row["DE2000"]), 1e-3, row)
            self.assertLess(float(row["spectral_max"]), 1e-6, row)

    def test_the_illuminant_and_observer(self):
        rows = example_rows()
        moved = [(n, [v * (1 + 0.001 * i) for i, v in enumerate(c)]) for n, c in rows]
        stated = 'MEASUREMENT_SOURCE\t"Illumination=D65 ObserverAngle=10"'
        a, b = self.write("a.cgats", cgats(rows, extra=stated)), self.write("b.cgats", cgats(moved))
        for options, illuminant, observer in [([], "D65", "10"), (["--illuminant", "A"], "A", "10"),
                                              (["--illuminant", "F11", "--observer", "2"], "F11", "2")]:
            with self.subTest(options):
                report, summary = self.report(a, b, *options, "--tolerance", "100")
                self.assertIn(f"({illuminant}/{observer}, 380-730 nm)", summary)
                for row, (_, curve), (_, other) in zip(report, rows, moved):
                    la = reference.colour(curve, 380, illuminant, observer)
                    lb = reference.colour(other, 380, illuminant, observer)
                    self.assertAlmostEqual(float(row["DE2000"]), reference.de2000(
                        [la["L"], la["a"], la["b"]], [lb["L"], lb["a"], lb["b"]]), delta=2e-4)


class Matching(CompareTest):
    def shuffled(self, text_rows):
        return text_rows[2:] + text_rows[:2]

    def test_each_kind_of_identifier(self):
        rows = example_rows()
        csv_text = lambda rs, id_name: "\n".join(  # noqa: E731
            [f"{id_name},Name," + ",".join(f"{380 + 10 * i}nm" for i in range(36))]
            + [f"{n},x," + ",".join(map(repr, c)) for n, c in rs]) + "\n"
        rows_text = lambda rs: "\n".join(  # noqa: E731
            ["nm," + ",".join(n for n, _ in rs)]
            + [f"{380 + 10 * i}," + ",".join(repr(c[i]) for _, c in rs) for i in range(36)]) + "\n"
        cases = {
            "SAMPLE_ID": lambda rs: cgats(rs),
            "SAMPLE_NAME": lambda rs: cgats(rs, id_field="SAMPLE_NAME"),
            "id column": lambda rs: csv_text(rs, "id"),
            "wavelength-row header": rows_text,
        }
        for kind, make in cases.items():
            with self.subTest(kind):
                suffix = ".cgats" if "SAMPLE" in kind else ".csv"
                a = self.write("a" + suffix, make(rows))
                b = self.write("b" + suffix, make(self.shuffled(rows)))
                report, _ = self.report(a, b)
                self.assertEqual([r["patch"] for r in report], [n for n, _ in rows])
                self.assertEqual([int(r["data_row_b"]) for r in report], [5, 6, 1, 2, 3, 4])
                self.assertTrue(all(float(r["DE2000"]) == 0 for r in report))
                by_row, _ = self.report(a, b, "--match", "row", status=1)
                self.assertGreater(max(float(r["DE2000"]) for r in by_row), 1)

    def test_patches_in_one_file_only(self):
        rows = example_rows()
        a = self.write("a.cgats", cgats(rows))
        b = self.write("b.cgats", cgats(rows[1:] + [("Z9", rows[0][1])]))
        message = self.refused(a, b)
        self.assertIn("1 patch only in " + str(a) + ": A1", message)
        self.assertIn("1 patch only in " + str(b) + ": Z9", message)
        report, summary = self.report(a, b, "--match", "common")
        self.assertEqual([r["patch"] for r in report], [n for n, _ in rows[1:]])
        self.assertIn("warning: 1 patch only in", summary)

    def test_refusals(self):
        rows = example_rows()
        a = self.write("a.cgats", cgats(rows))
        cases = [
            ("twice", cgats(rows + [rows[0]]), [], "1 patch name appears more than once"),
            ("rows", cgats(rows[:5]), ["--match", "row"], "holds 6 data rows and"),
            ("unnamed", cgats(rows, id_field=None), [], "names no patches"),
            ("no shared bands", cgats([(n, c[:31]) for n, c in rows], first=740).replace(
                "SPECTRAL_NM", "nm"), [], "the supported ranges are"),
            ("not a number", cgats(rows).replace(repr(rows[2][1][4]), "nan", 1), [], "patch A3"),
            ("five nm", cgats([(n, [v for v in c for _ in (0, 1)][:-1]) for n, c in rows]).replace(
                "SPECTRAL_NM", "X"), [], ""),
            ("no from", cgats(rows), ["--convert", "B", "--to", "1"], "--from is needed"),
            ("unknown standard", cgats(rows), ["--convert", "B", "--from", "0", "--to", "7"], "7"),
            ("from without convert", cgats(rows), ["--from", "1"], "only with --convert"),
            ("bad match", cgats(rows), ["--match", "near"], "--match takes id, common or row"),
            ("text report", cgats(rows), ["--report", "r.txt"], "FILE.csv or FILE.html"),
        ]
        for name, text, options, words in cases:
            with self.subTest(name):
                b = self.write("b.cgats", text)
                self.assertIn(words, self.refused(a, b, *options))

    def test_the_report_never_replaces_a_file_compared(self):
        a = self.write("a.cgats", cgats(example_rows()))
        before = a.read_bytes()
        link = self.directory / "link.cgats"
        link.symlink_to(a)
        for report in (a, link):
            with self.subTest(report.name):
                done = compare(a, a, "--report", report)
                self.assertEqual(done.returncode, 2, done.stderr.decode())
                self.assertIn("would replace", done.stderr.decode())
                self.assertEqual(a.read_bytes(), before)
        self.assertIn("standard input", self.refused("-", "-"))

    def test_finer_grids_with_grid_10(self):
        rows = example_rows()
        fine = []
        for n, c in rows:
            curve = []
            for i, v in enumerate(c):
                curve.append(v)
                if i + 1 < len(c):
                    curve.append((v + c[i + 1]) / 2)
            fine.append((n, curve))
        fields = ["SAMPLE_ID"] + [f"SPECTRAL_NM{380 + 5 * i}" for i in range(len(fine[0][1]))]
        text = cgats(fine).replace("\t".join(f"SPECTRAL_NM{380 + 10 * i}" for i in range(len(fine[0][1]))),
                                   "\t".join(fields[1:]))
        a = self.write("a.cgats", cgats(rows))
        b = self.write("b.cgats", text)
        self.assertIn("--grid 10", self.refused(a, b))
        report, summary = self.report(a, b, "--grid", "10")
        self.assertTrue(all(float(r["DE2000"]) == 0 for r in report))
        self.assertIn("dropped", summary)


class BindingsCases(CompareTest):
    """The case table the bindings' compare_files and compareFiles are checked
    against this program with: each case holds up here, as a user runs it."""

    def test_each_case_pairs_every_patch_and_its_exit_status_follows_the_report(self):
        cases = json.loads((EXAMPLES.parent / "bindings" / "compare_cases.json").read_text())
        offered = set(re.findall(r"^  (--[a-z-]+)", compare("--help").stdout.decode(), re.M))
        for name_a, name_b, options in cases["cases"]:
            with self.subTest(name_a=name_a, name_b=name_b, options=options):
                paths = []
                for name in (name_a, name_b):
                    text = cases["texts"].get(name)
                    paths.append(self.write(pathlib.Path(name).name, text) if text is not None else EXAMPLES / name)
                arguments = []
                for option, value in options.items():
                    flag = "--" + re.sub("[A-Z]", lambda m: "-" + m[0].lower(), option)
                    self.assertIn(flag, offered)
                    arguments += [flag, value]
                report, summary = self.report(*paths, *arguments, status=None)
                done = compare(*paths, *arguments)
                self.assertEqual(done.stderr.decode(), summary)
                column = "DE2000_converted" if "convert" in options else "DE2000"
                above = [r["patch"] for r in report if float(r[column]) > float(options.get("tolerance", 1))]
                self.assertEqual(done.returncode, 1 if above else 0, summary)
                self.assertIn(f"over {len(report)} patches; {len(above)} above", summary)
                # Every data row of B paired but those the summary lists as B's alone.
                self.assertEqual(len({r["data_row_b"] for r in report}), len(report))


if __name__ == "__main__":
    unittest.main()
