"""Decimal commas, as European locales export them ("0,4521"), in every
layout whose fields commas do not separate: a semicolon- or tab-separated
patch a row, a wavelength a row, CGATS. A file with decimal commas converts
exactly as its point-decimal twin, each converted value written with a comma
and every other byte kept; a table that mixes the marks, or a comma-separated
file with a decimal comma, is refused by its words and place."""
import re

from cli_harness import EXAMPLES, ConverterTest, library_convert, run, run_default
from fixtures import Measurement, WavelengthRows

NUMBER = re.compile(r"^\s*[-+]?\d+\.\d+(?:[eE][-+]?\d+)?\s*$")


def with_commas(text, cells):
    """`text` with the point of each number in `cells(line)` (indices into the
    line's cells, split by its delimiter; None: the line is left alone) a comma."""
    out = []
    for line in text.splitlines(keepends=True):
        body = line.rstrip("\r\n")
        found = cells(body)
        if found is None:
            out.append(line)
            continue
        delimiter, indices = found
        parts = body.split(delimiter)
        for i in indices:
            if i < len(parts) and NUMBER.match(parts[i]):
                parts[i] = parts[i].replace(".", ",")
        out.append(delimiter.join(parts) + line[len(body):])
    return "".join(out)


def delimited_rows(delimiter, columns):
    """Data rows (every line after the first) of a delimited file: the given columns."""
    seen = []

    def cells(line):
        seen.append(line)
        return None if len(seen) == 1 else (delimiter, columns)
    return cells


def cgats_rows():
    """Data lines (between BEGIN_DATA and END_DATA) of a tab-separated CGATS file: every token."""
    state = {"data": False}

    def cells(line):
        head = line.strip().upper()
        if head == "BEGIN_DATA":
            state["data"] = True
            return None
        if head == "END_DATA":
            state["data"] = False
        if not state["data"] or line.startswith("#"):
            return None
        return "\t", range(line.count("\t") + 1)
    return cells


def wavelength_rows(delimiter):
    """Band rows of a wavelength a row: every cell after the wavelength."""
    def cells(line):
        first = line.split(delimiter)[0]
        return (delimiter, range(1, line.count(delimiter) + 1)) if first.isdigit() else None
    return cells


def aligned():
    """Columns aligned with blanks, values right-aligned."""
    bands = range(400, 701, 10)
    lines = ["id     " + "".join(f"{nm:>8}" for nm in bands)]
    lines += [f"{'A' + str(p):<7}" + "".join(f"{0.05 + ((p * 13 + b * 7) % 89) / 100:>8.4f}" for b in range(31))
              for p in range(3)]
    return "\n".join(lines) + "\n"


class Twins(ConverterTest):
    """Each layout with commas against its point-decimal twin."""

    def convert(self, name, text, *options, decimals=None):
        path = self.write(name, text)
        out = self.dir / ("out-" + name)
        chosen = ["--decimals", decimals] if decimals else []
        done = (run_default if decimals else run)(*options, *chosen, path, "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return out.read_bytes().decode()

    def layouts(self):
        """(name, point text, a maker of its value cells' finder: each use needs a fresh one)."""
        m = Measurement(380, 730, "{}nm".format, rows=6)
        values = [i for i, f in enumerate(m.fields) if f.endswith("nm") or f == "INK_WEIGHT"]
        w = WavelengthRows(400, 700, patches=("A1", "A2", "B1"))
        cgats = Measurement(360, 750, "SPECTRAL_NM{}".format, rows=5).cgats()
        return [
            ("semicolons.csv", m.delimited(";"), lambda: delimited_rows(";", values)),
            ("semicolons-crlf.csv", m.delimited(";", "\r\n"), lambda: delimited_rows(";", values)),
            ("tabs.tsv", m.delimited("\t"), lambda: delimited_rows("\t", values)),
            ("rows.csv", w.text(";"), lambda: wavelength_rows(";")),
            ("rows.tsv", w.text("\t"), lambda: wavelength_rows("\t")),
            ("table.cgats", cgats.replace('"kept as it was"', '"kept as 1.5"'), cgats_rows),
            ("aligned.txt", aligned(), lambda: delimited_rows(" ", range(1, 1000))),
        ]

    def test_converts_as_its_point_twin_with_every_converted_value_a_comma(self):
        for name, point, cells in self.layouts():
            comma = with_commas(point, cells())
            self.assertNotEqual(comma, point, name)
            for decimals in (None, "own", "keep", "4", "shortest"):
                with self.subTest(name=name, decimals=decimals):
                    self.fresh_dir()
                    expected = self.convert("p-" + name, point, "--from", 1, "--to", 2, decimals=decimals)
                    got = self.convert("c-" + name, comma, "--from", 1, "--to", 2, decimals=decimals)
                    # The same cells rewritten the same way, the comma their one changed byte.
                    self.assertEqual(got, with_commas(expected, cells()))

    def test_values_are_the_librarys_bit_for_bit(self):
        m = Measurement(380, 730, "{}nm".format, rows=6)
        spectral = [m.fields.index(f) for f in m.spectral]
        comma = with_commas(m.delimited(";"), delimited_rows(";", spectral))
        out = self.convert("in.csv", comma, "--from", 2, "--to", 0, "--condition", 1)
        rows = [line.split(";") for line in out.splitlines()[1:]]
        curves = [[float(row[i].replace(",", ".")) for i in spectral] for row in m.rows]
        expected = library_convert([[float(row[i]) for i in spectral] for row in m.rows], 2, 0, 1)
        self.assertEqual(len(rows), len(expected))
        for row, curve in zip(rows, expected):
            self.assertEqual([float(row[i].replace(",", ".")) for i in spectral], curve)
            for i in spectral:
                self.assertNotIn(".", row[i])
        self.assertEqual(len(curves), len(rows))

    def test_equal_codes_keep_every_byte_and_the_output_converts_again(self):
        for name, point, cells in self.layouts():
            with self.subTest(name=name):
                self.fresh_dir()
                comma = with_commas(point, cells())
                once = self.convert("c-" + name, comma, "--from", 1, "--to", 2)
                twice = self.convert("again-" + name, once, "--to", 0)
                expected_once = self.convert("p-" + name, point, "--from", 1, "--to", 2)
                expected = self.convert("again-p-" + name, expected_once, "--to", 0)
                self.assertEqual(twice, with_commas(expected, cells()))
                same = self.convert("same-" + name, comma, "--from", 1, "--to", 1)
                # A copy adds its record and keeps every value's bytes.
                self.assertEqual(same, with_commas(self.convert("same-p-" + name, point, "--from", 1, "--to", 1),
                                                   cells()))
                self.assertTrue(all(line in same for line in comma.splitlines() if ";" not in line or "," in line))

    def test_recomputed_colorimetry_keeps_the_comma(self):
        example = (EXAMPLES / "measurements_380_730.cgats").read_text()
        self.assertIn("\t96.40\t", example)
        # A whole number among them takes its group's decimals, and the table's mark.
        for point in (example, example.replace("\t96.40\t", "\t96\t", 1)):
            with self.subTest(whole="\t96\t" in point):
                self.fresh_dir()
                comma = with_commas(point, cgats_rows())
                expected = self.convert("p.cgats", point, "--from", 1, "--to", 2, decimals="own")
                got = self.convert("c.cgats", comma, "--from", 1, "--to", 2, decimals="own")
                self.assertEqual(got, with_commas(expected, cgats_rows()))
                self.assertNotIn("\t96\t", got)

    def test_report_and_show_read_the_comma_file_as_its_twin(self):
        point = (EXAMPLES / "measurements_400_700.csv").read_text().replace(",", ";")
        header = point.splitlines()[0].split(";")
        values = [i for i, f in enumerate(header) if f.endswith("nm")]
        comma = with_commas(point, delimited_rows(";", values))
        results = []
        for text in (point, comma):
            directory = self.fresh_dir()
            path = self.write("in.csv", text)
            done = run_default("--from", 1, "--to", 2, path, "-o", directory / "out.csv",
                               "--report", directory / "report.csv", "--show", "--patch", "P03",
                               cwd=directory)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            # The rows: the header's facts name and hash each input.
            results.append((done.stdout, (directory / "report.csv").read_bytes().split(b"\n", 1)[1]))
        self.assertEqual(results[0], results[1])
        self.assertIn(b"P03", results[0][0])


class Refusals(ConverterTest):
    """A mix of marks, or a comma where commas separate fields: refused by
    its words and place, and nothing written."""

    def test_each_refusal_names_its_file_line_field_and_reason(self):
        m = Measurement(400, 700, "{}nm".format, rows=4)
        spectral = [m.fields.index(f) for f in m.spectral]
        semicolons = m.delimited(";")
        comma = with_commas(semicolons, delimited_rows(";", spectral))
        last_row = comma.splitlines()[-1]
        mixed_late = comma.replace(last_row, last_row.replace(",", ".", 1))
        point_then_comma = semicolons.replace(semicolons.splitlines()[3],
                                              with_commas(semicolons.splitlines()[3] + "\n",
                                                          lambda line: (";", spectral)).rstrip("\n"))
        first_decimal = next(f for f, v in zip(m.fields, m.rows[0]) if f.endswith("nm") and "." in v)
        rows = WavelengthRows(400, 700, patches=("A1", "A2")).text(";")
        rows_lines = with_commas(rows, wavelength_rows(";")).splitlines(keepends=True)
        cells = rows_lines[1].split(";")
        cells[2] = cells[2].replace(",", ".")
        rows_mixed = "".join([rows_lines[0], ";".join(cells)] + rows_lines[2:])
        cgats = (EXAMPLES / "measurements_380_730.cgats").read_text()
        cgats_mixed = with_commas(cgats, cgats_rows()).replace("0,8632", "0.8632")
        cases = [
            ("mixed late", "in.csv", mixed_late,
             [":5:", "data row 4 (patch P4)", "has a decimal point",
              "writes its decimals with a comma (line 2, field '" + first_decimal + "'",
              "one decimal mark"]),
            ("point then comma", "in.csv", point_then_comma,
             [":4:", "data row 3 (patch P3)", "has a decimal comma", "writes its decimals with a point (line 2,"]),
            ("comma CSV", "in.csv", m.delimited(",").replace(m.rows[1][spectral[0]],
                                                           '"' + m.rows[1][spectral[0]].replace(".", ",") + '"'),
             [":3:", "field '400nm'", "is not a number: a decimal comma is read only in files whose fields are "
              "separated by semicolons, tabs or blanks"]),
            ("wavelength rows", "rows.csv", rows_mixed,
             [":2:", "column 3 (patch A2), 400 nm", "has a decimal point",
              "with a comma (line 2, column 2 (patch A1), 400 nm: '"]),
            ("colorimetry", "in.cgats", with_commas(cgats, cgats_rows()).replace("96,40", "96.40", 1),
             [":17:", "patch A1", "field 'LAB_L': '96.40' has a decimal point",
              "with a comma (line 17, field 'SPECTRAL_NM380': '0,8617')"]),
            ("colorimetry in a point table", "in.cgats", cgats.replace("96.40", "96,40", 1),
             [":17:", "patch A1", "field 'LAB_L': '96,40' has a decimal comma",
              "with a point (line 17, field 'SPECTRAL_NM380': '0.8617')"]),
            ("cgats", "in.cgats", cgats_mixed,
             [":17:", "patch A1", "field 'SPECTRAL_NM390': '0.8632' has a decimal point",
              "with a comma (line 17, field 'SPECTRAL_NM380': '0,8617')"]),
        ]
        for label, name, text, words in cases:
            with self.subTest(label):
                directory = self.fresh_dir()
                path = self.write(name, text)
                done = run("--from", 1, "--to", 2, path, "-o", directory / "out")
                self.assertEqual(done.returncode, 1, label)
                stderr = done.stderr.decode()
                for word in words:
                    self.assertIn(word, stderr)
                self.assertNoStrayFiles(name)

    def test_a_comma_past_the_rows_that_set_the_mark_is_refused_as_a_mix(self):
        # Whole numbers in the first MiB decide nothing: read with a point, a
        # comma after them is refused, never read by a guess.
        head = "id;" + ";".join(f"{nm}nm" for nm in range(400, 701, 10)) + "\n"
        whole = "".join(f"P{r};" + ";".join("1" for _ in range(31)) + "\n" for r in range(40000))
        text = head + whole + "Z;" + ";".join("0,5" for _ in range(31)) + "\n"
        self.assertGreater(len(text), 1 << 20)
        path = self.write("in.csv", text)
        done = run("--from", 1, "--to", 2, path, "-o", self.dir / "out.csv")
        self.assertEqual(done.returncode, 1)
        self.assertIn("first rows hold whole numbers only", done.stderr.decode())
        self.assertIn(":40002:", done.stderr.decode())
