"""Long tables, a row a patch and wavelength (R's long form, pandas' melt):
guessed from the header, converted bit for bit as direct library calls in
either row order, written back row for row with every other byte kept, and
refused with the line, patch and field of what is wrong."""
import csv
import io
import unittest

from cli_harness import ConverterTest, bits, library_convert, run, run_default
from fixtures import band_list, sample_text

RECORD = "TARVIK_CONVERSION"


class LongTable:
    """Patches' curves a row a band: `head` names the columns, in which
    'id', 'nm' and 'value' stand for the patch, wavelength and value cells;
    any other name's cells hold `other`."""

    def __init__(self, first, last, patches=("A1", "B2", "C3"), head=("id", "nm", "value"),
                 names=None, spell=str, other="x", by_wavelength=False, step=10):
        self.bands = band_list(first, last, step)
        self.patches = list(patches)
        self.head = list(head)
        self.names = names or self.head
        self.spell, self.other, self.by_wavelength = spell, other, by_wavelength
        self.values = {(p, nm): sample_text(i, nm, b, 1.0)
                       for i, p in enumerate(self.patches) for b, nm in enumerate(self.bands)}

    def order(self):
        if self.by_wavelength:
            return [(p, nm) for nm in self.bands for p in self.patches]
        return [(p, nm) for p in self.patches for nm in self.bands]

    def text(self, delimiter=",", newline="\n", final_newline=True):
        def cell(role, p, nm):
            return {"id": p, "nm": self.spell(nm), "value": self.values[(p, nm)]}.get(role, self.other)
        lines = [delimiter.join(self.names)]
        lines += [delimiter.join(cell(role, p, nm) for role in self.head) for p, nm in self.order()]
        return newline.join(lines) + (newline if final_newline else "")

    def curves(self):
        return [[float(self.values[(p, nm)]) for nm in self.bands] for p in self.patches]


def read_rows(text, delimiter):
    return list(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter))


class Converts(ConverterTest):
    CASES = [
        # name, table, delimiter, newline, final newline, conversion
        ("R's order, csv", LongTable(380, 730), ",", "\n", True, (1, 2, 0)),
        ("pandas' order, crlf", LongTable(400, 700, by_wavelength=True), ",", "\r\n", True, (0, 1, 1)),
        ("pandas' melt of an indexed frame: variable holds 380nm",
         LongTable(380, 730, head=("row", "id", "nm", "value"), names=("", "id", "variable", "value"),
                   spell=lambda nm: f"{nm}nm", by_wavelength=True), ",", "\n", True, (2, 0, 0)),
        ("pivot_longer of a frame read by read.csv: names X380",
         LongTable(380, 730, names=("id", "name", "value"), spell=lambda nm: f"X{nm}"), ",", "\n", True,
         (2, 1, 1)),
        ("pivot_longer's name column, tsv, no last line break",
         LongTable(360, 750, head=("id", "nm", "value"), names=("patch", "name", "value")),
         "\t", "\n", False, (1, 0, 1)),
        ("wavelength first, other columns kept, semicolons",
         LongTable(400, 700, head=("nm", "L*", "id", "value", "note"),
                   names=("wavelength_nm", "L*", "sample_id", "Reflectance", "note"), other="50.1"),
         ";", "\n", True, (2, 1, 0)),
        ("pandas' order without a last line break", LongTable(380, 730, by_wavelength=True),
         ",", "\n", False, (1, 2, 1)),
        ("a set of samples beside its patches, values named R",
         LongTable(380, 730, head=("set", "id", "nm", "value"), names=("sample", "patch", "wavelength", "R"),
                   other="chart 1"), ",", "\n", True, (1, 2, 0)),
        ("a patch column of any name, beside named others",
         LongTable(400, 700, patches=("red", "dark blue"), names=("color", "Wavelength", "Reflectance")),
         ",", "\n", True, (0, 2, 0)),
    ]

    def test_converts_each_patch_bit_for_bit_in_its_rows(self):
        for name, table, delimiter, newline, final, conversion in self.CASES:
            with self.subTest(name):
                self.fresh_dir()
                source = table.text(delimiter, newline, final)
                path = self.write("in.txt", source)
                done = run("--from", conversion[0], "--to", conversion[1], "--condition",
                           conversion[2], path)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                output = done.stdout.decode()
                self.assertEqual(output.count("\n"), source.count("\n"))
                self.assertEqual(output.count("\r\n"), source.count("\r\n"))
                rows, was = read_rows(output, delimiter), read_rows(source, delimiter)
                # The record once, in a last header cell with no cell below it.
                self.assertEqual(rows[0][:-1], was[0])
                self.assertRegex(rows[0][-1], "^{} tarvik-convert/\\S+ from={} to={} condition={} ".format(
                    RECORD, *conversion))
                expected = library_convert(table.curves(), *conversion)
                value = table.head.index("value")
                for (patch, nm), row, old in zip(table.order(), rows[1:], was[1:]):
                    self.assertEqual(row[:value] + row[value + 1:], old[:value] + old[value + 1:])
                    want = expected[table.patches.index(patch)][table.bands.index(nm)]
                    self.assertEqual(bits(float(row[value])), bits(want), f"{patch} at {nm} nm")

    def test_grid_10_leaves_the_finer_rows_out(self):
        for by_wavelength, newline, step in ((False, "\n", 5), (True, "\r\n", 5), (True, "\n", 2)):
            with self.subTest(by_wavelength=by_wavelength, step=step):
                self.fresh_dir()
                table = LongTable(380, 730, step=step, by_wavelength=by_wavelength,
                                  head=("id", "note", "nm", "value"))
                source = table.text(",", newline)
                done = run("--from", 1, "--to", 2, "--grid", 10, self.write("in.csv", source))
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertIn("bands off the 10 nm grid", done.stderr.decode())
                output = done.stdout.decode()
                kept = [line for line in source.split(newline)[1:-1] if int(line.split(",")[2]) % 10 == 0]
                rows = read_rows(output, ",")
                self.assertEqual([row[:3] for row in rows[1:]], [line.split(",")[:3] for line in kept])
                self.assertEqual(output.count(newline), len(kept) + 1)
                bands = [nm for nm in table.bands if nm % 10 == 0]
                curves = [[float(table.values[(p, nm)]) for nm in bands] for p in table.patches]
                expected = library_convert(curves, 1, 2, 0)
                for row in rows[1:]:
                    want = expected[table.patches.index(row[0])][bands.index(int(row[2]))]
                    self.assertEqual(bits(float(row[3])), bits(want), row[:3])

    def test_columns_aligned_with_blanks(self):
        table = LongTable(400, 700, patches=("A1", "B2"))
        lines = [f"{'id':>4} {'nm':>5} {'value':>24}"]
        lines += [f"{p:>4} {nm:>5} {table.values[(p, nm)]:>24}" for p, nm in table.order()]
        done = run("--from", 0, "--to", 1, self.write("in.txt", "\n".join(lines) + "\n"))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        expected = library_convert(table.curves(), 0, 1, 0)
        out = done.stdout.decode().split("\n")
        self.assertTrue(out[0].startswith(lines[0] + ' "' + RECORD + " "), out[0])
        for (patch, nm), line, was in zip(table.order(), out[1:], lines[1:]):
            self.assertEqual(line[:11], was[:11])
            value = line[11:].split('"')[0]
            self.assertEqual(bits(float(value)), bits(expected[table.patches.index(patch)][table.bands.index(nm)]))

    def test_decimal_commas_read_and_written_back(self):
        for delimiter, by_wavelength in ((";", False), ("\t", True)):
            with self.subTest(delimiter=delimiter, by_wavelength=by_wavelength):
                self.fresh_dir()
                table = LongTable(380, 730, by_wavelength=by_wavelength)
                for key, text in table.values.items():
                    table.values[key] = f"{float(text):.5f}".replace(".", ",")
                done = run_default("--from", 1, "--to", 2, self.write("in.csv", table.text(delimiter)))
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                rows = read_rows(done.stdout.decode(), delimiter)[1:]
                curves = [[float(table.values[(p, nm)].replace(",", ".")) for nm in table.bands]
                          for p in table.patches]
                expected = library_convert(curves, 1, 2, 0)
                for (patch, nm), row in zip(table.order(), rows):
                    self.assertRegex(row[2], r"^-?\d+,\d{5}$")
                    want = expected[table.patches.index(patch)][table.bands.index(nm)]
                    self.assertEqual(row[2], f"{want:.5f}".replace(".", ","), f"{patch} at {nm} nm")

    def test_a_wavelength_a_row_with_a_patch_named_value_stays_one(self):
        # Its third column of numbers is a patch, never a long table's patch ids.
        text = "wavelength,value,other\n" + "".join(f"{nm},0.{nm},0.5\n" for nm in range(400, 701, 10))
        done = run("--from", 1, "--to", 2, self.write("in.csv", text))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        rows = read_rows(done.stdout.decode(), ",")
        self.assertEqual(rows[0][:3], ["wavelength", "value", "other"])
        # Read as a long table, each row would gain a record cell.
        self.assertEqual([len(row) for row in rows[1:32]], [3] * 31)

    def test_default_decimals_are_each_patchs_own(self):
        table = LongTable(400, 700, patches=("a", "b"))
        for key in table.values:
            table.values[key] = f"{float(table.values[key]):.4f}"
        done = run_default("--from", 1, "--to", 2, self.write("in.csv", table.text()))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        for row in read_rows(done.stdout.decode(), ",")[1:]:
            self.assertRegex(row[2], r"^\d\.\d{4}$")


class WritesBack(ConverterTest):
    def test_equal_codes_keep_every_byte_but_the_record_and_read_back(self):
        for delimiter, newline, by_wavelength in ((",", "\n", False), ("\t", "\r\n", True)):
            with self.subTest(by_wavelength=by_wavelength):
                self.fresh_dir()
                table = LongTable(380, 730, head=("id", "nm", "value", "note"),
                                  other='"a, quoted note"', by_wavelength=by_wavelength)
                source = table.text(delimiter, newline).replace(
                    table.values[("A1", 390)], "  " + table.values[("A1", 390)] + " ", 1)
                first = self.dir / "first"
                done = run("--from", 1, "--to", 1, self.write("in", source), "-o", first)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                once = first.read_bytes().decode()
                header, rest = source.split(newline, 1)
                self.assertTrue(once.startswith(header + delimiter), once[:200])
                self.assertTrue(once.endswith(newline + rest), "a row's bytes changed")
                record = read_rows(once, delimiter)[0][-1]
                self.assertTrue(record.startswith(RECORD + " tarvik-convert/"), record)
                self.assertIn(" from=1 to=1 ", record)

                # Read back: the record is found, and grows; the rows stay.
                done = run("--from", 1, "--to", 1, first)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                twice = done.stdout.decode()
                self.assertTrue(twice.endswith(newline + rest))
                self.assertEqual(read_rows(twice, delimiter)[0][-1].count(" from=1 to=1 "), 2)

    def test_a_converted_table_knows_its_standard(self):
        table = LongTable(400, 700, by_wavelength=True)
        there = self.dir / "there.csv"
        self.assertEqual(run("--from", 1, "--to", 2, self.write("in.csv", table.text()), "-o",
                             there).returncode, 0)
        refused = run("--from", 1, "--to", 0, there)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("was converted to standard 2 already", refused.stderr.decode())
        back = run("--to", 1, there)
        self.assertEqual(back.returncode, 0, back.stderr.decode())
        self.assertIn(" from=2 to=1 ", read_rows(back.stdout.decode(), ",")[0][-1])

    def test_a_table_of_1_0_0_with_a_record_column_reads_back(self):
        # 1.0.0 wrote its record in a last column of every row; converted
        # again, the column leaves and the header's cell holds the record.
        table = LongTable(400, 700, head=("id", "nm", "value", "record"), names=("id", "nm", "value", RECORD),
                          other='"tarvik-convert 1.0.0: standard 1 to 2, condition 0, 400-700 nm"')
        path = self.write("old.csv", table.text())
        refused = run("--from", 1, "--to", 0, path)
        self.assertEqual(refused.returncode, 1)
        self.assertIn('was converted to standard 2 already (the last conversion its TARVIK_CONVERSION record '
                      'names is "standard 1 to 2")', refused.stderr.decode())
        done = run("--to", 0, path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        rows = read_rows(done.stdout.decode(), ",")
        self.assertEqual(rows[0][:3], ["id", "nm", "value"])
        self.assertRegex(rows[0][3], f"^{RECORD} tarvik-convert/\\S+ from=2 to=0 ")
        self.assertEqual({len(row) for row in rows[1:]}, {3})


class Refuses(ConverterTest):
    def refusal_cases(self):
        table = LongTable(400, 700, patches=("A1", "B2"))
        good = table.text()
        lines = good.split("\n")
        a1_430 = lines.index("A1,430," + table.values[("A1", 430)])
        b2_470 = lines.index("B2,470," + table.values[("B2", 470)])
        def without(n):
            return "\n".join(lines[:n] + lines[n + 1:])
        def replaced(n, old, new):
            return "\n".join(lines[:n] + [lines[n].replace(old, new)] + lines[n + 1:])
        # name, text, --format, line, words
        return [
            ("no header, read as long", "157,400,0.1\n157,410,0.2\n300,400,0.1\n300,410,0.2\n",
             "long", 1, "no header row: the first line holds only numbers (157, 400, 0.1); a long table"),
            ("no header, guessed", "157,400,0.1\n157,410,0.2\n300,400,0.1\n300,410,0.2\n",
             None, 1, "no header row: the first line holds only numbers (157, 400, 0.1)"),
            ("first patch lacks a band", without(a1_430), None, a1_430 + 1,
             "patch A1 has no row for 430 nm (between 420 and 440 nm"),
            ("first patch off its step", replaced(a1_430, ",430,", ",435,"), None, a1_430 + 1,
             "patch A1 has 435 nm after 420 nm (15 nm apart"),
            ("a later patch lacks a band", without(b2_470), None, b2_470 + 1,
             "patch B2 has no row for 470 nm (the row at line"),
            ("a band twice", replaced(b2_470, ",470,", ",460,"), None, b2_470 + 1,
             "patch B2 has a second row for 460 nm (the first is at line"),
            ("a band off the grid", replaced(b2_470, ",470,", ",475,"), None, b2_470 + 1,
             "patch B2 has a row for 475 nm, which is not a wavelength of the first patch"),
            ("a band past the first patch's", good + "B2,710,0.5\n", None, len(lines),
             "patch B2 has a row for 710 nm past the last wavelength of the first patch"),
            ("a value that is no number", replaced(b2_470, table.values[("B2", 470)], "n/a"), None,
             b2_470 + 1, "patch B2, 470 nm: 'n/a' is not a number"),
            ("a patch's rows apart", good + "\n" + "\n".join(l for l in lines if l.startswith("B2")),
             None, len(lines) + 1, "the rows of patch B2 are not together"),
            ("one decimal mark throughout", "id;nm;value\n" + "".join(
                f"{p};{nm};0{',' if p == 'A' else '.'}5\n" for p in "AB" for nm in range(400, 701, 10)),
             None, 33, "patch B, 400 nm: '0.5' has a decimal point, but the table writes its decimals "
                       "with a comma (line 2, patch A, 400 nm: '0,5')"),
            ("a row cut short", replaced(b2_470, "B2,470," + table.values[("B2", 470)], "B2,470"), None,
             b2_470 + 1, "the row has 2 fields but the header has 3: a value is missing or the row is cut short"),
            ("the first row cut short, read as long", "value,nm,id\n0.5\n0.5,400,A\n", "long", 2,
             "the row has 1 fields but the header has 3"),
            ("no value column", good.replace("id,nm,value", "id,nm,count", 1), "long", 1,
             "the header names no value column"),
            ("a patch a row", "id,400,410,420\nA,1,2,3\n", "long", 1,
             "the header names 3 wavelengths across"),
        ]

    def test_refusals_name_line_patch_and_reason(self):
        for name, text, layout, line, words in self.refusal_cases():
            with self.subTest(name):
                self.fresh_dir()
                path = self.write("in.csv", text)
                options = ["--format", layout] if layout else []
                done = run("--from", 1, "--to", 2, *options, path, "-o", self.dir / "out.csv")
                self.assertEqual(done.returncode, 1, done.stdout.decode())
                message = done.stderr.decode()
                self.assertIn(f"in.csv:{line}: {words}", message)
                self.assertFalse((self.dir / "out.csv").exists())

    def test_a_held_table_past_its_bound_is_refused(self):
        # Each patch's rows apart: no patch is whole before the last rows.
        table = LongTable(380, 730, patches=[f"P{p:06d}" for p in range(40000)], by_wavelength=True)
        done = run("--from", 1, "--to", 2, self.write("big.csv", table.text()))
        self.assertEqual(done.returncode, 1)
        self.assertIn("read whole before it is written, and this one is larger than the limit of 16 MiB",
                      done.stderr.decode())


if __name__ == "__main__":
    unittest.main()
