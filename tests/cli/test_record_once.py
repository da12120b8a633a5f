"""The conversion record once a file (CSV, TSV, wavelength rows) or table
(CGATS): a CSV header's last cell, with no cell below it, read by its
grammar. Text that only looks like a record (a patch name, a comment, another
keyword) never settles the standard, and files written by 1.0.0 (a record
column on every row, or its prose) still read back with theirs."""
import os
import pathlib
import subprocess
import unittest

from cli_harness import ConverterTest, read_cgats, read_delimited, run

LEGACY = pathlib.Path(__file__).resolve().parent / "legacy"
ENTRY = "tarvik-convert/1.0.0 from=0 to=1 condition=0 range=400-700 grid=10 decimals=own"
BANDS = list(range(400, 701, 10))


def plain_csv(patch="A1", before="", header_extra="", row_extra=""):
    header = "SAMPLE_ID," + ",".join(f"{nm}nm" for nm in BANDS) + header_extra + "\n"
    rows = "".join(f"{name}," + ",".join(f"0.{nm % 9 + 1}000" for nm in BANDS) + row_extra + "\n"
                   for name in [patch, "B2"])
    return before + header + rows


def plain_cgats(keywords=""):
    return ("CGATS.17\n" + keywords + "NUMBER_OF_FIELDS\t32\nBEGIN_DATA_FORMAT\nSAMPLE_ID\t" +
            "\t".join(f"SPECTRAL_NM{nm}" for nm in BANDS) + "\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t1\n"
            "BEGIN_DATA\nA1\t" + "\t".join("0.5000" for _ in BANDS) + "\nEND_DATA\n")


class RecordOnce(ConverterTest):
    def test_a_csv_or_tsv_keeps_its_rows_and_gains_one_header_cell(self):
        for name, delimiter in [("in.csv", ","), ("in.tsv", "\t")]:
            with self.subTest(name):
                text = plain_csv().replace(",", delimiter)
                done = run("--from", 0, "--to", 1, "--decimals", "keep", self.write(name, text))
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                out_lines = done.stdout.decode().splitlines()
                in_lines = text.splitlines()
                self.assertEqual(out_lines[0], in_lines[0] + delimiter + "TARVIK_CONVERSION " +
                                 ENTRY.replace("=own", "=keep"))
                self.assertEqual(len(out_lines), len(in_lines))
                for before, after in zip(in_lines[1:], out_lines[1:]):
                    self.assertEqual(after.count(delimiter), before.count(delimiter))
                self.assertEqual(done.stdout.count(b"TARVIK_CONVERSION"), 1)

    def test_a_converted_file_reads_back_with_its_standard_even_resaved(self):
        first = run("--from", 0, "--to", 1, self.write("in.csv", plain_csv()))
        self.assertEqual(first.returncode, 0, first.stderr.decode())
        text = first.stdout.decode()
        lines = text.splitlines(keepends=True)
        # A spreadsheet saves an empty cell under the header's last one.
        resaved = lines[0] + "".join(line.rstrip("\n") + ",\n" for line in lines[1:])
        for name, content in [("converted", text), ("resaved", resaved)]:
            with self.subTest(name):
                path = self.write(name + ".csv", content)
                again = run("--to", 2, path)
                self.assertEqual(again.returncode, 0, again.stderr.decode())
                self.assertEqual(again.stdout, run("--from", 1, "--to", 2, path).stdout)
                records = read_delimited(again.stdout.decode(), ",").records
                self.assertEqual(len(records), 1)
                self.assertRegex(records[0], r"^tarvik-convert/\S+ from=0 to=1 .*; tarvik-convert/\S+ from=1 to=2 ")
                refused = run("--from", 0, "--to", 2, path)
                self.assertEqual(refused.returncode, 1)
                self.assertIn("converted to standard 1 already", refused.stderr.decode())
        # A value under the record cell is no record's: the row is refused for its width.
        path = self.write("filled.csv", lines[0] + lines[1].rstrip("\n") + ",x\n")
        refused = run("--to", 2, path)
        self.assertEqual(refused.returncode, 1, refused.stderr.decode())
        self.assertIn("below the header's TARVIK_CONVERSION record", refused.stderr.decode())

    def test_a_second_record_is_refused(self):
        # Two converted files run together: the second header is no row, and
        # a wavelength-row file may hold one record only.
        converted = run("--from", 0, "--to", 1, self.write("in.csv", plain_csv())).stdout.decode()
        rows = "nm,A1\n" + "".join(f"{nm},0.5\n" for nm in BANDS)
        once = run("--from", 0, "--to", 1, self.write("rows.csv", rows)).stdout.decode()
        cases = [("two csv files", "in.csv", converted + converted, "data row 3"),
                 ("record cell and row", "rows.csv", once + f'TARVIK_CONVERSION,"{ENTRY}"\n',
                  "a second TARVIK_CONVERSION record")]
        for name, file_name, content, words in cases:
            with self.subTest(name):
                for arguments in ([], ["--from", 1]):
                    done = run(*arguments, "--to", 2, self.write(file_name, content))
                    self.assertEqual(done.returncode, 1, done.stderr.decode())
                    self.assertIn(words, done.stderr.decode())

    def test_compare_reads_a_converted_csvs_record(self):
        source = self.write("in.csv", plain_csv())
        converted = self.dir / "out.csv"
        self.assertEqual(run("--from", 0, "--to", 1, source, "-o", converted).returncode, 0)
        for file, status, words in [(converted, 0, "out.csv from standard 1 to 0 (condition 0)"),
                                    (source, 2, "--from is needed")]:
            with self.subTest(file.name):
                done = subprocess.run([os.environ["TARVIK_COMPARE"], "--convert", "A", "--to", "0", str(file), str(source)],
                                      capture_output=True, cwd=self.dir)
                self.assertEqual(done.returncode, status, done.stderr.decode())
                self.assertIn(words, done.stderr.decode())

    def test_text_that_only_looks_like_a_record_settles_nothing(self):
        prose = "tarvik-convert 1.0.0: standard 0 to 1, condition 0, 400-700 nm"
        cases = [
            ("patch named like a record", "in.csv", plain_csv(patch=f'"TARVIK_CONVERSION {ENTRY}"')),
            ("comment holding one", "in.csv", plain_csv(before=f"# TARVIK_CONVERSION {ENTRY}\n")),
            ("header field that is no record", "in.csv",
             plain_csv(header_extra=",TARVIK_CONVERSION from=0 to=1", row_extra=",x")),
            ("cgats note keyword", "in.cgats",
             plain_cgats(f'KEYWORD "NOTE"\nNOTE "{ENTRY}"\nORIGINATOR "TARVIK_CONVERSION {prose}"\n')),
            ("cgats comment", "in.cgats", plain_cgats(f'# TARVIK_CONVERSION "{ENTRY}"\n')),
            ("cgats record of other words", "in.cgats",
             plain_cgats('KEYWORD "TARVIK_CONVERSION"\nTARVIK_CONVERSION "checked: standard 0 to 1"\n')),
            ("cgats record with a tail", "in.cgats",
             plain_cgats(f'KEYWORD "TARVIK_CONVERSION"\nTARVIK_CONVERSION "{ENTRY} extra=1"\n')),
        ]
        for name, file_name, content in cases:
            with self.subTest(name):
                self.fresh_dir()
                done = run("--to", 2, self.write(file_name, content))
                self.assertEqual(done.returncode, 2, done.stderr.decode())
                self.assertIn("--from is needed", done.stderr.decode())
                given = run("--from", 0, "--to", 2, self.write(file_name, content))
                self.assertEqual(given.returncode, 0, given.stderr.decode())


class WrittenBy100(ConverterTest):
    """1.0.0's files: a record column on every CSV/TSV row, a last record row,
    a CGATS keyword; each in standard 2 by "standard 1 to 2"."""

    FILES = ["converted_1_0_0.csv", "converted_1_0_0.tsv", "converted_1_0_0.cgats",
             "converted_1_0_0_rows.csv"]

    def test_each_layout_reads_back_with_its_standard(self):
        for name in self.FILES:
            with self.subTest(name):
                path = LEGACY / name
                left_out = run("--to", 0, path)
                self.assertEqual(left_out.returncode, 0, left_out.stderr.decode())
                self.assertEqual(left_out.stdout, run("--from", 2, "--to", 0, path).stdout)
                refused = run("--from", 1, "--to", 0, path)
                self.assertEqual(refused.returncode, 1)
                self.assertIn('converted to standard 2 already (the last conversion its TARVIK_CONVERSION '
                              'record names is "standard 1 to 2")', refused.stderr.decode())
                # The record is once, in this form; 1.0.0's column leaves with its prose.
                text = left_out.stdout.decode()
                self.assertEqual(text.count("TARVIK_CONVERSION") - text.count('KEYWORD "TARVIK_CONVERSION"'), 1)
                self.assertNotIn("standard 1 to 2", text)
                self.assertIn("tarvik-convert/", text)
                if name.endswith(".cgats"):
                    self.assertEqual(len(read_cgats(text).records), 1)
                elif not name.endswith("_rows.csv"):
                    delimiter = "\t" if name.endswith(".tsv") else ","
                    table = read_delimited(text, delimiter)
                    self.assertEqual(len(table.records), 1)
                    self.assertNotIn("TARVIK_CONVERSION", table.fields)
                    self.assertTrue(all(len(row) == len(table.fields) for row in table.rows))


if __name__ == "__main__":
    unittest.main()
