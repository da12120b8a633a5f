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
        self.assertIn("from=1 to=2", records[0])
        self.assertIn("from=2 to=0", records[0])
        self.assertEqual(records[0].count("tarvik-convert"), 2, records[0])


BANDS = list(range(400, 710, 10))
CELL, LEVEL = "    0.0724", 0.0724


def padded_file(layout):
    """A one-patch file in `layout` whose every band cell is CELL; with the
    bytes before the cells, each cell's and after them."""
    if layout == "cgats":
        head = ("CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID\t" + "\t".join(f"nm{b}" for b in BANDS)
                + "\nEND_DATA_FORMAT\nBEGIN_DATA\n")
        return head + "P1\t" + "\t".join([CELL] * len(BANDS)) + "\nEND_DATA\n"
    if layout == "wavelengths":
        return "nm,P1\n" + "".join(f"{b},{CELL}\n" for b in BANDS)
    delimiter = "," if layout == "csv" else "\t"
    return (delimiter.join(["id"] + [f"{b}nm" for b in BANDS]) + "\n"
            + delimiter.join(["P1"] + [CELL] * len(BANDS)) + "\n")


def converted_cells(layout, text):
    """The band cells of the converted file, blanks and all, in band order."""
    lines = text.splitlines()
    if layout == "cgats":
        row = next(line for line in lines if line.startswith("P1"))
        return row.split("\t")[1:]
    if layout == "wavelengths":
        return [line.split(",")[1] for line in lines[1:] if line[:1].isdigit()]
    return lines[1].split("," if layout == "csv" else "\t")[1:1 + len(BANDS)]


class Padding(ConverterTest):
    # A converted text longer than its cell: a delimited file's cell is its
    # padding and is filled from its start; CGATS's blanks are separators
    # and stay. A text that fits is right-aligned in the cell either way.
    def test_a_longer_or_fitting_text_in_each_layout(self):
        expected = library_convert([[LEVEL] * len(BANDS)], 1, 2, 0)[0]
        for layout in ("csv", "tsv", "wavelengths", "cgats"):
            for decimals in ("shortest", "4"):
                with self.subTest(layout=layout, decimals=decimals):
                    self.fresh_dir()
                    path = self.write("in.txt", padded_file(layout))
                    done = run("--from", 1, "--to", 2, "--decimals", decimals, path)
                    self.assertEqual(done.returncode, 0, done.stderr.decode())
                    cells = converted_cells(layout, done.stdout.decode())
                    self.assertEqual(len(cells), len(BANDS))
                    for cell, value in zip(cells, expected):
                        if decimals == "4":
                            self.assertEqual(cell, f"{value:10.4f}")
                            continue
                        self.assertEqual(bits(float(cell)), bits(value))
                        blanks = len(cell) - len(cell.lstrip(" "))
                        self.assertEqual(blanks, 4 if layout == "cgats" else 0, repr(cell))
                        self.assertGreater(len(cell.strip()), len(CELL.strip()))


COMMENTS = "#  QUANTITY\ttransmittance\n# made by hand, 2 lines\n"


def band_values(layout, text):
    """Band values of patch P1 in a converted file of padded_file's layouts."""
    return [float(cell) for cell in converted_cells(layout, text)]


class CommentsBeforeTheHeader(ConverterTest):
    # '#' lines before the header are kept as they are and passed over, and
    # detection finds the format behind them.
    def test_kept_and_passed_over_in_each_layout(self):
        expected = library_convert([[LEVEL] * len(BANDS)], 1, 2, 0)[0]
        cases = [("csv", "csv", ()), ("tsv", "tsv", ("--format", "tsv")),
                 ("tsv", "tsv, detected", ()), ("wavelengths", "wavelengths", ()),
                 ("wavelengths", "wavelengths named", ("--format", "wavelengths"))]
        for layout, name, extra in cases:
            with self.subTest(name):
                self.fresh_dir()
                text = COMMENTS + padded_file(layout)
                path = self.write("in.txt", text)
                done = run("--from", 1, "--to", 2, "--decimals", "shortest", *extra, path)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                out = done.stdout.decode()
                self.assertTrue(out.startswith(COMMENTS), out[:200])
                body = out[len(COMMENTS):]
                self.assertEqual([bits(v) for v in band_values(layout, body)],
                                 [bits(v) for v in expected])
                plain = run("--from", 1, "--to", 2, "--decimals", "shortest", *extra,
                            self.write("plain.txt", padded_file(layout)))
                self.assertEqual(body, plain.stdout.decode())

    def test_a_hash_cell_is_a_header_cell(self):
        # "#,400nm,..." names a column '#': the header, not a comment.
        text = "#," + ",".join(f"{b}nm" for b in BANDS) + "\n1," + ",".join(["0.5"] * len(BANDS)) + "\n"
        done = run("--from", 1, "--to", 2, "--decimals", "shortest", self.write("in.csv", text))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        lines = done.stdout.decode().splitlines()
        self.assertTrue(lines[0].startswith(text.splitlines()[0] + ",TARVIK_CONVERSION tarvik-convert/"))
        expected = library_convert([[0.5] * len(BANDS)], 1, 2, 0)[0]
        self.assertEqual([bits(float(c)) for c in lines[1].split(",")[1:1 + len(BANDS)]],
                         [bits(v) for v in expected])


def rows_of(step, first=400, last=700, patches=2):
    return "".join(f"{w}\t" + "\t".join(["0.5"] * patches) + "\n" for w in range(first, last + 1, step))


class RefusalsNameTheReason(ConverterTest):
    # Each refusal says what the file has and what the converter takes.
    CASES = [
        ("50 nm transmittance behind comments",
         "#  QUANTITY\ttransmittance\n# filter set 3\nnm\tS1\tS2\n" + rows_of(50), (),
         ":", ["50 nm apart (400-700 nm)", "10 nm grid"]),
        ("the same, its format named",
         "#  QUANTITY\ttransmittance\n# filter set 3\nnm\tS1\tS2\n" + rows_of(50),
         ("--format", "wavelengths"), ":", ["50 nm apart (400-700 nm)", "10 nm grid"]),
        ("a patch a row read as a wavelength a row",
         "id\t400\t410\t420\n1\t0.1\t0.2\t0.3\n2\t0.1\t0.2\t0.3\n", ("--format", "wavelengths"),
         ":1:", ["names 3 wavelengths across", "'id' holds patches",
                 "without --format wavelengths"]),
        ("patch ids and wavelengths without a header",
         "157,400,0.1\n157,410,0.2\n300,400,0.1\n300,410,0.2\n", (),
         ":1:", ["no header row", "only numbers (157, 400, 0.1)", "naming the patch and wavelength"]),
        ("no spectral fields", "id,name\nA,b\n", (),
         ":", ["no field name carries a wavelength", "380nm", "--format wavelengths"]),
        ("bands outside every range", "nm,P1\n" + rows_of(10, 300, 320, 1).replace("\t", ","), (),
         ":", ["found 3 spectral bands, 300-320 nm", "the supported ranges are 400-700 nm"]),
        ("CGATS at 50 nm",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID nm400 nm450 nm500\nEND_DATA_FORMAT\n"
         "BEGIN_DATA\nA 1 2 3\nEND_DATA\n", (), ":", ["50 nm apart (400-500 nm)", "10 nm grid"]),
    ]

    def test_the_words_of_each_refusal(self):
        for name, text, extra, place, words in self.CASES:
            with self.subTest(name):
                self.fresh_dir()
                path = self.write("in.txt", text)
                done = run("--from", 1, "--to", 2, *extra, path, "-o", self.dir / "out")
                message = done.stderr.decode()
                self.assertEqual(done.returncode, 1, message)
                self.assertEqual(len(message.splitlines()), 1, message)
                self.assertIn(f"{path}{place}", message)
                for word in words:
                    self.assertIn(word, message)
                self.assertNotIn("names no patch", message)
                self.assertFalse((self.dir / "out").exists())

    def test_a_header_of_wavelengths_alone_is_a_header(self):
        # Numbers only, every one a wavelength: a file without an id column.
        text = ",".join(str(b) for b in BANDS) + "\n" + ",".join(["0.5"] * len(BANDS)) + "\n"
        done = run("--from", 1, "--to", 2, "--decimals", "shortest", self.write("in.csv", text))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        expected = library_convert([[0.5] * len(BANDS)], 1, 2, 0)[0]
        row = done.stdout.decode().splitlines()[1].split(",")
        self.assertEqual([bits(float(c)) for c in row[:len(BANDS)]], [bits(v) for v in expected])
