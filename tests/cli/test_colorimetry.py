"""Colorimetric fields after a conversion: checked against the input spectra
first, then recomputed from the converted ones, and the colour differences
reported. The expected values come from the tests' independent colorimetry
(tests/colorimetry/reference_colorimetry.py), never from the converter."""
import csv
import hashlib
import io
import os
import pathlib
import re
import urllib.parse
import sys
import unittest

from cli_harness import ConverterTest, library_convert, read_cgats, read_delimited, run, wavelength

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "colorimetry"))
import reference_colorimetry as reference  # noqa: E402

def report_facts(path):
    """The facts cell of a CSV report, read by its grammar: key=value, the
    bytes that would end a value or the cell written %XX."""
    with open(path, newline="") as f:
        cell = next(csv.reader(f))[-1]
    keyword, *fields = cell.split(" ")
    assert keyword == "TARVIK_REPORT", cell
    facts = {}
    for field in fields:
        key, value = re.fullmatch(r"([a-z0-9_]+)=((?:[^\x00-\x20\x7f%\",\\]|%[0-9A-F]{2})*)", field).groups()
        facts[key] = urllib.parse.unquote(value)
    return facts


FIRST = {31: 400, 36: 380, 40: 360}
CGATS_NAMES = {"XYZ_X": "X", "XYZ_Y": "Y", "XYZ_Z": "Z", "XYY_X": "x", "XYY_Y": "y",
               "XYY_CAPY": "Yxy", "LAB_L": "L", "LAB_A": "a", "LAB_B": "b", "LAB_C": "C",
               "LAB_H": "h"}
CSV_NAMES = {"X": "X", "Y": "Y", "Z": "Z", "x": "x", "y": "y", "L*": "L", "a*": "a",
             "b*": "b", "C*": "C", "h": "h"}


def table_of(kind, text):
    return read_delimited(text, ",") if kind == "csv" else read_cgats(text)


def spectra(table, bands):
    columns = sorted((wavelength(f), i) for i, f in enumerate(table.fields)
                     if wavelength(f) is not None)
    assert len(columns) == bands, columns
    return [[float(row[i].strip('"')) for _, i in columns] for row in table.rows]


class Recomputed(ConverterTest):
    """The recomputed fields agree with the independent colorimetry of the
    converted spectra, in the file's own number of decimals."""

    CASES = [
        # kind, bands, illuminant, observer, groups, decimals
        ("cgats17", 31, "D50", "2", ("XYZ", "LAB"), 2),
        ("cgats17", 36, "D65", "10", ("XYZ", "XYY", "LAB", "LCH"), 3),
        ("cti3", 40, "A", "2", ("LAB", "LCH"), 2),
        ("cti3", 36, "D50", "2", ("XYZ",), 4),
        ("csv", 40, "D65", "10", ("LAB",), 2),
        ("csv", 31, "A", "2", ("XYZ", "LAB", "LCH"), 3),
    ]

    def test_fields_follow_the_converted_spectra(self):
        for kind, bands, illuminant, observer, groups, decimals in self.CASES:
            with self.subTest(f"{kind} {bands} {illuminant}/{observer} {groups}"):
                self.fresh_dir()
                text = reference.make_file(kind, bands, illuminant, observer, groups, decimals,
                                           state_conditions=kind != "csv")
                path = self.write(f"in.{'csv' if kind == 'csv' else 'txt'}", text)
                out = self.dir / "out"
                extra = [] if kind != "csv" else ["--illuminant", illuminant, "--observer", observer]
                done = run("--from", 1, "--to", 0, "--condition", 1, *extra, path, "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                before, after = table_of(kind, text), table_of(kind, out.read_text())
                converted = library_convert(spectra(before, bands), 1, 0, 1)
                self.assertEqual(spectra(after, bands), converted)
                names = CSV_NAMES if kind == "csv" else CGATS_NAMES
                fields = [(i, names[f]) for i, f in enumerate(before.fields) if f in names]
                self.assertTrue(fields)
                for row, curve in zip(after.rows, converted):
                    want = reference.colour(curve, FIRST[bands], illuminant, observer)
                    for i, quantity in fields:
                        written = row[i]
                        self.assertEqual(len(written.split(".")[1]), decimals, written)
                        tolerance = 360 if quantity == "h" else 1
                        difference = abs(float(written) - want[quantity])
                        if quantity == "h":
                            difference = min(difference, 360 - difference)
                        self.assertLessEqual(difference, 0.5 * 10 ** -decimals + 1e-9 * tolerance,
                                             f"{before.fields[i]}: {written} vs {want[quantity]}")
                    if "L" in [q for _, q in fields]:
                        lab = [float(row[i]) for i, q in fields if q in "Lab" and len(q) == 1]
                        self.assertLessEqual(
                            reference.de2000(lab, (want["L"], want["a"], want["b"])),
                            0.01 + 2 * 10 ** -decimals)

    def test_a_sound_other_method_agrees_and_converts(self):
        # Colorimetry the file's maker computed by 5 nm integration, not by the tables.
        text = reference.make_file("cgats17", 36, "D50", "2", ("LAB",), 2, method="integration",
                                   state_conditions=True)
        path = self.write("in.txt", text)
        done = run("--from", 2, "--to", 1, path, "-o", self.dir / "out")
        self.assertEqual(done.returncode, 0, done.stderr.decode())

    def test_equal_codes_recompute_nothing(self):
        text = reference.make_file("cgats17", 36, "D65", "10", ("LAB",), 2)  # states nothing
        path = self.write("in.txt", text)
        done = run("--from", 2, "--to", 2, path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(read_cgats(done.stdout.decode()).rows, read_cgats(text).rows)


class Refused(ConverterTest):
    """Every refusal: exit 1, one line naming file, row and field, no output,
    input untouched."""

    def refuse(self, text, words, *extra, name="in.txt"):
        path = self.write(name, text)
        done = run("--from", 1, "--to", 2, *extra, path, "-o", self.dir / "out")
        message = done.stderr.decode()
        self.assertEqual(done.returncode, 1, message)
        self.assertEqual(len(message.splitlines()), 1, message)
        self.assertIn(str(path), message)
        for word in words:
            self.assertIn(word, message)
        self.assertEqual(path.read_text(), text)
        self.assertNoStrayFiles(name)
        return message

    def test_values_for_other_conditions_are_refused_until_stated(self):
        text = reference.make_file("cgats17", 36, "D65", "10", ("XYZ", "LAB"), 2)
        message = self.refuse(text, ["does not agree", "data row", "patch", "--illuminant",
                                     "--observer", "--keep-colorimetry"])
        self.assertRegex(message, r"in\.txt:\d+: ")
        done = run("--from", 1, "--to", 2, "--illuminant", "D65", "--observer", "10",
                   self.dir / "in.txt", "-o", self.dir / "out")
        self.assertEqual(done.returncode, 0, done.stderr.decode())

    def test_a_wrong_spectral_scale_is_refused(self):
        text = reference.make_file("cti3", 31, "D50", "2", ("LAB",), 2, spectral_scale=100,
                                   state_conditions=True)
        self.refuse(text, ["does not agree", "--spectral-scale"], "--spectral-scale", "1")

    def test_fields_that_cannot_be_recomputed(self):
        text = reference.make_file("cgats17", 31, "D50", "2", ("LAB",), 2, state_conditions=True,
                                   extra_fields=[("D_VIS", "1.23"), ("STDEV_L", "0.10")])
        self.refuse(text, ["D_VIS", "STDEV_L", "--keep-colorimetry"])
        path = self.dir / "in.txt"
        done = run("--from", 1, "--to", 2, "--keep-colorimetry", path, "-o", self.dir / "kept")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertIn("warning", done.stderr.decode())
        self.assertIn("D_VIS", done.stderr.decode())
        before, after = read_cgats(path.read_text()), read_cgats((self.dir / "kept").read_text())
        for name in ["LAB_L", "LAB_A", "LAB_B", "D_VIS", "STDEV_L"]:
            self.assertEqual(after.column(name), before.column(name), name)
        self.assertIn(" colorimetry=kept", after.records[0])

    def test_a_colorimetric_value_that_is_no_number(self):
        text = reference.make_file("cgats17", 31, "D50", "2", ("LAB",), 2, state_conditions=True)
        table = read_cgats(text)
        broken = text.replace(" " + table.rows[2][table.fields.index("LAB_A")] + " ", " n/a ", 1)
        self.assertNotEqual(broken, text)
        self.refuse(broken, ["data row 3", "LAB_A", "n/a"])


    def test_the_first_fault_in_file_order_is_named(self):
        # A colorimetric value (row 3) before a spectral one (row 6): the check
        # of row 3 must not be overtaken by the reading of row 6.
        text = reference.make_file("cgats17", 31, "D50", "2", ("LAB",), 2, state_conditions=True)
        table = read_cgats(text)
        lines = text.split("\n")
        first_row = lines.index("BEGIN_DATA") + 1
        lines[first_row + 2] = lines[first_row + 2].replace(
            " " + table.rows[2][table.fields.index("LAB_A")] + " ", " n/a ", 1)
        lines[first_row + 5] = lines[first_row + 5].replace(" 0.", " x.", 1)
        for threads in (1, 8):
            with self.subTest(threads=threads):
                self.fresh_dir()
                self.refuse("\n".join(lines), ["data row 3", "LAB_A"], "--threads", threads)


def flat_patch_file(lab, decimals=0, level=0.005):
    """One patch of a flat curve (0.5 % by default: L* 4.52, a* = b* = 0 under
    D50/2) over 380-730 nm, its CIELAB stated as `lab` to `decimals`."""
    fields = [f"SPECTRAL_NM{380 + 10 * i}" for i in range(36)] + ["LAB_L", "LAB_A", "LAB_B"]
    values = [f"{level:.5f}"] * 36 + [f"{v:.{decimals}f}" for v in lab]
    return "\n".join([
        "CGATS.17", 'MEASUREMENT_SOURCE "Illumination=D50 ObserverAngle=2"',
        f"NUMBER_OF_FIELDS {len(fields) + 1}", "BEGIN_DATA_FORMAT", "SAMPLE_ID " + " ".join(fields),
        "END_DATA_FORMAT", "NUMBER_OF_SETS 1", "BEGIN_DATA", "1 " + " ".join(values), "END_DATA", ""])


class RoundingAllowance(ConverterTest):
    """A file's own rounding is allowed for at its colour and no more: a dark
    neutral written as whole numbers may be half a unit off, not 5.5."""

    def test_whole_number_cielab_of_a_dark_patch(self):
        for stated_l, accepted in ((5, True), (8, False), (10, False)):
            with self.subTest(stated_l=stated_l):
                self.fresh_dir()
                path = self.write("in.txt", flat_patch_file((stated_l, 0, 0)))
                done = run("--from", 1, "--to", 2, path, "-o", self.dir / "out")
                message = done.stderr.decode()
                self.assertEqual(done.returncode, 0 if accepted else 1, message)
                if not accepted:
                    self.assertIn("LAB_L is " + str(stated_l), message)


class Report(ConverterTest):
    def test_report_rows_and_summary_match_the_reference(self):
        text = reference.make_file("cgats17", 36, "D50", "2", ("LAB",), 2, state_conditions=True)
        path = self.write("in.txt", text)
        report = self.dir / "report.csv"
        outputs = []
        for threads in (1, 8):
            done = run("--from", 1, "--to", 2, "--threads", threads, path, "-o",
                       self.dir / "out", "--report", report)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            outputs.append((report.read_text(), (self.dir / "out").read_text()))
        self.assertEqual(outputs[0], outputs[1], "threads changed the report or the output")
        summary = done.stderr.decode()
        self.assertRegex(summary, r"DE2000 original vs converted spectra \(D50/2\): mean [0-9.]+, "
                                  r"95th percentile [0-9.]+, max [0-9.]+ over 26 patches")
        rows = list(csv.DictReader(io.StringIO(outputs[0][0])))
        table = read_cgats(text)
        self.assertEqual([r["patch"] for r in rows], table.column("SAMPLE_ID"))
        curves = spectra(table, 36)
        for row, before, after in zip(rows, curves, library_convert(curves, 1, 2, 0)):
            a = reference.colour(before, 380, "D50", "2")
            b = reference.colour(after, 380, "D50", "2")
            want = reference.de2000((a["L"], a["a"], a["b"]), (b["L"], b["a"], b["b"]))
            self.assertAlmostEqual(float(row["DE2000"]), want, delta=0.002)
        worst = max(float(r["DE2000"]) for r in rows)
        self.assertIn(f"max {worst:.2f}", summary)

    def test_kept_colorimetry_reports_percent_spectra_on_their_own_scale(self):
        # Nothing states the scale and --keep-colorimetry checks nothing, so
        # the report must still read the spectra as percent.
        text = reference.make_file("cgats17", 36, "D50", "2", ("LAB",), 2, spectral_scale=100)
        path = self.write("in.txt", text)
        reports = []
        for keep in ((), ("--keep-colorimetry",)):
            report = self.dir / f"report{len(keep)}.csv"
            done = run("--from", 1, "--to", 2, *keep, path, "-o", self.dir / f"out{len(keep)}",
                       "--report", report)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            reports.append(report.read_text().split("\n", 1)[1])  # the rows: the facts name each output
        self.assertEqual(reports[0], reports[1])

    def test_from_standard_input_and_without_colorimetric_fields(self):
        text = reference.make_file("csv", 31, "D50", "2", (), 2)
        done = run("--from", 0, "--to", 1, "-", "--report", self.dir / "r.csv",
                   stdin=text.encode())
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        rows = (self.dir / "r.csv").read_text().splitlines()
        self.assertTrue(rows[0].startswith("patch,data_row,DE76,DE2000,"), rows[0])
        self.assertEqual(len(rows), 27)
        self.assertIn(b"over 26 patches", done.stderr)
        facts = report_facts(self.dir / "r.csv")
        self.assertEqual(facts["input"], "standard input")
        self.assertEqual(facts["input_sha256"], hashlib.sha256(text.encode()).hexdigest())
        self.assertEqual(facts["output_sha256"], hashlib.sha256(done.stdout).hexdigest())

    def test_the_csv_report_carries_the_run_facts(self):
        # A name with a blank, a comma and a percent sign (Windows allows no
        # quote in a name), each written %XX in the cell.
        text = reference.make_file("csv", 31, "D50", "2", (), 3)
        path = self.write("in a,b 100%.csv", text)
        out, report = self.dir / "out.csv", self.dir / "r.csv"
        env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
        made = []
        for _ in range(2):
            done = run("--from", 0, "--to", 1, path, "-o", out, "--report", report, env=env)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            made.append(report.read_bytes())
        self.assertEqual(made[0], made[1])  # reproducible under SOURCE_DATE_EPOCH
        self.assertIn("in%20a%2Cb%20100%25.csv ", report.read_text().splitlines()[0])
        facts = report_facts(report)
        self.assertEqual(facts, {
            "input": str(path), "input_sha256": hashlib.sha256(path.read_bytes()).hexdigest(),
            "output": str(out), "output_sha256": hashlib.sha256(out.read_bytes()).hexdigest(),
            "written": "2023-11-14T22:13:20Z", "tool": facts["tool"], "from": "0", "to": "1",
            "condition": "0", "viewing": "D50/2"})
        self.assertTrue(facts["tool"].startswith("tarvik-convert/"))
        # Every existing reader sees the same table: csv.DictReader's columns
        # plus the facts' one, empty on every row.
        with report.open(newline="") as f:
            table = list(csv.DictReader(f))
        self.assertEqual(len(table), len(report.read_text().splitlines()) - 1)
        self.assertTrue(all(len(row) == 5 and list(row.values())[4] is None for row in table))
        self.assertEqual(list(table[0])[:4], ["patch", "data_row", "DE76", "DE2000"])
        try:
            import pandas
        except ImportError:
            return
        frame = pandas.read_csv(report)
        self.assertEqual(list(frame.columns[:4]), ["patch", "data_row", "DE76", "DE2000"])
        self.assertEqual(len(frame.columns), 5)
        self.assertTrue(frame[frame.columns[4]].isna().all())
        self.assertEqual(len(frame), len(table))

    def test_plot_shows_the_patch_difference(self):
        text = reference.make_file("cgats17", 36, "D50", "2", ("LAB",), 2, state_conditions=True)
        path = self.write("in.txt", text)
        done = run("--from", 1, "--to", 2, path, "-o", self.dir / "out", "--plot",
                   self.dir / "p.svg", "--patch", "2")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertRegex((self.dir / "p.svg").read_text(), "\u0394E2000 [0-9]+\\.[0-9]{2}")


if __name__ == "__main__":
    unittest.main()
