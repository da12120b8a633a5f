"""A converted file knows its standard from its TARVIK_CONVERSION record: a
--from that contradicts it is refused, and without --from it is read; and
--decimals keep|N writes converted values correctly rounded (Python's
formatting, which rounds the exact binary value, is the reference)."""
import re
import unittest

from cli_harness import (EXAMPLES, ConverterTest, library_convert, read_cgats, read_delimited,
                         run, run_default, wavelength)
from fixtures import Measurement

CGATS = "measurements_380_730.cgats"
CSV = "measurements_400_700.csv"
LEGACY_RECORD = "tarvik-convert 1.0.0: standard 1 to 2, condition 0, 400-700 nm"


def legacy_csv(text, record):
    """`text` as 1.0.0 wrote it converted: a last record column on every row."""
    lines = text.splitlines(keepends=True)
    return "".join(line.rstrip("\n") + (",TARVIK_CONVERSION" if i == 0 else f',"{record}"') + "\n"
                   for i, line in enumerate(lines))


class RecordTest(ConverterTest):
    def converted(self, name, *conversions):
        """The example `name` converted through `conversions` ((from, to), ...) in place."""
        path = self.example(name)
        for source, target in conversions:
            done = run("--from", source, "--to", target, "--in-place", path)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
        return path

    def assertRefused(self, done, status, *words):
        self.assertEqual(done.returncode, status, done.stderr.decode())
        for word in words:
            self.assertIn(word, done.stderr.decode())
        self.assertEqual(done.stdout, b"")


class ConvertedAgain(RecordTest):
    def test_a_from_that_contradicts_the_record_is_refused_and_nothing_written(self):
        for name in [CGATS, CSV]:
            self.fresh_dir()
            path = self.converted(name, (1, 2))
            before = path.read_bytes()
            for source, target in [(1, 2), (0, 1), (1, 1)]:
                with self.subTest(name, source=source, target=target):
                    done = run("--from", source, "--to", target, path, "-o", self.dir / "out")
                    self.assertRefused(done, 1, f"{path}:", "converted to standard 2 already",
                                       '"from=1 to=2"', f"--from says {source}",
                                       "leave --from out to convert from standard 2")
                    self.assertNoStrayFiles(name)
            self.assertEqual(path.read_bytes(), before)

    def test_without_from_the_recorded_standard_is_converted_from(self):
        for name in [CGATS, CSV]:
            self.fresh_dir()
            path = self.converted(name, (1, 2))
            explicit = run("--from", 2, "--to", 0, path)
            self.assertEqual(explicit.returncode, 0, explicit.stderr.decode())
            for how, done in [("file", run("--to", 0, path)),
                              ("standard input", run("--to", 0, "-", stdin=path.read_bytes()))]:
                with self.subTest(name, how=how):
                    self.assertEqual(done.returncode, 0, done.stderr.decode())
                    self.assertEqual(done.stdout, explicit.stdout)
            text = explicit.stdout.decode()
            table = read_cgats(text) if name == CGATS else read_delimited(text, ",")
            for record in table.records:
                self.assertRegex(record, r"from=1 to=2.*; .*from=2 to=0 condition=0")

    def test_the_last_of_several_conversions_counts(self):
        for name in [CGATS, CSV]:
            self.fresh_dir()
            path = self.converted(name, (1, 2), (2, 0))
            done = run("--to", 1, path)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            self.assertIn(b"from=0 to=1 condition=0", done.stdout)
            self.assertRefused(run("--from", 2, "--to", 1, path), 1, '"from=2 to=0"',
                               "--from says 2")

    def test_a_copy_records_and_keeps_the_standard(self):
        path = self.converted(CGATS, (1, 2))
        copied = run("--to", 2, path)
        self.assertEqual(copied.returncode, 0, copied.stderr.decode())
        self.assertEqual(copied.stdout, run("--from", 2, "--to", 2, path).stdout)
        self.assertRegex(read_cgats(copied.stdout.decode()).records[0],
                         r"from=2 to=2 condition=0 range=380-730 ")
        path.write_bytes(copied.stdout)
        self.assertEqual(run("--to", 0, path).stdout, run("--from", 2, "--to", 0, path).stdout)
        self.assertRefused(run("--from", 1, "--to", 1, path), 1, '"from=2 to=2"')


class NoRecord(RecordTest):
    def test_without_from_a_file_that_records_nothing_is_wrong_use(self):
        source = self.example(CSV)
        cgats = self.example(CGATS)
        cases = [
            ("csv", [source], f"{source}:1: the file records no standard"),
            ("cgats", [cgats], f"{cgats}:11: table 1 records no standard"),
            ("standard input", ["-"], "standard input:1: the file records no standard"),
        ]
        for name, arguments, words in cases:
            with self.subTest(name):
                done = run("--to", 2, *arguments, "-o", self.dir / "out",
                           stdin=source.read_bytes())
                self.assertRefused(done, 2, words, "--from is needed")
                self.assertNoStrayFiles(CSV, CGATS)

    def test_several_files_each_stand_alone(self):
        converted = self.converted(CGATS, (1, 2))
        raw = self.example(CSV)
        out = self.dir / "out"
        out.mkdir()
        done = run("--to", 0, converted, raw, "-o", out)
        self.assertEqual(done.returncode, 2, done.stderr.decode())
        self.assertIn(f"{raw}:1: the file records no standard", done.stderr.decode())
        self.assertEqual((out / CGATS).read_bytes(), run("--from", 2, "--to", 0, converted).stdout)
        self.assertFalse((out / CSV).exists())


class PartsThatDisagree(RecordTest):
    """A file whose parts record different standards cannot be converted as one."""

    def test_csv_rows_recording_other_standards_are_refused_by_row(self):
        # 1.0.0 recorded the conversion in a last column of every row.
        lines = legacy_csv(self.example(CSV).read_text(), LEGACY_RECORD).splitlines(keepends=True)
        other = lines[:3] + [lines[3].replace("standard 1 to 2", "standard 1 to 0")] + lines[4:]
        blank = lines[:3] + [lines[3][:lines[3].index(',"tarvik-convert') + 1] + "\n"] + lines[4:]
        cases = [
            ("other, from the record", other, [], 1,
             ["in.csv:4: data row 3 (patch P03) was converted to standard 0, but data row 1 "
              "(patch P01) to standard 2: parts converted differently"]),
            ("other, --from 2", other, ["--from", 2], 1,
             ["in.csv:4: data row 3 (patch P03) was converted to standard 0 already", "--from says 2"]),
            ("none, from the record", blank, [], 1,
             ["in.csv:4: data row 3 (patch P03) records no conversion, but data row 1 (patch P01) "
              "was converted to standard 2: give --from"]),
            ("none, --from 2", blank, ["--from", 2], 0, []),
        ]
        for name, content, arguments, status, words in cases:
            with self.subTest(name):
                self.fresh_dir()
                self.write("in.csv", "".join(content))
                done = run(*arguments, "--to", 1, "in.csv", "-o", "out.csv", cwd=self.dir)
                self.assertEqual(done.returncode, status, done.stderr.decode())
                for word in words:
                    self.assertIn(word, done.stderr.decode())
                self.assertNoStrayFiles("in.csv", *(["out.csv"] if status == 0 else []))

    def test_cgats_tables_recording_other_standards_are_refused_by_table(self):
        source = self.example(CGATS)
        first = run("--from", 1, "--to", 2, source).stdout.decode()
        second = run("--from", 1, "--to", 0, source).stdout.decode()
        # A second table after the first: the second file without its sheet type.
        self.write("two.cgats", first + second.split("\n", 1)[1])
        for arguments, words in [([], "table 2 was converted to standard 0, but table 1 to "
                                      "standard 2"),
                                 (["--from", 2], "table 2 was converted to standard 0 already")]:
            with self.subTest(arguments=arguments):
                done = run(*arguments, "--to", 1, "two.cgats", cwd=self.dir)
                self.assertRefused(done, 1, "two.cgats:", words)
        # Agreeing tables convert, each recording its conversion.
        self.write("same.cgats", first + first.split("\n", 1)[1])
        done = run("--to", 1, "same.cgats", cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(done.stdout.decode().count("from=2 to=1 condition=0"), 2)


def kept_text(value, cell):
    """`value` as --decimals keep writes it for an input cell `cell`, by Python's formatting."""
    match = re.fullmatch(r"\s*[+-]?(\d*)(?:\.(\d*))?(?:([eE])([+-]?)(\d+))?\s*", cell)
    integer, fraction, letter, sign, exponent = match.groups()
    fraction = fraction or ""
    if letter is None:
        text = f"{value:.{len(fraction)}f}"
    else:
        significant = len((integer + fraction).lstrip("0"))
        places = significant - 1 if significant else len(fraction)
        mantissa, power = f"{value:.{places}e}".split("e")
        power = int(power)
        digits = str(abs(power)).rjust(len(exponent), "0")
        text = mantissa + letter + ("-" if power < 0 else sign if sign == "+" else "") + digits
    return text[1:] if text.startswith("-") and not re.search(r"[1-9]", text.split("e")[0].split("E")[0]) else text


class Decimals(ConverterTest):
    def convert(self, text, name, *arguments):
        path = self.write(name, text)
        done = run("--from", 1, "--to", 2, *arguments, path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout.decode()

    def spectral_cells(self, text, kind):
        """(input cell texts, output cell texts) of every spectral cell, row by row."""
        table = read_cgats(text) if kind == "cgats" else read_delimited(text, ",")
        columns = [i for i, f in enumerate(table.fields) if wavelength(f) is not None]
        return [[row[i].strip('"') for i in columns] for row in table.rows]

    def check_cells(self, measurement, kind, arguments, expected_text):
        text = measurement.cgats() if kind == "cgats" else measurement.delimited(",")
        output = self.convert(text, f"in.{kind}", *arguments)
        before, after = self.spectral_cells(text, kind), self.spectral_cells(output, kind)
        expected = library_convert([[float(c) for c in row] for row in before], 1, 2, 0)
        for row_before, row_after, row_values in zip(before, after, expected):
            for cell, written, value in zip(row_before, row_after, row_values):
                self.assertEqual(written, expected_text(value, cell), f"{cell} -> {value!r}")
        return text, output

    def test_keep_writes_each_value_with_its_cells_decimals_and_form(self):
        # Cells of every style: 17 digits, exponent form, 4, 10 significant and 2 decimals.
        measurement = Measurement(380, 730, lambda nm: f"SPECTRAL_NM{nm}", rows=7)
        for kind in ["cgats", "csv"]:
            with self.subTest(kind):
                self.fresh_dir()
                text, output = self.check_cells(measurement, kind, ["--decimals", "keep"], kept_text)
                if kind == "cgats":
                    record = 'KEYWORD "TARVIK_CONVERSION"\nTARVIK_CONVERSION "{}"\n'.format(
                        read_cgats(output).records[0])
                else:
                    record = "".join(f",TARVIK_CONVERSION {r}" for r in read_delimited(output, ",").records)
                self.assertLess(abs(len(output) - len(record) - len(text)), 0.02 * len(text))
                self.assertIn(" decimals=keep", output)

    def test_keep_takes_every_plain_cells_decimals_as_its_text_shows_them(self):
        # The splitter hands on the decimals of the plain cells it reads; the
        # others are scanned: short, signed, long, padded and '+' cells.
        shapes = ["0.5", ".5", "5.", "-.5", "-0.25", "3", "-2", "0.1234", "-0.123456", "12.5",
                  "0.1234567890123", "0.12345678901234567", "-0.00001", "+0.25", "00.750"]
        bands = list(range(380, 740, 10))
        rows = [[shapes[(r * 7 + b) % len(shapes)] for b in range(len(bands))] for r in range(len(shapes))]
        expected = library_convert([[float(c) for c in cells] for cells in rows], 1, 2, 0)
        csv = ("SampleID," + ",".join(f"{nm}nm" for nm in bands) + "\n"
               + "".join(f"S{r}," + ",".join(cells) + "\n" for r, cells in enumerate(rows)))
        fields = ["SAMPLE_ID"] + [f"SPECTRAL_NM{nm}" for nm in bands]
        cgats = ("CGATS.17\nNUMBER_OF_FIELDS {}\nBEGIN_DATA_FORMAT\n{}\nEND_DATA_FORMAT\n"
                 "NUMBER_OF_SETS {}\nBEGIN_DATA\n{}END_DATA\n").format(
            len(fields), " ".join(fields), len(rows),
            "".join(f"S{r} " + " ".join(cells) + "\n" for r, cells in enumerate(rows)))
        for kind, text in [("csv", csv), ("cgats", cgats)]:
            with self.subTest(kind):
                self.fresh_dir()
                output = self.convert(text, f"in.{kind}", "--decimals", "keep")
                for cells, written, values in zip(rows, self.spectral_cells(output, kind), expected):
                    for cell, out, value in zip(cells, written, values):
                        self.assertEqual(out, kept_text(value, cell), f"{cell} -> {value!r}")

    def test_n_decimals_are_fixed_form_correctly_rounded(self):
        measurement = Measurement(400, 700, lambda nm: f"nm{nm}", rows=6, scale=100)
        for places in [0, 1, 3, 4, 9, 17]:
            with self.subTest(places=places):
                self.fresh_dir()
                _, output = self.check_cells(
                    measurement, "cgats", ["--decimals", places],
                    lambda value, cell: kept_text(value, "0." + "0" * places if places else "0"))
                self.assertIn(f" decimals={places}", output)

    def test_values_that_round_to_zero_have_no_sign(self):
        # A spike: its neighbours come out slightly negative.
        bands = list(range(380, 740, 10))
        cells = ["0.0010" if nm == 480 else "0.0000" for nm in bands]
        text = ("SampleID," + ",".join(f"{nm}nm" for nm in bands) + "\n"
                + "S1," + ",".join(cells) + "\n")
        values = library_convert([[float(c) for c in cells]], 1, 2, 0)[0]
        negative = [i for i, v in enumerate(values) if -5e-5 < v < 0]
        self.assertTrue(negative, "the fixture makes no small negative value")
        for arguments in [["--decimals", "keep"], ["--decimals", 4]]:
            with self.subTest(arguments=arguments):
                self.fresh_dir()
                row = read_delimited(self.convert(text, "spike.csv", *arguments), ",").rows[0][1:]
                for i in negative:
                    self.assertEqual(row[i], "0.0000")
                self.assertEqual(row, [f"{v:.4f}".replace("-0.0000", "0.0000") for v in values])

    def test_colorimetry_is_computed_from_the_values_written(self):
        # Recomputed from the rounded spectra, the file still agrees with
        # itself, and converts again.
        source = self.example(CGATS)
        out = self.dir / "rounded.cgats"
        done = run("--from", 1, "--to", 2, "--decimals", 0, source, "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        again = run("--to", 0, out)
        self.assertEqual(again.returncode, 0, again.stderr.decode())
        exact = run("--from", 1, "--to", 2, source).stdout.decode()
        self.assertNotEqual(read_cgats(out.read_text()).column("LAB_L"),
                            read_cgats(exact).column("LAB_L"))

    def test_equal_codes_copy_the_text_whatever_the_decimals(self):
        source = self.example(CSV)
        self.assertEqual(run("--from", 2, "--to", 2, "--decimals", 1, source).stdout,
                         run("--from", 2, "--to", 2, source).stdout)

    def test_own_is_the_default_and_other_values_are_refused(self):
        source = self.example(CGATS)
        self.assertEqual(run("--from", 1, "--to", 2, "--decimals", "own", source).stdout,
                         run_default("--from", 1, "--to", 2, source).stdout)
        for value in ["18", "-1", "x", "4.5", "", "Own"]:
            with self.subTest(value=value):
                done = run("--from", 1, "--to", 2, "--decimals", value, source)
                self.assertEqual(done.returncode, 2)
                self.assertIn(f"--decimals takes own, keep, shortest or a number of decimals from 0 "
                              f"to 17, not '{value}'", done.stderr.decode())


def resaved(cell):
    """A cell as a spreadsheet saves it again: trailing zeros dropped."""
    if "." not in cell or "e" in cell.lower():
        return cell
    cell = cell.rstrip("0")
    return cell[:-1] if cell.endswith(".") else cell


def decimals_of(cell):
    return len(cell.split(".")[1]) if "." in cell and "e" not in cell.lower() else 0


class OwnDecimals(Decimals):
    """The default: each row's kind of value (its spectra, each colorimetric
    group) is written with the most decimals among the row's cells of it."""

    def convert(self, text, name, *arguments):
        path = self.write(name, text)
        done = run_default("--from", 1, "--to", 2, *arguments, path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout.decode()

    def test_each_rows_spectra_take_its_most_decimals_and_exponents_their_form(self):
        bands = list(range(380, 740, 10))
        rows = {"S1": ["0.8", "0.8523"] + ["0.91"] * 34,        # four decimals, as re-saved
                "S2": ["0.25", "0.5"] + ["0.3"] * 34,           # two: judged by row, not file
                "S3": ["8.617e-01", "0.5"] + ["0.125"] * 34,    # an exponent keeps its form
                "S4": ["1", "2"] + ["0"] * 34}                  # whole numbers stay whole
        text = ("SampleID," + ",".join(f"{nm}nm" for nm in bands) + "\n"
                + "".join(f"{name}," + ",".join(cells) + "\n" for name, cells in rows.items()))
        output = self.convert(text, "own.csv")
        written = read_delimited(output, ",")
        expected = library_convert([[float(c) for c in cells] for cells in rows.values()], 1, 2, 0)
        for (name, cells), row, values in zip(rows.items(), written.rows, expected):
            most = max(decimals_of(c) for c in cells)
            with self.subTest(name):
                for cell, out, value in zip(cells, row[1:1 + len(bands)], values):
                    template = cell if "e" in cell else "0." + "0" * most if most else "0"
                    self.assertEqual(out, kept_text(value, template), f"{cell} -> {value!r}")
        self.assertIn(" decimals=own", output)

    def test_a_resaved_file_is_written_with_its_own_precision_and_agrees_with_itself(self):
        original = self.example(CGATS).read_text()
        lines = original.split("\n")
        start, end = lines.index("BEGIN_DATA") + 1, lines.index("END_DATA")
        for i in range(start, end):
            if not lines[i].startswith("#"):
                cells = lines[i].split("\t")
                lines[i] = "\t".join(cells[:2] + [resaved(c) for c in cells[2:]])
        source = self.write("resaved.cgats", "\n".join(lines))
        out = self.dir / "converted.cgats"
        done = run_default("--from", 1, "--to", 2, source, "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        kept = read_cgats(run("--from", 1, "--to", 2, "--decimals", "keep", self.example(CGATS))
                          .stdout.decode())
        converted, given = read_cgats(out.read_text()), read_cgats("\n".join(lines))
        lab = [converted.fields.index(f) for f in ["LAB_L", "LAB_A", "LAB_B"]]
        for row, row_kept, row_given in zip(converted.rows, kept.rows, given.rows):
            # The original's cells all have four decimals (spectra) and two (L*a*b*).
            self.assertEqual(row[2:-3], row_kept[2:-3])
            most = max(decimals_of(row_given[i]) for i in lab)
            self.assertEqual([decimals_of(row[i]) for i in lab], [most] * 3)
            if most == 2:
                self.assertEqual([row[i] for i in lab], [row_kept[i] for i in lab])
        # The colorimetry written agrees with the spectra written: it converts again.
        again = run_default("--to", 0, out)
        self.assertEqual(again.returncode, 0, again.stderr.decode())

    def test_four_decimal_data_keeps_its_size(self):
        text = self.example(CSV).read_text()
        output = self.convert(text, "four.csv", "--decimals", "own")
        records = "".join(f",TARVIK_CONVERSION {r}" for r in read_delimited(output, ",").records)
        self.assertLess(abs(len(output) - len(records) - len(text)), 0.01 * len(text))

if __name__ == "__main__":
    unittest.main()
