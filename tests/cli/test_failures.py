"""Broken files and wrong use: a clear error, the right exit status, no output
file and the input untouched."""
import os
import re
import unittest

from cli_harness import EXAMPLES, ConverterTest, run
from fixtures import Measurement


def measurement():
    return Measurement(380, 730, "SPECTRAL_NM{}".format)


def with_value(row, field, text):
    m = measurement()
    m.rows[row][m.fields.index(field)] = text
    return m


def without_value(row, field):
    m = measurement()
    del m.rows[row][m.fields.index(field)]
    return m


def csv_renamed(old, new):
    m = Measurement(380, 730, "{}nm".format)
    return m.delimited().replace(f",{old},", f",{new},", 1)


def csv_without_column(name):
    m = Measurement(380, 730, "{}nm".format)
    index = m.fields.index(name)
    del m.fields[index]
    for row in m.rows:
        del row[index]
    return m.delimited()


def line_of(text, needle):
    return text[:text.index(needle)].count("\n") + 1


GOOD_CGATS = measurement().cgats()
GOOD_CSV = Measurement(380, 730, "{}nm".format).delimited()

# name, input file name, content, extra arguments, words the error must hold
# (a "{line}" in them is the line of the first "@" marker's text, see below)
BAD_DATA = [
    ("truncated CGATS", "in.cgats", GOOD_CGATS[:len(GOOD_CGATS) * 2 // 3], [],
     ["truncated"]),
    ("CGATS cut before its data", "in.cgats", GOOD_CGATS[:GOOD_CGATS.index("BEGIN_DATA_FORMAT")],
     [], ["no BEGIN_DATA_FORMAT section", "truncated"]),
    ("truncated CSV row", "in.csv", GOOD_CSV[:-40], [],
     [f":{GOOD_CSV.count(chr(10))}:", "data row 5", "fields but the header has", "truncated"]),
    ("CGATS value not a number", "in.cgats", with_value(2, "SPECTRAL_NM550", "abc").cgats(), [],
     ["{line:abc}", "data row 3", "patch P3", "SPECTRAL_NM550", "'abc' is not a number"]),
    ("CSV value not a number", "in.csv",
     GOOD_CSV.replace("\nP4,", "\nP4,").replace(",0.", ",n/a0.", 1), [],
     ["not a number"]),
    ("CGATS value missing from a row", "in.cgats",
     without_value(1, "SPECTRAL_NM600").cgats(), [],
     [":13:", "data row 2 has 39 values but the format has 40 fields", "a value is missing"]),
    ("CSV value empty", "in.csv",
     re.sub(r'\nP2,"patch 2",[^,]*,', '\nP2,"patch 2",,', GOOD_CSV), [],
     [":3:", "the value is missing"]),
    ("decimal comma", "in.tsv",
     Measurement(380, 730, "{}".format).delimited("\t").replace("\t0.", "\t0,", 1), [],
     [":2:", "field '390'", "has a decimal point", "writes its decimals with a comma",
      "(line 2, field '380': '0,", "one decimal mark"]),
    ("value not finite", "in.cgats", with_value(0, "SPECTRAL_NM400", "nan").cgats(), [],
     ["SPECTRAL_NM400", "not a finite number"]),
    ("duplicate wavelength", "in.csv", csv_renamed("560nm", "nm550"), [],
     ["wavelength 550 nm appears twice", "'550nm'", "'nm550'"]),
    ("missing wavelength", "in.csv", csv_without_column("550nm"), [],
     ["no spectral field for 550 nm", "between 540 and 560 nm"]),
    ("uneven spacing", "in.csv", csv_renamed("550nm", "555nm"), [],
     ["uneven spacing", "followed by 555 nm"]),
    ("41 bands without the option", "in.cgats",
     (EXAMPLES / "measurements_380_780.cgats").read_text(), [],
     ["41 spectral bands, 380-780 nm", "--range 380-730"]),
    ("range not supported", "in.csv", Measurement(400, 650, "{}nm".format).delimited(), [],
     ["26 spectral bands, 400-650 nm", "supported ranges are 400-700 nm"]),
    ("5 nm grid", "in.csv", Measurement(380, 730, "{}nm".format).delimited().replace(
        "390nm", "385nm"), [], ["uneven spacing"]),
    ("empty file", "in.cgats", "", [], ["empty"]),
    ("blank file", "in.csv", "\n  \n", [], ["empty"]),
    ("binary file", "in.cgats", bytes(range(256)) * 8, [], ["binary file"]),
    # Named, the format is not detected: a binary byte after a broken row is
    # refused only when a line reaches it, so the row's fault comes first.
    ("broken row before a binary byte, format named", "in.csv",
     re.sub(r'\nP2,"patch 2",[^,]*,', '\nP2,"patch 2",,', GOOD_CSV).replace("\nP4,", "\n\x01P4,"),
     ["--format", "csv"], [":3:", "the value is missing"]),
    ("no spectral fields", "in.csv", "id,L,a,b\n1,50,0,0\n", [], ["no spectral fields"]),
    ("quote never closed", "in.cgats",
     GOOD_CGATS.replace('"patch 3"', '"patch 3'), [], ["{line:patch 3}", "not closed"]),
    ("include directive", "in.cgats",
     GOOD_CGATS.replace("BEGIN_DATA\n", 'BEGIN_DATA\n.INCLUDE "other.txt"\n'), [],
     ["include directives are not supported"]),
    ("set count wrong", "in.cgats",
     GOOD_CGATS.replace("NUMBER_OF_SETS\t5", "NUMBER_OF_SETS\t6"), [],
     ["cannot be read as CGATS", "NUMBER_OF_SETS"]),
    ("unknown patch", "in.cgats", GOOD_CGATS, ["--plot", "plot.svg", "--patch", "Z9"],
     ["no patch 'Z9'", "P1, P2"]),
]


class BadData(ConverterTest):
    def test_each_broken_file_gets_its_error_and_leaves_nothing(self):
        for name, file_name, content, extra, words in BAD_DATA:
            with self.subTest(name):
                self.fresh_dir()
                path = self.write(file_name, content)
                before = path.read_bytes()
                arguments = extra if "--from" in extra else ["--from", "1", "--to", "2", *extra]
                done = run(*arguments, path, "-o", self.dir / "out.txt", cwd=self.dir)
                message = done.stderr.decode()
                self.assertEqual(done.returncode, 1, message)
                self.assertIn(str(path), message, "the error does not name the file")
                text = before.decode("latin-1")
                for word in words:
                    found = re.fullmatch(r"\{line:(.*)\}", word)
                    if found:
                        word = f"{path}:{line_of(text, found.group(1))}:"
                    self.assertIn(word, message)
                self.assertEqual(len(message.splitlines()), 1, message)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(path.read_bytes(), before, "the input changed")
                self.assertNoStrayFiles(file_name)

    def test_an_error_leaves_an_existing_output_and_the_in_place_input_alone(self):
        path = self.write("in.cgats", with_value(3, "SPECTRAL_NM700", "x").cgats())
        before = path.read_bytes()
        kept = self.write("kept.cgats", "precious\n")
        for arguments in [[path, "-o", kept], ["--in-place", path]]:
            with self.subTest(arguments[0]):
                done = run("--from", 1, "--to", 2, *arguments)
                self.assertEqual(done.returncode, 1, done.stderr.decode())
                self.assertEqual(kept.read_text(), "precious\n")
                self.assertEqual(path.read_bytes(), before)
                self.assertNoStrayFiles("in.cgats", "kept.cgats")

    def test_unreadable_input_is_named(self):
        for target in ["missing.cgats", "."]:
            with self.subTest(target):
                done = run("--from", 1, "--to", 2, target, cwd=self.dir)
                self.assertEqual(done.returncode, 1)
                self.assertIn(target, done.stderr.decode())
                self.assertNoStrayFiles()


class WrongUse(ConverterTest):
    def test_each_usage_error_exits_2_and_writes_nothing(self):
        source = self.example("measurements_380_730.cgats")
        os.symlink(source.name, self.dir / "link.cgats")
        cases = [
            ("no arguments", [], "--to is needed"),
            ("no --to", ["--from", "1", "in"], "--to is needed"),
            ("code not a number", ["--from", "x", "--to", "1", "in"], "whole number"),
            ("unknown option", ["--frm", "1", "--to", "1", "in"], "unknown option '--frm'"),
            ("no input", ["--from", "1", "--to", "2"], "no INPUT"),
            ("two inputs", ["--from", "1", "--to", "2", "in", "in"], "one INPUT"),
            ("in place on standard input", ["--from", "1", "--to", "2", "--in-place", "-"],
             "--in-place needs a file"),
            ("in place with -o", ["--from", "1", "--to", "2", "--in-place", "in", "-o", "x"],
             "cannot be used together"),
            ("range not offered", ["--from", "1", "--to", "2", "--range", "400-650", "in"],
             "--range takes"),
            ("format unknown", ["--from", "1", "--to", "2", "--format", "xls", "in"],
             "--format takes"),
            ("output is the input", ["--from", "1", "--to", "2", "in", "-o", "in"],
             "--in-place"),
            ("output links to the input", ["--from", "1", "--to", "2", "in", "-o",
                                           "link.cgats"], "--in-place"),
            ("plot over the input", ["--from", "1", "--to", "2", "in", "--plot", "in"],
             "overwrite the input"),
            ("option without its value", ["--from", "1", "in", "--to"], "--to needs a value"),
        ]
        for name, arguments, words in cases:
            with self.subTest(name):
                arguments = [str(source) if a == "in" else a for a in arguments]
                done = run(*arguments, cwd=self.dir)
                self.assertEqual(done.returncode, 2, done.stderr.decode())
                self.assertIn(words, done.stderr.decode())
                self.assertEqual(done.stdout, b"")
                self.assertNoStrayFiles("measurements_380_730.cgats", "link.cgats")
        self.assertEqual(source.read_bytes(),
                         (EXAMPLES / "measurements_380_730.cgats").read_bytes())

    def test_codes_out_of_range_are_said_once_before_any_file_is_opened(self):
        # Missing inputs too: the codes are refused before any is looked at.
        inputs = [self.write(f"in{i}.cgats", GOOD_CGATS) for i in range(3)] + [self.dir / "missing"]
        cases = [
            (["--from", "1", "--to", "3"], "from standard 1 to standard 3 under condition 0"),
            (["--from", "3", "--to", "0"], "from standard 3 to standard 0 under condition 0"),
            (["--from", "1", "--to", "2", "--condition", "2"],
             "from standard 1 to standard 2 under condition 2"),
            (["--from", "7", "--to", "7"], "from standard 7 to standard 7 under condition 0"),
            # --from left to the record: the rest are judged alone.
            (["--to", "-1"], "to standard -1 under condition 0"),
        ]
        for codes_given, words in cases:
            for where in [["-o", self.dir / "out/"], ["--in-place"]]:
                with self.subTest(codes_given, where=where[0]):
                    done = run(*codes_given, *where, *inputs, cwd=self.dir)
                    message = done.stderr.decode()
                    self.assertEqual(done.returncode, 2, message)
                    self.assertRegex(message, rf"^tarvik-convert: the conversion {words} is not "
                                              r"offered \(standards are [^\n]*\)\n\Z")
                    self.assertEqual(done.stdout, b"")
                    for path in inputs[:-1]:
                        self.assertEqual(path.read_text(), GOOD_CGATS)
                    self.assertNoStrayFiles("in0.cgats", "in1.cgats", "in2.cgats")

    def test_a_report_is_csv_or_html_by_its_name(self):
        source = self.write("in.cgats", GOOD_CGATS)
        for name, status in [("r.pdf", 2), ("r.CSV.txt", 2), ("report", 2), ("r.", 2),
                             (".csv", 2), ("r.Csv", 0), ("r.HTML", 0)]:
            with self.subTest(name):
                self.fresh_dir()
                source = self.write("in.cgats", GOOD_CGATS)
                done = run("--from", 1, "--to", 2, source, "-o", "out.cgats", "--report", name,
                           cwd=self.dir)
                message = done.stderr.decode()
                self.assertEqual(done.returncode, status, message)
                if status == 0:
                    continue
                extension = os.path.splitext(name)[1] or "a name without either"
                self.assertEqual(message, f"tarvik-convert: --report {name}: a report is "
                                          f"FILE.csv or FILE.html, not {extension}\n")
                self.assertNoStrayFiles("in.cgats")


if __name__ == "__main__":
    unittest.main()
