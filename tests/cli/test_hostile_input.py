"""Files built to hurt the converter: values at the top of binary64, lines
without end, patch names that are no UTF-8, quoted fields over many lines.
Each is refused with an error naming where, or converted whole; never an
output that cannot be read back."""
import csv
import io
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

from cli_harness import TOOL, ConverterTest, read_delimited, run

BANDS = list(range(400, 701, 10))
HEADER = "id," + ",".join(map(str, BANDS)) + "\n"
LARGEST = "1.7976931348623157e308"


def csv_row(name, value):
    return f"{name}," + ",".join([value] * len(BANDS)) + "\n"


def cgats(rows):
    lines = ["CGATS.17", "BEGIN_DATA_FORMAT",
             "SAMPLE_ID " + " ".join(f"SPECTRAL_NM{nm}" for nm in BANDS), "END_DATA_FORMAT",
             "BEGIN_DATA"]
    lines += [f"{name} " + " ".join([value] * len(BANDS)) for name, value in rows]
    return "\n".join(lines + ["END_DATA"]) + "\n"


SVG = "{http://www.w3.org/2000/svg}"


class NonFiniteResults(ConverterTest):
    """A value the converter makes that is no finite number is refused, with
    nothing written: not the output, the report or the plot."""

    CASES = [
        # name, file name, content, extra arguments, words of the error
        ("CSV spectra overflow", "in.csv", HEADER + csv_row("p0", "0.5") + csv_row("p1", LARGEST), [],
         ["in.csv:3:", "data row 2 (patch p1)", "field '400'", "converted value is not a finite number"]),
        ("CGATS spectra overflow", "in.cgats", cgats([("A1", "0.5"), ("A2", LARGEST)]), [],
         ["in.cgats:7:", "data row 2 (patch A2)", "field 'SPECTRAL_NM400'", "not a finite number"]),
        ("overflow with every view", "in.csv", HEADER + csv_row("p1", LARGEST),
         ["--report", "report.csv", "--plot", "plot.svg", "--show"],
         ["in.csv:2:", "data row 1 (patch p1)", "not a finite number"]),
        ("colour difference not finite", "in.csv", HEADER + csv_row("p1", "1e300") + csv_row("p2", "0.5"),
         ["--report", "report.csv"],
         ["in.csv:2:", "data row 1 (patch p1)", "field 'DE2000'", "colour difference is not a finite number"]),
    ]

    def test_each_is_refused_and_leaves_nothing(self):
        for name, file_name, content, extra, words in self.CASES:
            for output in ("out.txt", "-"):
                with self.subTest(name, output=output):
                    self.fresh_dir()
                    self.write(file_name, content)
                    done = run("--from", 0, "--to", 1, file_name, "-o", output, *extra, cwd=self.dir)
                    message = done.stderr.decode()
                    self.assertEqual(done.returncode, 1, message)
                    for word in words:
                        self.assertIn(word, message)
                    self.assertEqual(done.stdout, b"")
                    self.assertNoStrayFiles(file_name)

    def test_values_just_inside_the_range_convert_and_read_back(self):
        self.write("in.csv", HEADER + csv_row("p1", "1e300"))
        done = run("--from", 0, "--to", 1, "in.csv", "-o", "out.csv", cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        back = run("--from", 1, "--to", 0, "out.csv", "-o", "back.csv", cwd=self.dir)
        self.assertEqual(back.returncode, 0, back.stderr.decode())


class ReportRows(ConverterTest):
    def test_a_huge_colour_difference_is_written_whole_on_its_own_line(self):
        # Spectra of 1e136 move the colour by about 1e44 in DE76 while DE2000
        # stays finite; at data row 100 the row passes 64 characters.
        rows = [csv_row(f"q{i}", "0.5") for i in range(1, 100)]
        self.write("in.csv", HEADER + "".join(rows) + csv_row("p1", "1e136") + csv_row("p2", "0.5"))
        done = run("--from", 0, "--to", 1, "in.csv", "-o", "out.csv", "--report", "report.csv",
                   cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        report = list(csv.reader(io.StringIO((self.dir / "report.csv").read_text())))
        self.assertEqual(len(report), 102)
        self.assertEqual([row[:2] for row in report[-2:]], [["p1", "100"], ["p2", "101"]])
        for row in report[1:]:
            self.assertEqual(len(row), 4, row)
            self.assertRegex(row[2], r"^\d+\.\d{4}$")
            self.assertRegex(row[3], r"^\d+\.\d{4}$")
        self.assertGreater(float(report[-2][2]), 1e44)
        self.assertLess(float(report[-1][2]), 1)


class LongLines(ConverterTest):
    def test_a_line_past_64_mib_is_refused_before_it_is_read_whole(self):
        # Fed through a pipe: the converter must give up after the limit,
        # not read on to the end of a line that has none. (A copy reads its
        # input once, as it comes; a conversion spools a pipe to disk first.)
        process = subprocess.Popen([TOOL, "--from", "0", "--to", "0", "-", "-o", self.dir / "out.csv"],
                                   stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        piece = b"0," * (1 << 19)
        sent = 0
        try:
            process.stdin.write(HEADER.encode())
            while sent < 256 << 20:
                process.stdin.write(piece)
                sent += len(piece)
        except BrokenPipeError:
            pass
        finally:
            try:
                process.stdin.close()
            except BrokenPipeError:
                pass
        message = process.stderr.read().decode()
        process.stderr.close()
        self.assertEqual(process.wait(timeout=120), 1, message)
        self.assertIn("standard input:2: a line (or a quoted CSV record) longer than the limit of 64 MiB", message)
        self.assertLess(sent, 128 << 20, "the converter read on past the limit")
        self.assertNoStrayFiles()

    def test_a_row_of_too_many_fields_is_refused_without_counting_them_all(self):
        for name, content, words in [
                ("CSV", HEADER + "p1" + ",0" * 200000 + "\n",
                 ["in.txt:2:", "data row 1 has more than 32 fields but the header has 32"]),
                ("CGATS", cgats([("A1", "0.5")]).replace("\nEND_DATA\n", " 0" * 200000 + "\nEND_DATA\n"),
                 ["in.txt:6:", "data row 1 has more than 32 values but the format has 32 fields"])]:
            with self.subTest(name):
                self.fresh_dir()
                self.write("in.txt", content)
                done = run("--from", 0, "--to", 1, "in.txt", "-o", "out.txt", cwd=self.dir)
                self.assertEqual(done.returncode, 1)
                for word in words:
                    self.assertIn(word, done.stderr.decode())
                self.assertNoStrayFiles("in.txt")


class QuotedRecords(ConverterTest):
    def test_quoted_fields_over_many_lines_are_kept_whole(self):
        # Quotes doubled across line ends, a delimiter and a quote-only line
        # inside, and plain rows after: each record must end where its quotes do.
        notes = ['first line\n' + 'more, text\n' * 3000 + 'last',
                 'a ""quoted"" word at the end ""\n""\nand on',
                 '\n\n', 'one line']
        content = "note," + HEADER[3:] + "".join(
            '"' + note + '",' + ",".join(["0.5"] * len(BANDS)) + "\n" for note in notes)
        self.write("in.csv", content)
        done = run("--from", 0, "--to", 1, "in.csv", "-o", "out.csv", cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        table = read_delimited((self.dir / "out.csv").read_text(), ",")
        self.assertEqual(table.column("note"), [note.replace('""', '"') for note in notes])

    def test_an_unclosed_quote_is_refused_at_its_line(self):
        self.write("in.csv", HEADER + csv_row("p1", "0.5") + '"p2' + "\nmore" * 100 + "\n")
        done = run("--from", 0, "--to", 1, "in.csv", "-o", "out.csv", cwd=self.dir)
        self.assertEqual(done.returncode, 1)
        self.assertIn("in.csv:3: a quoted field is never closed", done.stderr.decode())


class PlotText(ConverterTest):
    def test_a_patch_name_of_any_bytes_gives_a_well_formed_svg(self):
        names = [b"p\xff\xfe", b"a<b&c\"d'", b"caf\xc3\xa9 \xe2\x82", b"\xed\xa0\x80x", b"\xef\xbf\xbe"]
        shown = ["p\ufffd\ufffd", "a<b&c\"d'", "caf\u00e9 \ufffd", "\ufffd\ufffd\ufffdx", "\ufffd"]
        for name, text in zip(names, shown):
            with self.subTest(name):
                self.fresh_dir()
                self.write("in.csv", HEADER.encode() + b'"' + name.replace(b'"', b'""') + b'",' +
                           ",".join(["0.5"] * len(BANDS)).encode() + b"\n")
                done = run("--from", 0, "--to", 1, "in.csv", "-o", "out.csv", "--plot", "plot.svg",
                           cwd=self.dir)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                root = ElementTree.parse(self.dir / "plot.svg").getroot()
                self.assertTrue(root.find(SVG + "title").text.startswith(f"patch {text} (data row 1)"))

    def test_curves_a_step_below_their_precision_apart_plot_in_bounded_size(self):
        # One ulp apart: ticks that a sum of steps never moves past.
        values = ["0.5", "0.5000000000000001"] * 15 + ["0.5"]
        self.write("in.csv", HEADER + "p1," + ",".join(values) + "\n")
        done = run("--from", 1, "--to", 1, "in.csv", "-o", "out.csv", "--plot", "plot.svg", cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertLess((self.dir / "plot.svg").stat().st_size, 100000)
        ElementTree.parse(self.dir / "plot.svg")


if __name__ == "__main__":
    unittest.main()
