"""Exports in layouts instruments and chart readers write, converted as a
user would: every band bit for bit the library's result, every other cell
and line kept byte for byte."""
import csv
import io
import re

from cli_harness import ConverterTest, bits, cgats_tokens, library_convert, run
from export_layouts import layouts, refused

BAND = re.compile(r"^(?:SPECTRAL_NM|nm|R|\u03bb)?\s*(\d{3})(?:\.0)?\s*(?:nm)?$")


def band_of(name):
    match = BAND.match(name.strip().strip('"'))
    return int(match.group(1)) if match else None


def text_of(data):
    for encoding in ("utf-8-sig", "latin-1"):
        try:
            return data.decode(encoding)
        except UnicodeDecodeError:
            continue


def cgats_tables(text):
    """[(fields, rows of tokens)] per table, and the lines outside data."""
    tables, other, section = [], [], None
    for line in text.splitlines():
        tokens = cgats_tokens(line)
        head = tokens[0].upper() if tokens else ""
        if head == "BEGIN_DATA_FORMAT":
            tables.append(([], []))
            section = "format"
        elif head == "BEGIN_DATA":
            section = "data"
        elif head in ("END_DATA_FORMAT", "END_DATA"):
            section = None
        elif section == "format":
            tables[-1][0].extend(tokens)
            continue
        elif section == "data" and tokens:
            tables[-1][1].append(tokens)
            continue
        if "TARVIK_CONVERSION" not in line:
            other.append(line)
    return tables, other


def delimited_table(text, delimiter, preamble, units):
    """The table, and the lines above its header and its units row (kept as
    they were)."""
    lines = text.splitlines(keepends=True)
    text = "".join(lines[preamble:])
    rows = [row for row in csv.reader(io.StringIO(text, newline=""), delimiter=delimiter) if row]
    header = rows[0]
    if header[-1].startswith("TARVIK_CONVERSION "):
        header = header[:-1]
    return [(header, rows[1 + units:])], lines[:preamble] + rows[1:1 + units]


def wavelength_table(text, delimiter, preamble):
    """The wavelength rows turned a patch a row, so one check serves."""
    lines = text.splitlines(keepends=True)
    text = "".join(lines[preamble:])
    rows = [row for row in csv.reader(io.StringIO(text, newline=""), delimiter=delimiter) if row]
    header, body = rows[0], [row for row in rows[1:] if row[0][:1].isdigit()]
    patches = [[name] + [row[i] for row in body] for i, name in enumerate(header) if i > 0
               and not name.startswith("TARVIK_CONVERSION")]
    return [(["id"] + [row[0] for row in body], patches)], lines[:preamble]


def long_rows(text, delimiter, preamble):
    """The rows of a long table: its header, and its rows ((id, nm) -> cells)."""
    lines = text.splitlines(keepends=True)
    rows = [row for row in csv.reader(io.StringIO("".join(lines[preamble:]), newline=""),
                                      delimiter=delimiter) if row]
    header = rows[0][:-1] if rows[0][-1].startswith("TARVIK_CONVERSION ") else rows[0]
    patch = 1 if len(header) == 4 and header[0] in ("", '""') else 0
    return header, [row for row in rows[1:]], patch, lines[:preamble]


def read_back(layout, data):
    text = text_of(data)
    if layout.kind == "cgats":
        return cgats_tables(text)
    if layout.kind == "wavelengths":
        return wavelength_table(text, layout.delimiter, layout.preamble)
    return delimited_table(text, layout.delimiter, layout.preamble, layout.units)


def number(cell, comma):
    return float(cell.replace(",", ".") if comma else cell)


class ExportLayouts(ConverterTest):
    def test_each_layout_converts_faithfully(self):
        for layout in layouts():
            with self.subTest(layout.name):
                self.fresh_dir()
                path = self.write(layout.name, layout.data)
                out = self.dir / ("out " + layout.name)
                done = run("--from", 1, "--to", 2, *layout.options, path, "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                if layout.kind == "long":
                    self.check_long(layout, text_of(layout.data), text_of(out.read_bytes()))
                    continue
                before, before_other = read_back(layout, layout.data)
                after, after_other = read_back(layout, out.read_bytes())
                self.assertEqual(after_other, before_other)
                self.assertEqual(len(after), len(before))
                for (fields, rows), (new_fields, new_rows) in zip(before, after):
                    self.check_table(layout, fields, rows, new_fields, new_rows)

    def check_table(self, layout, fields, rows, new_fields, new_rows):
        bands = {i: band_of(name) for i, name in enumerate(fields) if band_of(name) is not None}
        ten = [i for i, nm in bands.items() if nm % 10 == 0]
        # --grid 10 drops the finer bands from the output; all else is kept.
        kept = [i for i in range(len(fields)) if i not in bands or i in ten]
        self.assertEqual(new_fields, [fields[i] for i in kept])
        self.assertEqual(len(new_rows), len(rows))
        self.assertIn(len(ten), (31, 36))
        expected = library_convert([[number(row[i], layout.comma) for i in ten] for row in rows], 1, 2, 0)
        for row, new_row, curve in zip(rows, new_rows, expected):
            cells = dict(zip(kept, new_row))
            self.assertEqual(len(new_row), len(kept))
            self.assertEqual([bits(number(cells[i], layout.comma)) for i in ten], [bits(v) for v in curve])
            self.assertEqual([cells[i] for i in kept if i not in bands], [row[i] for i in kept if i not in bands])

    def check_long(self, layout, before, after):
        """Each patch's 10 nm rows, in their order, hold the library's curve;
        the other rows go (--grid 10), every other cell is kept."""
        header, rows, patch, above = long_rows(before, layout.delimiter, layout.preamble)
        new_header, new_rows, _, new_above = long_rows(after, layout.delimiter, layout.preamble)
        self.assertEqual((new_header, new_above), (header, above))
        nm = lambda row: int(row[patch + 1].split()[0])
        kept = [row for row in rows if nm(row) % 10 == 0]
        self.assertEqual([row[:patch + 2] + row[patch + 3:] for row in new_rows],
                         [row[:patch + 2] + row[patch + 3:] for row in kept])
        ids = list(dict.fromkeys(row[patch] for row in kept))
        self.assertEqual([len([row for row in kept if row[patch] == i]) for i in ids], [36, 36])
        curves = [[number(row[patch + 2], layout.comma) for row in kept if row[patch] == i] for i in ids]
        expected = dict(zip(ids, library_convert(curves, 1, 2, 0)))
        for i in ids:
            got = [bits(number(row[patch + 2], layout.comma)) for row in new_rows if row[patch] == i]
            self.assertEqual(got, [bits(v) for v in expected[i]])


class ExportRefusals(ConverterTest):
    # What no form of the converter takes is refused by what the file has,
    # with no output written.
    def test_each_refusal_names_its_reason(self):
        for name, data, options, words in refused():
            with self.subTest(name):
                self.fresh_dir()
                path = self.write(name, data)
                done = run("--from", 1, "--to", 2, *options, path, "-o", self.dir / "out")
                message = done.stderr.decode()
                self.assertEqual(done.returncode, 1, message)
                for word in words:
                    self.assertIn(word, message)
                self.assertNoStrayFiles(name)


class UnitsRow(ConverterTest):
    def test_grid_10_drops_its_cells_with_the_bands(self):
        bands = list(range(400, 701, 5))
        text = ("id," + ",".join(f"{nm}nm" for nm in bands) + "\n" + ",".join([""] + ["%"] * len(bands))
                + "\n" + "P1," + ",".join("50.00" for _ in bands) + "\n")
        done = run("--from", 1, "--to", 2, "--grid", 10, self.write("fine.csv", text))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(done.stdout.decode().splitlines()[1], "," + ",".join(["%"] * 31))

