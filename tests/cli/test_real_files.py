"""Layouts real files take after other programs have had them: a CGATS file
re-saved by a spreadsheet (quotes dropped, lines padded with tabs)."""
from cli_harness import EXAMPLES, ConverterTest, bits, library_convert, read_cgats, run, wavelength


def quoted_cgats():
    """The example file with its weighting function stated, quoted."""
    lines = (EXAMPLES / "measurements_380_730.cgats").read_text().splitlines()
    at = next(i for i, line in enumerate(lines) if line.startswith("MEASUREMENT_GEOMETRY")) + 1
    lines[at:at] = ['KEYWORD\t"WEIGHTING_FUNCTION"',
                    'WEIGHTING_FUNCTION\t"ILLUMINANT, D50"',
                    'WEIGHTING_FUNCTION\t"OBSERVER, 2 degree"']
    return "\n".join(lines) + "\n"


def resaved(text):
    """`text` as a spreadsheet saves it: no quotes, every line padded with
    tabs to the widest."""
    lines = [line.replace('"', "") for line in text.splitlines()]
    width = max(line.count("\t") for line in lines)
    return "".join(line + "\t" * (width - line.count("\t")) + "\n" for line in lines)


def unquoted_rows(text):
    return [[token.strip('"') for token in row] for row in read_cgats(text).rows]


class SpreadsheetResavedCgats(ConverterTest):
    def convert(self, name, text, *extra):
        path = self.write(name, text)
        done = run(*extra, "--decimals", "shortest", path, "-o", self.dir / (name + ".out"))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return (self.dir / (name + ".out")).read_text()

    def test_converts_as_the_quoted_original(self):
        original = quoted_cgats()
        quoted = self.convert("quoted.cgats", original, "--from", 1, "--to", 2)
        unquoted = self.convert("resaved.cgats", resaved(original), "--from", 1, "--to", 2)
        # Converted bands and recomputed LAB alike, cell for cell.
        self.assertEqual(unquoted_rows(unquoted), unquoted_rows(quoted))
        table, before = read_cgats(unquoted), read_cgats(original)
        bands = [i for i, name in enumerate(table.fields) if wavelength(name) is not None]
        expected = library_convert([[float(row[i]) for i in bands] for row in before.rows], 1, 2, 0)
        for row, curve in zip(table.rows, expected):
            self.assertEqual([bits(float(row[i])) for i in bands], [bits(v) for v in curve])
        # Every other line kept as it was, its tabs included.
        padded = resaved(original).splitlines()
        self.assertEqual([line for line in unquoted.splitlines() if "TARVIK_CONVERSION" not in line
                          and not line.startswith(("A", "B", "C"))],
                         [line for line in padded if not line.startswith(("A", "B", "C"))])

    def test_an_unquoted_record_is_read_whole(self):
        # A converted file re-saved: its record names the standard, and the
        # next conversion appends to the whole of it.
        once = self.convert("once.cgats", quoted_cgats(), "--from", 1, "--to", 2)
        twice = self.convert("twice.cgats", resaved(once), "--to", 0)
        records = read_cgats(twice).records
        self.assertEqual(len(records), 1, records)
        self.assertIn("standard 1 to 2", records[0])
        self.assertIn("standard 2 to 0", records[0])
        self.assertEqual(records[0].count("tarvik-convert"), 2, records[0])
