"""read_measurements() over every layout the converter reads, against a tiny
independent reading of the same text: wavelengths, values, keywords, fields."""

import importlib.util
import os
import re
import unittest

from tarvik_standard import FileError, read_measurements

from .support import SOURCE_DIR, needs_files

EXAMPLES = os.path.join(SOURCE_DIR, "examples")
needs_xarray = unittest.skipIf(importlib.util.find_spec("xarray") is None,
                               "xarray is not installed for this interpreter")

# Two tables, a repeated keyword, a quoted value with blanks and a comment.
TWO_TABLES = b"""CGATS.17
ORIGINATOR "two tables"
NOTE "first"
NOTE "second"
BEGIN_DATA_FORMAT
SAMPLE_ID nm400 nm410 nm420
END_DATA_FORMAT
BEGIN_DATA
A1 0.1 0.25 1e-1
# a comment
"A 2" 0.30000000000000004 0.5 0.7
END_DATA
DESCRIPTOR "table two"
BEGIN_DATA_FORMAT
SAMPLE_ID SPECTRAL_NM_410 SPECTRAL_NM_400 XYZ_X XYZ_Y XYZ_Z
END_DATA_FORMAT
BEGIN_DATA
B1 0.4 0.3 41.2 42.5 35.0
END_DATA
"""

# Semicolons, quoted fields with the delimiter, a doubled quote and a line break.
SEMICOLONS = ('\ufeffid;"note";400;410;420;L*;a*;b*\r\n'
              '"P;1";"say ""hi""";0.5;0.6;0.7;50.0;1.5;-2.25\r\n'
              '\r\n'
              'P2;"two\nlines";1;2;3;60;0;0\r\n').encode("utf-8")


def independent(text, cgats):
    """(fields, rows of cell texts, keywords) of the first table, read plainly."""
    lines = text.splitlines()
    if not cgats:
        delimiter = "\t" if "\t" in lines[0] else ","
        fields = [f.strip() for f in lines[0].split(delimiter)]
        return fields, [line.split(delimiter) for line in lines[1:] if line.strip()], {}
    tokens = [[t.strip('"') for t in re.findall(r'"[^"]*"|\S+', line.split("#")[0] if not line.lstrip().startswith('"') else line)]
              for line in lines]
    begin = next(i for i, t in enumerate(tokens) if t and t[0] == "BEGIN_DATA_FORMAT")
    fields = tokens[begin + 1]
    start = next(i for i, t in enumerate(tokens) if t and t[0] == "BEGIN_DATA")
    end = next(i for i, t in enumerate(tokens) if t and t[0] == "END_DATA")
    rows = [t for t in tokens[start + 1:end] if t]
    keywords = {}
    for t in tokens[1:begin]:
        # The counts are checked against the data, not kept.
        if len(t) >= 2 and t[0] not in ("KEYWORD", "NUMBER_OF_FIELDS", "NUMBER_OF_SETS"):
            keywords.setdefault(t[0], []).append(t[1])
    return fields, rows, keywords


def wavelength(field):
    found = re.fullmatch(r"(?:SPECTRAL_NM_?|nm)?(\d+)(?:nm)?", field)
    return float(found.group(1)) if found else None


@needs_files
@needs_xarray
class EveryLayout(unittest.TestCase):
    def test_the_examples_as_an_independent_reading_sees_them(self):
        names = sorted(n for n in os.listdir(EXAMPLES) if n.startswith("measurements_"))
        self.assertEqual(len(names), 4)
        for name in names:
            with self.subTest(name):
                path = os.path.join(EXAMPLES, name)
                with open(path, encoding="utf-8") as file:
                    text = file.read()
                cgats = name.endswith(".cgats")
                fields, rows, keywords = independent(text, cgats)
                data = read_measurements(path, text=True)
                bands = sorted((wavelength(f), i) for i, f in enumerate(fields) if wavelength(f) is not None)
                self.assertEqual(list(data.wavelength.values), [w for w, _ in bands])
                self.assertEqual(data.spectra.shape, (len(rows), len(bands)))
                for r, row in enumerate(rows):
                    self.assertEqual(list(data.spectra.values[r]), [float(row[i]) for _, i in bands])
                    self.assertEqual(list(data.spectra_text.values[r]), [row[i] for _, i in bands])
                self.assertEqual(data.spectra.attrs["fields"], [fields[i] for _, i in bands])
                for keyword, values in keywords.items():
                    self.assertEqual(data.attrs[keyword], values[0] if len(values) == 1 else values)
                self.assertEqual(data.attrs["format"], "CGATS" if cgats else "CSV")
                # The id and name fields stand along patch, as the file spells them.
                self.assertEqual(list(data[fields[0]].values), [row[0] for row in rows])
                if "LAB_L" in fields:
                    at = [fields.index(f) for f in ("LAB_L", "LAB_A", "LAB_B")]
                    self.assertEqual(data.Lab.values.tolist(), [[float(row[i]) for i in at] for row in rows])
                    self.assertEqual(list(data.component_Lab.values), ["L", "a", "b"])
                frame = data.spectra.to_dataframe()
                self.assertEqual(len(frame), len(rows) * len(bands))

    def test_several_tables_quotes_and_repeated_keywords(self):
        first = read_measurements(TWO_TABLES)
        self.assertEqual(first.attrs["NOTE"], ["first", "second"])
        self.assertEqual(list(first.SAMPLE_ID.values), ["A1", "A 2"])
        self.assertEqual(first.spectra.values.tolist(), [[0.1, 0.25, 0.1], [0.30000000000000004, 0.5, 0.7]])
        self.assertEqual(list(first.line.values), [9, 11])
        second = read_measurements(TWO_TABLES, table=1)
        # Sorted by wavelength, whatever the fields' order; the first header speaks for both.
        self.assertEqual(list(second.wavelength.values), [400.0, 410.0])
        self.assertEqual(second.spectra.values.tolist(), [[0.3, 0.4]])
        self.assertEqual(second.XYZ.values.tolist(), [[41.2, 42.5, 35.0]])
        self.assertEqual((second.attrs["ORIGINATOR"], second.attrs["DESCRIPTOR"]), ("two tables", "table two"))
        with self.assertRaises(IndexError):
            read_measurements(TWO_TABLES, table=2)

    def test_unquoted_values_are_whole(self):
        # A spreadsheet's re-save: quotes dropped, lines padded with tabs.
        resaved = TWO_TABLES.replace(b'"first"', b"ILLUMINANT, D50\t\t# a note\t").replace(
            b'"second"', b"OBSERVER, 2 degree\t\t").replace(b'"two tables"', b"two tables  \t")
        first = read_measurements(resaved)
        self.assertEqual(first.attrs["NOTE"], ["ILLUMINANT, D50", "OBSERVER, 2 degree"])
        self.assertEqual(first.attrs["ORIGINATOR"], "two tables")

    def test_comment_lines_before_the_header(self):
        comments = b"#  QUANTITY\ttransmittance\n# made by hand\n"
        for text in (b"id,400,410,420\nP1,0.1,0.2,0.3\n", b"nm\tP1\n400\t0.1\n410\t0.2\n420\t0.3\n"):
            with self.subTest(text[:2]):
                data = read_measurements(comments + text)
                self.assertEqual(list(data.wavelength.values), [400.0, 410.0, 420.0])
                self.assertEqual(data.spectra.values.tolist(), [[0.1, 0.2, 0.3]])

    def test_a_converted_file_reads_with_its_record(self):
        from tarvik_standard import convert_file

        for name in ("measurements_380_730.cgats", "measurements_400_700.csv"):
            with self.subTest(name):
                path = os.path.join(EXAMPLES, name)
                converted = read_measurements(convert_file(path, from_standard=1, to_standard=2).data)
                # Once for the file, as an attribute; no column of it.
                self.assertRegex(converted.attrs["TARVIK_CONVERSION"], r"^tarvik-convert/\S+ from=1 to=2 ")
                self.assertNotIn("TARVIK_CONVERSION", converted.data_vars)
                self.assertEqual(converted.spectra.shape, read_measurements(path).spectra.shape)

    def test_files_written_by_1_0_0_read_with_their_record(self):
        # 1.0.0 kept a CSV/TSV record in a column of every row, a CGATS one in its keyword.
        legacy = os.path.join(SOURCE_DIR, "tests", "cli", "legacy")
        cgats = read_measurements(os.path.join(legacy, "converted_1_0_0.cgats"))
        self.assertEqual(cgats.attrs["TARVIK_CONVERSION"],
                         "tarvik-convert 1.0.0: standard 1 to 2, condition 0, 400-700 nm")
        for name in ("converted_1_0_0.csv", "converted_1_0_0.tsv"):
            with self.subTest(name):
                data = read_measurements(os.path.join(legacy, name))
                self.assertEqual(data.spectra.shape, (2, 31))
                self.assertEqual(set(data.TARVIK_CONVERSION.values),
                                 {"tarvik-convert 1.0.0: standard 1 to 2, condition 0, 400-700 nm"})

    @unittest.skipIf(importlib.util.find_spec("pandas") is None, "needs pandas")
    def test_a_converted_csv_is_the_same_table_in_pandas(self):
        # pandas as a data scientist calls it: the record is one column, all empty, after the table's.
        import io

        import pandas as pd

        from tarvik_standard import convert_file

        for name, sep in (("measurements_400_700.csv", ","), ("measurements_360_750.tsv", "\t")):
            with self.subTest(name):
                path = os.path.join(EXAMPLES, name)
                before = pd.read_csv(path, sep=sep)
                after = pd.read_csv(io.BytesIO(convert_file(path, from_standard=1, to_standard=2).data), sep=sep)
                record = after.columns[-1]
                self.assertRegex(record, r"^TARVIK_CONVERSION tarvik-convert/\S+ from=1 to=2 ")
                self.assertTrue(after[record].isna().all())
                table = after.drop(columns=[record])
                self.assertEqual(list(table.columns), list(before.columns))
                self.assertEqual(list(table.dtypes), list(before.dtypes))
                self.assertEqual(table.shape, before.shape)
                self.assertEqual(list(table.iloc[:, 0]), list(before.iloc[:, 0]))

    def test_csv_with_semicolons_quotes_and_line_breaks(self):
        data = read_measurements(SEMICOLONS)
        self.assertEqual(list(data.id.values), ["P;1", "P2"])
        self.assertEqual(list(data.note.values), ['say "hi"', "two\nlines"])
        self.assertEqual(data.spectra.values.tolist(), [[0.5, 0.6, 0.7], [1.0, 2.0, 3.0]])
        self.assertEqual(data.Lab.values.tolist(), [[50.0, 1.5, -2.25], [60.0, 0.0, 0.0]])
        self.assertEqual(list(data.line.values), [2, 4])
        df = data.drop_dims(["component_Lab"]).to_dataframe()
        self.assertEqual(df.shape[0], 6)

    def test_a_wavelength_a_row_and_fields_named_like_the_datasets_own(self):
        rows = ["wavelength,A1,B 2"] + [f"{nm},{0.1 + nm / 1000:.4f},{0.9 - nm / 1000:.4f}"
                                        for nm in range(400, 431, 10)]
        data = read_measurements(("\n".join(rows) + "\n").encode())
        self.assertEqual(list(data.wavelength.values), [400.0, 410.0, 420.0, 430.0])
        self.assertEqual(data.spectra.values.tolist(), [[0.5, 0.51, 0.52, 0.53], [0.5, 0.49, 0.48, 0.47]])
        named = read_measurements(b"id,line,wavelength,400nm\nP1,x,y,0.5\n")
        self.assertEqual((named["line (field)"].item(), named["wavelength (field)"].item()), ("x", "y"))
        self.assertEqual(named.line.item(), 2)

    def test_a_long_table_reads_as_its_wide_form_in_either_order(self):
        values = {(p, nm): f"{0.1 + p / 10 + nm / 10000:.4f}" for p in range(3) for nm in range(400, 701, 10)}
        wide = ["id," + ",".join(f"{nm}" for nm in range(400, 701, 10))]
        wide += [f"P{p}," + ",".join(values[(p, nm)] for nm in range(400, 701, 10)) for p in range(3)]
        expected = read_measurements(("\n".join(wide) + "\n").encode(), text=True)
        by_patch = [(p, nm) for p in range(3) for nm in range(400, 701, 10)]
        by_wavelength = [(p, nm) for nm in range(400, 701, 10) for p in range(3)]
        for order in (by_patch, by_wavelength):
            text = "id,wavelength,value,note\n" + "".join(f"P{p},{nm},{values[(p, nm)]},x\n" for p, nm in order)
            with self.subTest(first=order[1]):
                data = read_measurements(text.encode(), text=True)
                self.assertEqual(list(data.wavelength.values), list(expected.wavelength.values))
                self.assertEqual(data.spectra.values.tolist(), expected.spectra.values.tolist())
                self.assertEqual(data.spectra_text.values.tolist(), expected.spectra_text.values.tolist())
                self.assertEqual(list(data.id.values), ["P0", "P1", "P2"])
                self.assertEqual(data.attrs["format"], expected.attrs["format"])

    def test_columns_aligned_with_blanks(self):
        patch_rows = (b"  id       400     410     420 TARVIK_CONVERSION\n"
                      b"  A1    0.5000  0.5100  0.5200 \"tarvik-convert 1.0.0: standard 0 to 1\"\n"
                      b"dark    0.2500  0.2600  0.2700 \"tarvik-convert 1.0.0: standard 0 to 1\"\n")
        data = read_measurements(patch_rows)
        self.assertEqual(list(data.id.values), ["A1", "dark"])
        self.assertEqual(data.spectra.values.tolist(), [[0.5, 0.51, 0.52], [0.25, 0.26, 0.27]])
        self.assertIn("standard 0 to 1", data.TARVIK_CONVERSION.values[1])
        rows = ["nm      A1      B2"] + [f"{nm}  {0.1 + nm / 1000:6.4f}  {0.9 - nm / 1000:6.4f}"
                                        for nm in range(400, 431, 10)]
        data = read_measurements(("\n".join(rows) + "\n").encode())
        self.assertEqual(list(data.wavelength.values), [400.0, 410.0, 420.0, 430.0])
        self.assertEqual(data.spectra.values.tolist(), [[0.5, 0.51, 0.52, 0.53], [0.5, 0.49, 0.48, 0.47]])

    def test_decimal_commas_read_as_their_point_twins(self):
        from tarvik_standard import convert_file

        with open(os.path.join(EXAMPLES, "measurements_380_730.cgats"), "rb") as file:
            cgats = file.read()
        data_lines = cgats.split(b"BEGIN_DATA\n")[1].split(b"END_DATA")[0]
        semicolons = (b"id;400nm;410;420\nA1;0.5000;0.5100;0.5200\nB2;0.1234;1;0.0001\n")
        rows = b"nm\tA1\tB2\n400\t0.25\t1\n410\t0.5\t0.125\n"
        for point in (cgats.replace(data_lines, data_lines), semicolons, rows):
            if point is cgats:
                comma = cgats.replace(data_lines, data_lines.replace(b".", b","))
            else:
                comma = point.replace(b".", b",")
            with self.subTest(point[:20]):
                expected, read = read_measurements(point), read_measurements(comma)
                self.assertEqual(read.spectra.values.tolist(), expected.spectra.values.tolist())
                if "Lab" in expected:
                    self.assertEqual(read.Lab.values.tolist(), expected.Lab.values.tolist())
        # A mix is refused as the converter refuses it, by its place.
        bands = range(400, 701, 10)
        mixed = ("id;" + ";".join(f"{nm}nm" for nm in bands) + "\nA1;" + ";".join("0,5000" for _ in bands) +
                 "\nB2;" + ";".join("0.0001" if nm == 420 else "1" for nm in bands) + "\n").encode()
        caught = []
        for refused in (lambda: read_measurements(mixed), lambda: convert_file(mixed, from_standard=1, to_standard=2)):
            with self.assertRaises(FileError) as raised:
                refused()
            caught.append(raised.exception)
        for error in caught:
            self.assertEqual((error.line, error.patch, error.field), (3, "B2", "420nm"))
            self.assertIn("'0.0001' has a decimal point, but the table writes its decimals with a comma "
                          "(line 2, field '400nm': '0,5000')", str(error))

    def test_patches_are_indexed_by_their_ids_when_the_ids_tell_them_apart(self):
        rows = ["wavelength,A1,B 2"] + [f"{nm},0.5,0.4" for nm in range(400, 431, 10)]
        for source, ids, lines in (
                (os.path.join(EXAMPLES, "measurements_380_730.cgats"), ["A1", "A2", "A3", "A4", "A5", "A6"],
                 [17, 18, 19, 20, 21, 22]),
                (os.path.join(EXAMPLES, "measurements_400_700.csv"), [f"P0{i}" for i in range(1, 7)],
                 [2, 3, 4, 5, 6, 7]),
                # A wavelength a row: the header's names, the index and no second copy.
                (("\n".join(rows) + "\n").encode(), ["A1", "B 2"], [1, 1])):
            with self.subTest(ids[0]):
                data = read_measurements(source)
                self.assertEqual(list(data.indexes["patch"]), ids)
                self.assertEqual(list(data.row.values), list(range(1, len(ids) + 1)))
                self.assertEqual(list(data.line.values), lines)
                self.assertNotIn("patch (field)", data.coords)
                self.assertEqual(data.spectra.sel(patch=ids[1]).values.tolist(), data.spectra.values[1].tolist())
                self.assertEqual(list(data.spectra.to_pandas().index), ids)
        # Repeated or missing ids: no index, the row number tells the rows apart.
        for text in (b"id,400nm,410nm\nP1,0.5,0.5\nP1,0.4,0.4\n", b"id,400nm,410nm\nP1,0.5,0.5\n,0.4,0.4\n"):
            with self.subTest(text):
                data = read_measurements(text)
                self.assertNotIn("patch", data.indexes)
                self.assertEqual(list(data.row.values), [1, 2])
                self.assertEqual(list(data.spectra.to_pandas().index), [0, 1])

    def test_what_the_converter_refuses_to_read_is_refused_here(self):
        cases = [
            (TWO_TABLES.replace(b"A1 0.1 0.25 1e-1", b"A1 0.1 0.25"), 9, "has 3 values but the format has 4"),
            (TWO_TABLES.replace(b'"A 2"', b'"A 2'), 11, "quoted value is not closed"),
            (TWO_TABLES[:TWO_TABLES.index(b"END_DATA")], None, "no END_DATA"),
            (b"id,400nm\nP1,\"x\n", 2, "quoted field is never closed"),
            (b"id,400nm\nP1,0.x\n", 2, "'0.x' is not a number"),
            (b"\0\1", None, "binary file"),
        ]
        for data, line, words in cases:
            with self.subTest(words):
                with self.assertRaises(FileError) as caught:
                    read_measurements(data)
                self.assertIn(words, str(caught.exception))
                if line is not None:
                    self.assertEqual(caught.exception.line, line)

    def test_values_are_refused_as_the_converter_refuses_them(self):
        from tarvik_standard import convert_file

        with open(os.path.join(EXAMPLES, "measurements_380_730.cgats"), "rb") as file:
            cgats = file.read()
        with open(os.path.join(EXAMPLES, "measurements_400_700.csv"), "rb") as file:
            csv = file.read()
        # (file, the cell's text, its replacement): spectral cells, then colorimetric ones.
        cases = [(csv, b"17.4400", value)
                 for value in (b"nan", b"inf", b"-inf", b"1e309", b"1e-400", b"", b"\"0,5\"")]
        cases += [(cgats, b"96.40", value) for value in (b"nan", b"inf", b"1e309", b"1e-400")]
        for data, find, value in cases:
            bad = data.replace(find, value, 1)
            with self.subTest(value=value, cgats=data is cgats):
                with self.assertRaises(FileError) as read:
                    read_measurements(bad, name="mine")
                with self.assertRaises(FileError) as converted:
                    convert_file(bad, name="mine", from_standard=1, to_standard=2)
                read, converted = read.exception, converted.exception
                self.assertEqual((read.line, read.patch, read.field),
                                 (converted.line, converted.patch, converted.field))
                self.assertIsNotNone(read.field)
                # The converter adds what it would have done with a colorimetric field.
                self.assertEqual(str(read), str(converted).split(", so the colorimetry")[0])
        # A wavelength a row: the patch is the column's, the field the row's wavelength.
        rows = ["wavelength,A1,B 2"] + [f"{nm},0.5,{'nan' if nm == 410 else '0.5'}"
                                        for nm in range(400, 701, 10)]
        bad = ("\n".join(rows) + "\n").encode()
        for refused in (lambda: read_measurements(bad), lambda: convert_file(bad, from_standard=1, to_standard=2)):
            with self.assertRaises(FileError) as caught:
                refused()
            error = caught.exception
            self.assertEqual(str(error), "input:3: column 3 (patch B 2), 410 nm: 'nan' is not a finite number")
            self.assertEqual((error.line, error.patch, error.field), (3, "B 2", "410"))
        # What both refuse alike: a colorimetric value with a decimal comma in a table of points.
        comma = cgats.replace(b"96.40", b"96,40", 1)
        errors = []
        for refused in (lambda: read_measurements(comma), lambda: convert_file(comma, from_standard=1, to_standard=2)):
            with self.assertRaises(FileError) as caught:
                refused()
            errors.append(caught.exception)
        for error in errors:
            self.assertEqual((error.line, error.patch, error.field), (17, "A1", "LAB_L"))
            self.assertIn("'96,40' has a decimal comma, but the table writes its decimals with a point", str(error))
        self.assertTrue(read_measurements(cgats).spectra.values.flags.writeable)


if __name__ == "__main__":
    unittest.main()
