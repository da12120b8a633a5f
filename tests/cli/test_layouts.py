"""The layouts real targets and instruments come with: a target's reference
file (keywords, free text, a bare tab-separated header row, space-padded
values, no BEGIN_DATA) and tab-separated CGATS whose unquoted values hold
spaces. Converted values are compared by their bits with direct library
calls, the recomputed colorimetry with the tests' independent reference."""
import re
import unittest

from cli_harness import ConverterTest, library_convert, read_cgats, run
from layout_fixtures import (REFERENCE_BANDS, REFERENCE_COLOUR, TAB_CGATS_BANDS, reference,
                             reference_target, tab_cgats)

RECORD = "TARVIK_CONVERSION"
VERSION = run("--version").stdout.decode().split()[1]  # the program's, as its records name it


def reference_parts(text):
    """(lines before the header row, header cells, rows of raw cells, lines after the data)."""
    lines = text.splitlines(keepends=True)
    start = next(i for i, line in enumerate(lines) if line.count("nm\t") >= 3)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].strip() == "END_DATA"),
               len(lines))
    rows = [line.rstrip("\r\n").split("\t") for line in lines[start + 1:end] if line.strip()]
    return lines[:start], lines[start].rstrip("\r\n").split("\t"), rows, lines[end:]


def with_record(text, record_line):
    """`text` with `record_line` just before its header row, as a copy writes it."""
    before, _, _, _ = reference_parts(text)
    at = sum(len(line) for line in before)
    return text[:at] + record_line + text[at:]


def assert_aligned(test, old, new, what):
    """`new` laid out as `old` was: right-aligned in its width when it had
    leading blanks (its trailing ones kept), left-aligned when it had only
    trailing ones; a text too long for the width without leading blanks."""
    value = new.strip(" ")
    if old.startswith(" "):
        trail = len(old) - len(old.rstrip(" "))
        test.assertEqual(new, value.rjust(len(old) - trail) + " " * trail, what)
    elif old.endswith(" "):
        test.assertEqual(new, value.ljust(len(old)), what)
    else:
        test.assertEqual(new, value, what)


class ReferenceLayout(ConverterTest):

    def convert(self, text, *options, name="target.txt"):
        path = self.write(name, text)
        out = self.dir / "out.txt"
        done = run(*options, path, "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return out.read_bytes().decode()

    def test_converts_bit_for_bit_keeping_padding_and_every_other_byte(self):
        text = reference_target()
        converted = self.convert(text, "--from", 1, "--to", 2, "--range", "380-730")
        before, header, rows, after = reference_parts(text)
        out_before, out_header, out_rows, out_after = reference_parts(converted)
        self.assertEqual(out_before[:-1], before)
        self.assertTrue(out_before[-1].startswith(f'{RECORD}\t"tarvik-convert/'), out_before[-1])
        self.assertIn("from=1 to=2", out_before[-1])
        self.assertEqual((out_header, out_after), (header, after))

        spectral = [header.index(f"{nm}nm") for nm in REFERENCE_BANDS]
        inside = spectral[:len(range(380, 731, 10))]
        curves = [[float(row[i]) for i in inside] for row in rows]
        expected = library_convert(curves, 1, 2, 0)
        colour = [header.index(q) for q in REFERENCE_COLOUR]
        for row, out_row, curve in zip(rows, out_rows, expected):
            self.assertEqual(len(out_row), len(row))
            self.assertEqual([float(out_row[i]) for i in inside], curve)
            for i, value in zip(inside, curve):
                # Too long for the padded width: the shortest text, alone.
                self.assertEqual(out_row[i], repr(value))
            for i, cell in enumerate(row):
                if i not in inside and i not in colour:
                    self.assertEqual(out_row[i], cell, header[i])
            # The recomputed colorimetry: in the cell's width, right-aligned,
            # and what the converted range of the converted spectra gives by
            # the independent reference (docs/colorimetry.md: the bands
            # carried beyond it take no part).
            want = reference.colour([v / 100 for v in curve], 380, "D50", "2")
            for i, quantity in zip(colour, REFERENCE_COLOUR):
                # Padding is kept, never added: a cell that filled its width
                # ("100.65") has none to keep.
                assert_aligned(self, row[i], out_row[i], (row[i], out_row[i]))
                if row[i].startswith(" ") and len(out_row[i].strip()) <= len(row[i]):
                    self.assertEqual(len(out_row[i]), len(row[i]))
                difference = abs(float(out_row[i]) - want[quantity])
                if quantity == "h":
                    difference = min(difference, 360 - difference)
                self.assertLessEqual(difference, 0.005 + 1e-9, (quantity, out_row[i], want[quantity]))
        self.assertNotEqual([r[colour[0]] for r in out_rows], [r[colour[0]] for r in rows])

    VARIANTS = [
        ("plain", reference_target(rows=4)),
        ("crlf", reference_target(rows=4, newline="\r\n")),
        ("byte order mark", "\ufeff" + reference_target(rows=4)),
        ("END_DATA and text after it", reference_target(rows=4, end_data=True,
                                                        trailer="\nEnd of reference data.\n")),
        ("blank lines in the data", reference_target(rows=4).replace("\nB", "\n\nB")
         .replace("\nA03", "\n \t\nA03")),
        ("trailing tabs", reference_target(rows=4).replace("\n", "\t\n")),
        ("no line ending at the end", reference_target(rows=4).rstrip("\n")),
        ("more keywords", reference_target(rows=4).replace(
            "IT8.7/1\n", 'IT8.7/2\nNUMBER_OF_SETS\t4\nMEASUREMENT_SOURCE\t"Illumination=D50 '
                         'ObserverAngle=2"\n\n# a comment\n')),
    ]

    def test_equal_codes_copy_adding_only_the_record_and_read_back(self):
        for name, text in self.VARIANTS:
            with self.subTest(name):
                self.fresh_dir()
                newline = "\r\n" if "\r\n" in text else "\n"
                copied = self.convert(text, "--from", 1, "--to", 1, "--range", "widest")
                record = (f'{RECORD}\t"tarvik-convert/{VERSION} from=1 to=1 condition=0 range=380-730 '
                          f'grid=10 decimals=keep others=unchanged"{newline}')
                self.assertEqual(copied, with_record(text, record))
                named = self.convert(text, "--format", "reference", "--from", 1, "--to", 1,
                                     "--range", "widest")
                self.assertEqual(named, copied)
                # The output reads back as the same layout: a second record
                # joins the first on its line, and nothing else changes.
                converted = self.convert(text, "--from", 1, "--to", 2, "--range", "widest")
                again = self.convert(converted, "--from", 2, "--to", 2, "--range", "widest")
                lines, again_lines = converted.splitlines(), again.splitlines()
                self.assertEqual(len(again_lines), len(lines))
                for line, again_line in zip(lines, again_lines):
                    if line.startswith(RECORD):
                        self.assertTrue(again_line.startswith(line[:-1] + "; tarvik-convert/"))
                    else:
                        self.assertEqual(again_line, line)

    def test_the_record_reads_back_and_kept_decimals_keep_every_width(self):
        text = reference_target(rows=5)
        converted = self.convert(text, "--from", 1, "--to", 2, "--range", "widest")
        # Without --from the record line says the file is in standard 2 now.
        back = self.convert(converted, "--to", 1, "--range", "widest")
        record = next(line for line in back.splitlines() if line.startswith(RECORD))
        self.assertIn("from=1 to=2", record)
        self.assertIn("; tarvik-convert/{}".format(VERSION), record)
        path = self.write("again.txt", converted)
        done = run("--from", 1, "--to", 2, "--range", "widest", path)
        self.assertEqual(done.returncode, 1)
        record_line = next(i for i, line in enumerate(converted.splitlines()) if line.startswith(RECORD))
        self.assertIn(f"again.txt:{record_line + 1}: the file was converted to standard 2 already",
                      done.stderr.decode())
        # Values in the file's own decimals fit their padded cells: every
        # converted and recomputed cell keeps its width and alignment.
        kept = self.convert(text, "--from", 1, "--to", 2, "--range", "widest", "--decimals", "keep")
        _, header, rows, _ = reference_parts(text)
        _, _, out_rows, _ = reference_parts(kept)
        for row, out_row in zip(rows, out_rows):
            for name, cell, out_cell in zip(header, row, out_row):
                assert_aligned(self, cell, out_cell, (name, cell, out_cell))
                if cell.startswith(" "):
                    self.assertEqual(len(out_cell), len(cell), (name, cell, out_cell))
        self.assertNotEqual(out_rows, rows)

    def test_detection_takes_only_this_layout(self):
        header = "\t".join(["ID", "Name"] + [f"{nm}nm" for nm in range(400, 701, 10)])
        row = "\t".join(["A1", "white"] + ["0.5"] * 31)
        cgats_names = "\t".join(["SAMPLE_ID", "SAMPLE_NAME"] + [f"nm{nm}" for nm in range(400, 701, 10)])
        cgats_data = f"BEGIN_DATA_FORMAT\n{cgats_names}\nEND_DATA_FORMAT\nBEGIN_DATA\n{row}\nEND_DATA\n"
        cases = [
            # name, file, where the record goes: "line" (this layout), "column" (TSV), "keyword" (CGATS)
            ("reference file", f'IT8.7/2\nORIGINATOR\t"x"\n{header}\n{row}\n', "line"),
            ("TSV with the same header", f"{header}\n{row}\n", "column"),
            ("TSV whose first field starts as a sheet type", f"IT8.7/2 id\t{header}\n7\t{row}\n",
             "not this layout"),
            ("CGATS with a comment listing wavelengths",
             f"IT8.7/2\n# 380nm\t390nm\t400nm\t410nm\n{cgats_data}", "keyword"),
            ("CGATS with a keyword naming two wavelengths",
             f"CGATS.17\nSPECTRAL_RANGE\t380\t730\n{cgats_data}", "keyword"),
        ]
        for name, text, where in cases:
            with self.subTest(name):
                self.fresh_dir()
                if where == "not this layout":  # but CGATS, by its sheet type, as before
                    done = run("--from", 1, "--to", 1, self.write("target.txt", text))
                    self.assertIn("there is no BEGIN_DATA_FORMAT section", done.stderr.decode())
                    continue
                out = self.convert(text, "--from", 1, "--to", 1).splitlines()
                if where == "column":
                    self.assertIn("\t" + RECORD + " tarvik-convert/", out[0])
                elif where == "keyword":
                    self.assertIn('KEYWORD "TARVIK_CONVERSION"', out)
                else:
                    self.assertEqual((out[2].split("\t")[0], out[3]), (RECORD, header))

    def test_a_stray_carriage_return_after_a_value_is_kept(self):
        # Found by the convert fuzzer: the rewritten value took the byte with it.
        text = reference_target(rows=2).replace(" 22.00\t", " 22.00\r\t", 1)
        converted = self.convert(text, "--from", 1, "--to", 2, "--range", "widest")
        row = next(line for line in converted.split("\n") if line.startswith("A01\t")).split("\t")
        source = next(line for line in text.split("\n") if line.startswith("A01\t")).split("\t")
        at = source.index(" 22.00\r")
        self.assertRegex(row[at], r"^ ?\d+\.\d+\r$")
        self.assertNotEqual(row[at], source[at])

    def test_refusals_name_the_file_line_and_what_is_wrong(self):
        text = reference_target(rows=3)
        lines = text.splitlines(keepends=True)
        header_line = next(i for i, line in enumerate(lines) if line.startswith("ID\t")) + 1
        short = "\t".join(lines[-1].split("\t")[:-2])
        cases = [
            ("no header row", ["--format", "reference"], "IT8.7/1\nDESCRIPTOR\t\"x\"\nNote: none\n",
             "target.txt: no header row: no tab-separated line names wavelength fields"),
            ("empty", ["--format", "reference"], "\n\n", "target.txt: the file is empty"),
            ("CGATS read as this layout", ["--format", "reference"],
             "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID nm400\nEND_DATA_FORMAT\n",
             "target.txt:2: a BEGIN_DATA_FORMAT or BEGIN_DATA line before any header row"),
            ("last row cut short", [], "".join(lines[:-1]) + short,
             f"target.txt:{len(lines)}: data row 3 has 49 values but the header row has 51 fields: "
             "the file ends inside the row, so it is truncated"),
            ("row short of a value", [], "".join(lines[:-2]) + short + "\n" + lines[-1],
             f"target.txt:{len(lines) - 1}: data row 2 has 49 values but the header row has 51 "
             "fields: a value is missing"),
            ("row with a value too many", [], "".join(lines[:-1]) + lines[-1].rstrip("\n") + "\t1\n",
             f"target.txt:{len(lines)}: data row 3 has more than 51 values"),
            ("fewer rows than NUMBER_OF_SETS", [], text.replace("IT8.7/1\n", "IT8.7/1\nNUMBER_OF_SETS 4\n"),
             "target.txt:" + str(len(lines) + 1) + ": NUMBER_OF_SETS is 4 but the file holds 3 data "
             "rows: the file is truncated"),
            ("a second table after END_DATA", [], text + "END_DATA\n" + lines[header_line - 1],
             f"target.txt:{len(lines) + 2}: a second header row after END_DATA"),
            ("a value that is no number", [], text.replace(" 22.00\t", " 22.0x\t", 1),
             f"target.txt:{header_line + 1}: data row 1 (patch A01), field '380nm': '22.0x' is not a number"),
        ]
        for name, options, content, message in cases:
            with self.subTest(name):
                self.fresh_dir()
                path = self.write("target.txt", content)
                done = run("--from", 1, "--to", 2, "--range", "widest", *options, path,
                           "-o", self.dir / "out.txt")
                self.assertEqual(done.returncode, 1, done.stderr.decode())
                self.assertIn(message, done.stderr.decode())
                self.assertNoStrayFiles("target.txt")


class ReferenceOnAFinerGrid(ConverterTest):

    @staticmethod
    def at_5nm(text):
        """The reference file with a band between each two: the 10 nm cells as
        they were, each new one the mean of its neighbours, padded alike."""
        lines = text.split("\n")
        header = lines.index(next(line for line in lines if line.startswith("ID\t")))
        first = lines[header].split("\t").index("380nm")

        def widen(cells, between):
            out = cells[:first]
            for i, cell in enumerate(cells[first:]):
                if i:
                    out.append(between(cells[first + i - 1], cell))
                out.append(cell)
            return out
        lines[header] = "\t".join(widen(lines[header].split("\t"),
                                        lambda a, b: f"{int(a[:-2]) + 5}nm"))
        for n in range(header + 1, len(lines)):
            if lines[n]:
                lines[n] = "\t".join(widen(lines[n].split("\t"),
                                           lambda a, b: f"{(float(a) + float(b)) / 2:6.2f}"))
        return "\n".join(lines)

    def test_grid_10_leaves_the_finer_bands_out_of_the_header_row_and_every_row(self):
        text = reference_target(rows=6)
        ten, five = self.write("ten.txt", text), self.write("five.txt", self.at_5nm(text))
        convert = ("--from", 1, "--to", 2, "--range", "380-730")
        self.assertEqual(run(*convert, ten, "-o", self.dir / "ten.out").returncode, 0)
        refused = run(*convert, five, "-o", self.dir / "five.out")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("--grid 10", refused.stderr.decode())
        done = run(*convert, "--grid", 10, five, "-o", self.dir / "five.out")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertIn("dropped", done.stderr.decode())

        def without_record(path):
            return [line for line in path.read_text().splitlines() if RECORD not in line]
        self.assertEqual(without_record(self.dir / "five.out"), without_record(self.dir / "ten.out"))

    def test_grid_10_refuses_a_keyword_line_it_cannot_bring_in_step(self):
        text = self.at_5nm(reference_target(rows=2)).replace(
            "IT8.7/1\n", "IT8.7/1\nSPECTRAL_BANDS\t81\n", 1)
        done = run("--from", 1, "--to", 2, "--range", "380-730", "--grid", 10,
                   self.write("five.txt", text), "-o", self.dir / "out.txt")
        self.assertEqual(done.returncode, 1)
        self.assertIn("--grid 10 cannot bring the file's SPECTRAL_BANDS line in step",
                      done.stderr.decode())
        self.assertFalse((self.dir / "out.txt").exists())


class PaddedTsv(ConverterTest):
    """Recomputed cells of a tab-separated file keep their padding, as CGATS's do."""

    def test_recomputed_cells_keep_their_alignment(self):
        text = reference.make_file("csv", 36, "D50", "2", ("LAB",), 2)
        lines = [line.split(",") for line in text.splitlines()]
        colour = [lines[0].index(name) for name in ("L*", "a*", "b*")]
        for r, row in enumerate(lines[1:]):
            for i in colour:
                row[i] = row[i].rjust(8) if r % 2 else row[i].ljust(8)
        padded = "\n".join("\t".join(row) for row in lines) + "\n"
        path = self.write("in.tsv", padded)
        done = run("--from", 1, "--to", 2, path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        out = [line.split("\t") for line in done.stdout.decode().splitlines()]
        changed = 0
        for row, out_row in zip(lines[1:], out[1:]):
            for i in colour:
                assert_aligned(self, row[i], out_row[i], (row[i], out_row[i]))
                self.assertEqual(len(out_row[i]), 8)
                changed += row[i] != out_row[i]
        self.assertGreater(changed, 0)


    def test_a_stray_carriage_return_in_a_cell_is_kept(self):
        # Found by the convert fuzzer: the rewritten value took the byte with it.
        names = ",".join(f"{nm}nm" for nm in range(400, 701, 10))
        values = [f"0.{i + 10}" for i in range(31)]
        text = f"id,{names}\nA1,{values[0]}\r,{','.join(values[1:])}\n"
        done = run("--from", 1, "--to", 2, self.write("in.csv", text))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        row = done.stdout.decode().split("\n")[1].split(",")
        self.assertEqual(row[1], repr(library_convert([[float(v) for v in values]], 1, 2, 0)[0][0]) + "\r")


class TabSeparatedCgats(ConverterTest):

    def convert(self, text, *options):
        path = self.write("chart.txt", text)
        out = self.dir / "out.txt"
        done = run(*options, path, "-o", out)
        return done, (out.read_bytes().decode() if out.exists() else None)

    def test_values_holding_spaces_convert_and_copy_byte_for_byte(self):
        text = tab_cgats()
        done, converted = self.convert(text, "--from", 1, "--to", 2)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        rows = [line.split("\t") for line in text.splitlines()
                if line[:1].isdigit() and "\t" in line]
        out_rows = [line.split("\t") for line in converted.splitlines()
                    if line[:1].isdigit() and "\t" in line]
        self.assertEqual(len(out_rows), len(rows))
        first = 6
        curves = [[float(v) for v in row[first:]] for row in rows]
        for row, out_row, curve in zip(rows, out_rows, library_convert(curves, 1, 2, 0)):
            self.assertEqual(out_row[:3], row[:3])  # "dark skin", "3YR 3.7/3.2" as they were
            self.assertEqual([float(v) for v in out_row[first:]], curve)
            want = reference.colour(curve, TAB_CGATS_BANDS[0], "D50", "2")
            for value, quantity in zip(out_row[3:6], "Lab"):
                self.assertLessEqual(abs(float(value) - want[quantity]), 0.005 + 1e-9)
        # The converter's own reading agrees: every field of every row.
        self.assertEqual(len(read_cgats(converted).records), 1)

        done, copied = self.convert(text, "--from", 1, "--to", 1)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        kept = "".join(line for line in copied.splitlines(keepends=True) if RECORD not in line)
        self.assertEqual(kept, text)

    def test_the_rule_takes_tabs_only_where_the_data_format_has_them_alone(self):
        names = ["SAMPLE_ID", "SAMPLE_NAME"] + [f"nm{nm}" for nm in range(400, 701, 10)]
        values = [f"0.{i + 10}" for i in range(31)]

        def cgats(format_line, row_line):
            return (f"CGATS.17\nBEGIN_DATA_FORMAT\n{format_line}\nEND_DATA_FORMAT\nBEGIN_DATA\n"
                    f"{row_line}\nEND_DATA\n")
        tabs, spaces = "\t".join(names), " ".join(names)
        mixed = " ".join(names[:2]) + "\t" + "\t".join(names[2:])
        cases = [
            # name, file, the name as read, or the refusal
            ("tabs, a name holding spaces", cgats(tabs, "1\tdark skin\t" + "\t".join(values)),
             "dark skin"),
            ("tabs with padding around values",
             cgats(tabs, "1 \t dark skin  \t " + " \t ".join(values) + " "), "dark skin"),
            ("tabs, a comment after the last value",
             cgats(tabs, "1\tdark skin\t" + "\t".join(values) + " # measured twice"), "dark skin"),
            ("tabs, a quoted name", cgats(tabs, '1\t"dark skin"\t' + "\t".join(values)), "dark skin"),
            ("tabs in the format, spaces in the rows", cgats(tabs, "1 white " + " ".join(values)),
             "white"),
            ("runs of tabs", cgats(tabs.replace("\t", "\t\t"),
                                   "1\t\tdark skin\t\t" + "\t\t".join(values)), "dark skin"),
            ("spaces: a name holding spaces must be quoted",
             cgats(spaces, "1 dark skin " + " ".join(values)),
             "chart.txt:6: data row 1 has more than 33 values but the format has 33 fields"),
            ("tabs and spaces in the format", cgats(mixed, "1\tdark skin\t" + "\t".join(values)),
             "chart.txt:6: data row 1 has more than 33 values"),
            # A number the fast reading passes must end where the tab rule ends its cell.
            ("tabs, two numbers in one spectral cell",
             cgats(tabs, "1\tdark skin\t0.5 0.6\t" + "\t".join(values[1:])),
             "chart.txt:6: data row 1 (patch 1), field 'nm400': '0.5 0.6' is not a number"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.fresh_dir()
                done, converted = self.convert(text, "--from", 1, "--to", 2)
                if expected.startswith("chart.txt"):
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(expected, done.stderr.decode())
                    continue
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                line = next(line for line in converted.splitlines() if line.startswith("1"))
                line = line.split(" #")[0]
                cells = ([c.strip(" ") for c in re.split(r"\t+", line)] if "\t" in line
                         else line.split())
                self.assertEqual(len(cells), len(names))
                self.assertEqual(cells[1].strip('"'), expected)
                converted_values = library_convert([[float(v) for v in values]], 1, 2, 0)[0]
                self.assertEqual([float(c) for c in cells[2:]], converted_values)
                done, copied = self.convert(text, "--from", 1, "--to", 1)
                kept = "".join(line for line in copied.splitlines(keepends=True) if RECORD not in line)
                self.assertEqual(kept, text)


if __name__ == "__main__":
    unittest.main()
