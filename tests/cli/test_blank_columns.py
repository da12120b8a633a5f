"""Tables whose columns are aligned with runs of blanks, as printed reports
and fixed-width exports write them: a patch a row or a wavelength a row,
found without --format, converted bit for bit as direct library calls, the
columns kept where the converted text fits, and read back again."""
import random
import re

from cli_harness import ConverterTest, library_convert, run

RECORD = "TARVIK_CONVERSION"


def curves(count, bands, seed):
    rng = random.Random(seed)
    return [[round(rng.uniform(0.02, 0.95), 4) for _ in range(bands)] for _ in range(count)]


def patch_rows(wavelengths, values, ids, newline="\n"):
    """A patch a row: ids left-aligned, values right-aligned in 9 columns."""
    lines = ["SAMPLE_ID  " + "".join(f"{nm:>9}" for nm in wavelengths)]
    for name, curve in zip(ids, values):
        lines.append(f"{name:<11}" + "".join(f"{v:9.4f}" for v in curve))
    return newline.join(lines) + newline


def wavelength_rows(wavelengths, values, ids, newline="\n"):
    """A wavelength a row: a patch a column, each right-aligned in 10."""
    lines = ["nm  " + "".join(f"{name:>10}" for name in ids)]
    for b, nm in enumerate(wavelengths):
        lines.append(f"{nm:<4}" + "".join(f"{curve[b]:10.4f}" for curve in values))
    return newline.join(lines) + newline


def without_record(text):
    """A table without its record, the header's last cell."""
    return re.sub(r' "TARVIK_CONVERSION tarvik-convert/[^"]*"', "", text, count=1)


def tokens(line):
    return re.findall(r'"(?:[^"]|"")*"|\S+', line)


class Converts(ConverterTest):
    CASES = [
        # name, writer, wavelengths, patches, conversion, newline
        ("a patch a row, 380-730", patch_rows, range(380, 740, 10), 3, (0, 1, 0), "\n"),
        ("a patch a row, 400-700 crlf", patch_rows, range(400, 710, 10), 2, (1, 2, 1), "\r\n"),
        ("a wavelength a row, 380-730", wavelength_rows, range(380, 740, 10), 4, (2, 0, 0), "\n"),
        ("a wavelength a row, 360-750", wavelength_rows, range(360, 760, 10), 2, (1, 0, 1), "\n"),
    ]

    def test_converts_bit_for_bit_and_keeps_every_other_byte(self):
        for number, (name, writer, wavelengths, count, conversion, newline) in enumerate(self.CASES):
            with self.subTest(name):
                self.fresh_dir()
                wavelengths = list(wavelengths)
                values = curves(count, len(wavelengths), number)
                ids = [f"P{p + 1}" for p in range(count)]
                text = writer(wavelengths, values, ids, newline)
                path = self.write("in.txt", text)
                done = run("--from", conversion[0], "--to", conversion[1], "--condition",
                           conversion[2], "--decimals", "shortest", path)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                output = done.stdout.decode()
                expected = library_convert(values, *conversion)
                lines_in = text.split(newline)[:-1]
                lines_out = output.split(newline)[:-1]
                # Either layout: the record once, the header's last cell.
                self.assertTrue(lines_out[0].startswith(lines_in[0] + ' "' + RECORD + " "))
                self.assertIn("from={} to={} condition={}".format(*conversion), tokens(lines_out[0])[-1])
                if writer is patch_rows:
                    got = [[float(t) for t in tokens(line)[1:]] for line in lines_out[1:]]
                    for line_in, line_out in zip(lines_in[1:], lines_out[1:]):
                        self.assertEqual(tokens(line_out)[0], tokens(line_in)[0])
                else:
                    self.assertEqual([tokens(line)[0] for line in lines_out[1:]],
                                     [str(nm) for nm in wavelengths])
                    rows = [[float(t) for t in tokens(line)[1:]] for line in lines_out[1:]]
                    got = [list(curve) for curve in zip(*rows)]
                self.assertEqual(got, expected)

    def test_converted_text_that_fits_keeps_its_column(self):
        # --decimals keep writes values in their cells' decimals: every line
        # keeps its length and every column its place.
        for writer in (patch_rows, wavelength_rows):
            with self.subTest(writer.__name__):
                self.fresh_dir()
                wavelengths = list(range(380, 740, 10))
                text = writer(wavelengths, curves(3, len(wavelengths), 7), ["A1", "B2", "C3"])
                path = self.write("in.txt", text)
                done = run("--from", 0, "--to", 2, "--decimals", "keep", path)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                lines_in = text.splitlines()
                lines_out = done.stdout.decode().splitlines()
                lines_out = without_record("\n".join(lines_out)).split("\n")
                self.assertNotEqual(lines_out, lines_in)
                for line_in, line_out in zip(lines_in, lines_out):
                    self.assertEqual(len(line_out), len(line_in))
                    self.assertEqual([m.end() for m in re.finditer(r"\S+", line_out)],
                                     [m.end() for m in re.finditer(r"\S+", line_in)])

    def test_equal_codes_keep_every_byte_and_the_output_converts_again(self):
        for writer in (patch_rows, wavelength_rows):
            with self.subTest(writer.__name__):
                self.fresh_dir()
                wavelengths = list(range(380, 740, 10))
                values = curves(2, len(wavelengths), 11)
                # Trailing blanks are no cell's: they stay where they were.
                text = writer(wavelengths, values, ["dark", "light"]).replace("\n", "  \t \n", 2)
                path = self.write("in.txt", text)
                out = self.dir / "once.txt"
                done = run("--from", 1, "--to", 1, "--decimals", "shortest", path, "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                body = out.read_text()
                body = without_record(body)
                self.assertEqual(body, text)
                # Read back (its record names the standard it holds) and converted on.
                again = run("--to", 2, "--decimals", "shortest", out)
                self.assertEqual(again.returncode, 0, again.stderr.decode())
                self.assertIn("from=1 to=1 condition=0", again.stdout.decode())
                self.assertIn("from=1 to=2 condition=0", again.stdout.decode())


class Detection(ConverterTest):
    def test_rows_that_do_not_split_as_the_header_does_are_refused_naming_the_line(self):
        cases = [
            # name, text, options, line, words
            ("a patch a row, a name with a blank", "ID  Name        400   410   420\n"
             "A1  dark skin   0.1   0.2   0.3\n", [], 2, "into 5 columns but line 2 into 6"),
            ("a row cut short", "id 380 390 400\nA1 0.1 0.2 0.3\n\nA2 0.1 0.2\n", [], 4,
             "into 4 columns but line 4 into 3"),
            ("a wavelength a row, named", "nm   dark skin   light\n400  0.1  0.2\n", ["--format",
             "wavelengths"], 2, "into 4 columns but line 2 into 3"),
        ]
        for name, text, options, line, words in cases:
            with self.subTest(name):
                self.fresh_dir()
                done = run("--from", 0, "--to", 1, *options, self.write("in.txt", text))
                self.assertEqual(done.returncode, 1, done.stderr.decode())
                message = done.stderr.decode()
                self.assertIn(f"in.txt:{line}: the header splits at blanks {words}", message)
                self.assertIn("(a value that holds blanks is quoted)", message)

    def test_a_header_of_one_name_with_blanks_is_still_one_field(self):
        # No wavelength among its blank-separated cells: not taken for a
        # table aligned with blanks, refused as before.
        done = run("--from", 0, "--to", 1, self.write("in.txt", "Sample name\ndark skin x\n"))
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("no spectral fields", done.stderr.decode())

    def test_a_row_past_the_window_of_another_width_is_refused_by_line(self):
        wavelengths = list(range(380, 740, 10))
        values = curves(1, len(wavelengths), 5) * 12000  # past the 1 MiB detection reads
        text = patch_rows(wavelengths, values, [f"P{n}" for n in range(len(values))])
        text += "LAST 0.1 0.2\n"
        done = run("--from", 0, "--to", 1, self.write("in.txt", text), "-o", self.dir / "out.txt")
        self.assertNotEqual(done.returncode, 0)
        message = done.stderr.decode()
        self.assertIn(f":{len(values) + 2}:", message)
        self.assertIn("has 3 fields but the header has 37", message)
        self.assertFalse((self.dir / "out.txt").exists())
