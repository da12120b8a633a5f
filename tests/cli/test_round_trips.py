"""Standard 1 to 2 and back is no identity: the conversions resample. The
figures docs/conversions.md gives are measured here, over the shipped
examples, with direct library calls; the page must hold this table."""
import math
import pathlib
import unittest

from cli_harness import EXAMPLES, library_convert, read_cgats, wavelength

DOC = pathlib.Path(__file__).resolve().parents[2] / "docs" / "conversions.md"
START, END = "<!-- round-trips -->", "<!-- /round-trips -->"
# The example files, their values on the 0-1 scale (the CSV is in percent).
FILES = [("measurements_400_700.csv", 100), ("measurements_380_730.cgats", 1),
         ("measurements_360_750.tsv", 1)]
ENDS = 2  # bands at each end, where the resampling extrapolates


def curves(name, scale):
    text = (EXAMPLES / name).read_text()
    if name.endswith(".cgats"):
        table = read_cgats(text)
        fields, rows = table.fields, table.rows
    else:
        lines = [line.split("\t" if name.endswith(".tsv") else ",") for line in text.splitlines() if line]
        fields, rows = lines[0], lines[1:]
    bands = [i for i, field in enumerate(fields) if wavelength(field) is not None]
    return [[float(row[i]) / scale for i in bands] for row in rows]


def two_digits(value):
    """`value` to two significant digits, in plain decimals."""
    return f"{value:.{max(0, 1 - math.floor(math.log10(value)))}f}" if value else "0"


def table():
    lines = ["| example | bands | condition | largest difference, inner bands | "
             f"largest difference, {ENDS} end bands each side |", "|---|---|---|---|---|"]
    for name, scale in FILES:
        original = curves(name, scale)
        for condition in (0, 1):
            back = library_convert(library_convert(original, 1, 2, condition), 2, 1, condition)
            moved = [[abs(a - b) for a, b in zip(o, r)] for o, r in zip(original, back)]
            inner = max(max(row[ENDS:-ENDS]) for row in moved)
            ends = max(max(row[:ENDS] + row[-ENDS:]) for row in moved)
            lines.append(f"| `{name}` | {len(original[0])} | {condition} | {two_digits(inner)} | "
                         f"{two_digits(ends)} |")
    return "\n".join(lines)


class RoundTrips(unittest.TestCase):
    def test_the_page_gives_the_measured_figures(self):
        text = DOC.read_text()
        self.assertIn(START, text)
        written = text.split(START, 1)[1].split(END, 1)[0].strip()
        expected = table()
        self.assertEqual(written, expected, f"docs/conversions.md's table should read:\n{expected}")

    def test_no_round_trip_is_exact(self):
        # The reason the page exists: converting back never restores the file.
        for name, scale in FILES:
            original = curves(name, scale)
            back = library_convert(library_convert(original, 1, 2, 0), 2, 1, 0)
            self.assertNotEqual(back, original, name)
