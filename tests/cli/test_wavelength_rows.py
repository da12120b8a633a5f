"""CSV and TSV with a wavelength a row and a patch a column: guessed from the
content, converted bit for bit as direct library calls, written back in the
same layout with the conversion in a last row, and read back again."""
import csv
import io
import unittest

from cli_harness import ConverterTest, bits, library_convert, run
from fixtures import Measurement, WavelengthRows

RECORD = "TARVIK_CONVERSION"


def read_rows(text, delimiter):
    return list(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter))


class Converts(ConverterTest):
    CASES = [
        # name, fixture, delimiter, newline, final newline, extra options, conversion
        ("csv 380-730", WavelengthRows(380, 730), ",", "\n", True, [], (1, 2, 0)),
        ("tsv 400-700 crlf, no last line break", WavelengthRows(400, 700, ("A1", "B 2", 'C"3')),
         "\t", "\r\n", False, [], (0, 1, 1)),
        ("csv 360-750, empty wavelength header", WavelengthRows(360, 750, head=""), ",", "\n",
         True, [], (2, 0, 0)),
        ("csv 380-780 nm header, --range widest", WavelengthRows(380, 780, head="nm"), ",", "\n",
         True, ["--range", "widest"], (1, 0, 1)),
        ("semicolons, Wavelength (nm)", WavelengthRows(380, 730, head="Wavelength (nm)"), ";",
         "\n", True, [], (2, 1, 0)),
        ("tsv lambda, 24 patches", WavelengthRows(380, 730, [str(p) for p in range(1, 25)],
                                                  head="lambda"), "\t", "\n", True, [], (1, 2, 1)),
        ("csv 5 nm 380-780, --grid 10", WavelengthRows(380, 780, step=5), ",", "\n", True,
         ["--grid", 10, "--range", "widest"], (1, 2, 0)),
        ("tsv 1 nm 380-730, --grid 10", WavelengthRows(380, 730, step=1, patches=("x", "y")),
         "\t", "\r\n", False, ["--grid", 10], (0, 2, 0)),
    ]

    def test_converts_each_patch_bit_for_bit(self):
        for name, fixture, delimiter, newline, final, extra, conversion in self.CASES:
            with self.subTest(name):
                self.fresh_dir()
                path = self.write("in.txt", fixture.text(delimiter, newline, final))
                out = self.dir / "out.txt"
                done = run("--from", conversion[0], "--to", conversion[1], "--condition",
                           conversion[2], *extra, path, "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.check(fixture, out.read_bytes().decode(), delimiter, newline, conversion,
                           "--range" in extra)

    def check(self, fixture, output, delimiter, newline, conversion, widest):
        rows = read_rows(output, delimiter)
        # The record once, in the header's last cell; no row has a cell below it.
        self.assertEqual(rows[0][:-1], [fixture.head] + fixture.patches)
        self.assertTrue(rows[0][-1].startswith(RECORD + " tarvik-convert/"), rows[0][-1])
        self.assertIn("from={} to={} condition={}".format(*conversion), rows[0][-1])
        self.assertTrue(all(len(row) == len(rows[0]) - 1 for row in rows[1:]))
        self.assertTrue(output.endswith(newline) or not output.endswith("\n"))
        self.assertNotIn("\r\n" if newline == "\n" else "\n\n", output)
        kept = [nm for nm in fixture.bands if nm % 10 == 0]
        self.assertEqual([int(row[0]) for row in rows[1:]], kept)
        first, last = kept[0], kept[-1]
        if widest:
            first, last = [r for r in ((400, 700), (380, 730), (360, 750))
                           if r[0] >= first and r[1] <= last][-1]
        converted = [nm for nm in kept if first <= nm <= last]
        expected = library_convert(fixture.curves(converted), *conversion)
        for p, patch in enumerate(fixture.patches):
            for r, nm in enumerate(kept):
                now = rows[1 + r][1 + p]
                was = fixture.values[fixture.bands.index(nm)][p]
                if nm not in converted:
                    self.assertEqual(now, was, f"{patch} at {nm} nm")
                    continue
                want = expected[p][converted.index(nm)]
                self.assertEqual(bits(float(now)), bits(want), f"{patch} at {nm} nm")


    def test_values_with_blanks_convert(self):
        # Blanks, a tab among them, may pad a value; the value replaces them.
        fixture = WavelengthRows(400, 700, ("a", "b"))
        padded = [[f"{v}\t" if p == 0 else f" {v} " for p, v in enumerate(row)]
                  for row in fixture.values]
        text = "wavelength,a,b\n" + "".join(
            f"{nm}," + ",".join(row) + "\n" for nm, row in zip(fixture.bands, padded))
        done = run("--from", 1, "--to", 2, self.write("in.csv", text))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        rows = read_rows(done.stdout.decode(), ",")[1:]
        expected = library_convert(fixture.curves(), 1, 2, 0)
        for p in range(2):
            self.assertEqual([bits(float(row[1 + p])) for row in rows], [bits(v) for v in expected[p]])


class RoundTrips(ConverterTest):
    def test_equal_codes_keep_every_byte_and_the_output_reads_back(self):
        for delimiter, newline in ((",", "\n"), ("\t", "\r\n")):
            with self.subTest(repr(delimiter)):
                self.fresh_dir()
                source = WavelengthRows(380, 730, ("A1", "B 2")).text(delimiter, newline)
                first = self.dir / "first"
                done = run("--from", 1, "--to", 1, self.write("in", source), "-o", first)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                once = first.read_bytes().decode()
                header, rest = source.split(newline, 1)
                self.assertTrue(once.startswith(header + delimiter + RECORD + " "))
                self.assertTrue(once.endswith(newline + rest), "the file's own bytes changed")
                self.assertEqual(once.count(newline), source.count(newline))

                # Read back, the record cell is the layout's and grows.
                second = self.dir / "second"
                done = run("--from", 1, "--to", 1, first, "-o", second)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                twice = second.read_bytes().decode()
                self.assertTrue(twice.endswith(newline + rest))
                records = read_rows(twice, delimiter)[0]
                self.assertEqual(records[-1].count("from=1 to=1"), 2, records)

    def test_a_converted_file_converts_back(self):
        fixture = WavelengthRows(400, 700, ("a", "b", "c"))
        there, back = self.dir / "there.csv", self.dir / "back.csv"
        self.assertEqual(run("--from", 1, "--to", 2, self.write("in.csv", fixture.text()), "-o",
                             there).returncode, 0)
        done = run("--from", 2, "--to", 1, there, "-o", back)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        rows = read_rows(back.read_text(), ",")
        self.assertEqual(len(rows), len(fixture.bands) + 1, "a record row too many")
        converted = [[float(v) for v in row[1:]] for row in read_rows(there.read_text(), ",")[1:]]
        curves = [list(column) for column in zip(*converted)]
        expected = library_convert(curves, 2, 1, 0)
        for p in range(3):
            self.assertEqual([bits(float(row[1 + p])) for row in rows[1:]],
                             [bits(v) for v in expected[p]])


    def test_the_record_row_settles_and_checks_from(self):
        there = self.dir / "there.csv"
        self.assertEqual(run("--from", 1, "--to", 2, self.write("in.csv", WavelengthRows(
            400, 700).text()), "-o", there).returncode, 0)
        twice = run("--from", 1, "--to", 0, there, "-o", self.dir / "twice.csv")
        self.assertEqual(twice.returncode, 1)
        self.assertIn("the file was converted to standard 2 already", twice.stderr.decode())
        self.assertIn("there.csv:1:", twice.stderr.decode())
        settled = run("--to", 0, there, "-o", self.dir / "settled.csv")
        self.assertEqual(settled.returncode, 0, settled.stderr.decode())
        record = read_rows((self.dir / "settled.csv").read_text(), ",")[0][-1]
        self.assertIn("from=2 to=0", record)


class Detection(ConverterTest):
    """This layout is guessed only where the first column holds wavelengths;
    ordinary tables stay what they were."""

    def test_ordinary_tables_are_not_taken(self):
        ordinary = Measurement(380, 730, str, rows=3)
        lines = ordinary.delimited().splitlines()
        # An index column with an empty header, as data frames write it.
        indexed = "\n".join(["," + lines[0]] +
                            [f"{i},{line}" for i, line in enumerate(lines[1:])]) + "\n"
        for name, text in (("a record a row", ordinary.delimited()), ("indexed", indexed)):
            with self.subTest(name):
                self.fresh_dir()
                out = self.dir / "out"
                done = run("--from", 1, "--to", 2, self.write("in.csv", text), "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertIn(",TARVIK_CONVERSION tarvik-convert/", out.read_text().splitlines()[0])

    def test_named_format_takes_any_wavelength_header(self):
        fixture = WavelengthRows(380, 730, head="band")
        path = self.write("in.csv", fixture.text())
        guessed = run("--from", 1, "--to", 2, path)
        self.assertEqual(guessed.returncode, 1)
        named = run("--from", 1, "--to", 2, "--format", "wavelengths", path)
        self.assertEqual(named.returncode, 0, named.stderr.decode())
        self.assertTrue(named.stdout.decode().splitlines()[0].split(",")[-1].startswith(RECORD + " "))


class Refusals(ConverterTest):
    def test_bad_files_name_their_line_and_cell(self):
        good = WavelengthRows(380, 730, ("A1", "B2")).text().splitlines(keepends=True)
        CASES = [
            # name, text, words
            ("a value that is no number", "".join(good[:5] + ["420,0.5,abc\n"] + good[6:]),
             ["in.csv:6:", "column 3 (patch B2), 420 nm"]),
            ("a row cut short", "".join(good[:3] + ["400,0.5\n"] + good[4:]),
             ["in.csv:4:", "400 nm has 2 fields but the header has 3"]),
            ("no wavelength", "".join(good + ["total,1,2\n"]),
             ["in.csv:38:", "'total' in the wavelength column is not a wavelength"]),
            ("no patch", "wavelength\n380\n390\n", ["header names no patch"]),
            ("two records", "".join(good + [f"{RECORD},x,\n", f"{RECORD},y,\n"]),
             ["in.csv:39:", "a second TARVIK_CONVERSION record"]),
            ("20 nm", "".join(good[:1] + good[1::2]), ["20 nm apart"]),
            ("more wavelength rows than fields", "wavelength,a\n" + "".join(
                f"{100 + i / 100:.2f},0.5\n" for i in range(70000)),
             ["in.csv:65538:", "more than 65536 wavelength rows"]),
        ]
        for name, text, words in CASES:
            with self.subTest(name):
                self.fresh_dir()
                out = self.dir / "out"
                done = run("--from", 1, "--to", 2, "--format", "wavelengths",
                           self.write("in.csv", text), "-o", out)
                self.assertEqual(done.returncode, 1, done.stderr.decode())
                for word in words:
                    self.assertIn(word, done.stderr.decode())
                self.assertFalse(out.exists())

    def test_a_file_beyond_the_held_limit_is_refused(self):
        # 16 MiB is held; real files are a few hundred kilobytes.
        patches = [f"P{p}" for p in range(40000)]
        head = "wavelength," + ",".join(patches) + "\n"
        row = ",".join(["0.123456789"] * len(patches)) + "\n"
        text = head + "".join(f"{nm},{row}" for nm in range(380, 731, 10))
        self.assertGreater(len(text), 16 << 20)
        done = run("--from", 1, "--to", 2, self.write("big.csv", text), "-o", self.dir / "out")
        self.assertEqual(done.returncode, 1)
        self.assertIn("read whole before it is written, and this one is larger than the limit of "
                      "16 MiB", done.stderr.decode())


class Reports(ConverterTest):
    def test_report_and_patch_name_the_columns(self):
        fixture = WavelengthRows(380, 730, ("A1", "B 2", "C3"))
        path = self.write("in.csv", fixture.text())
        report = self.dir / "report.csv"
        done = run("--from", 1, "--to", 2, "--report", report, path, "-o", self.dir / "out")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        rows = read_rows(report.read_text(), ",")
        self.assertEqual([row[:2] for row in rows[1:]], [["A1", "1"], ["B 2", "2"], ["C3", "3"]])
        shown = run("--from", 1, "--to", 2, "--patch", "B 2", "--show", path, "-o",
                    self.dir / "out2")
        self.assertEqual(shown.returncode, 0, shown.stderr.decode())
        self.assertIn("B 2", shown.stdout.decode())


if __name__ == "__main__":
    unittest.main()
