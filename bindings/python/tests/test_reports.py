"""The reports through every door: convert_file(report=PATH) and
compare_files(report=PATH) write what tarvik-convert and tarvik-compare
write for the same name, byte for byte (FILE.csv the rows, FILE.html the
page, under one SOURCE_DATE_EPOCH), and refuse any other name as the
programs do, before reading or writing anything."""

import hashlib
import importlib.util
import io
import os
import re
import pathlib
import shutil
import subprocess
import tempfile
import unittest
from unittest import mock

from tarvik_standard import compare_files, convert_file

from .support import SOURCE_DIR, needs_files

EXAMPLES = pathlib.Path(SOURCE_DIR) / "examples"
CONVERT = os.environ.get("TARVIK_CONVERT")
COMPARE = os.environ.get("TARVIK_COMPARE")
needs_convert = unittest.skipUnless(CONVERT and os.path.isfile(CONVERT),
                                    "TARVIK_CONVERT names no tarvik-convert (ctest sets it)")
needs_compare = unittest.skipUnless(COMPARE and os.path.isfile(COMPARE),
                                    "TARVIK_COMPARE names no tarvik-compare (ctest sets it)")
needs_xarray = unittest.skipIf(importlib.util.find_spec("xarray") is None,
                               "xarray is not installed for this interpreter")

# One moment for every report: the page says when it was written.
EPOCH = {"SOURCE_DATE_EPOCH": "1767225600"}

# Shipped examples and the conversions asked of them: (file, keywords, the program's options).
CONVERSIONS = [
    ("measurements_380_730.cgats", {"from_standard": 1, "to_standard": 2},
     ["--from", "1", "--to", "2"]),
    ("measurements_400_700.csv", {"from_standard": 0, "to_standard": 1, "condition": 1, "decimals": 4},
     ["--from", "0", "--to", "1", "--condition", "1", "--decimals", "4"]),
    # Its warning names keep_colorimetry=True in the result, but --keep-colorimetry in the HTML report.
    ("measurements_380_730.cgats", {"from_standard": 1, "to_standard": 2, "keep_colorimetry": True},
     ["--from", "1", "--to", "2", "--keep-colorimetry"]),
]

# Names no report has: each refused, whatever it would have been written as.
REFUSED = ["r.pdf", "r.htm", "r", "r.html.bak", "report.csv.txt", ".html"]


# The report's facts name the output; a host that writes into no file of
# its own (the bytes come back to the caller) names it otherwise.
def without_output(report):
    return re.sub(r" output=[^ ,\n]*", "", report, count=1)


def run(program, *arguments, stdin=None, cwd=None):
    done = subprocess.run([program, *map(str, arguments)], input=stdin, capture_output=True, cwd=cwd,
                          env={**os.environ, **EPOCH})
    return done


class Pipe(io.RawIOBase):
    """Bytes that can be read once, as from a pipe: no seek."""

    def __init__(self, data):
        self.rest = memoryview(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        count = min(len(buffer), len(self.rest), 4096)
        buffer[:count] = self.rest[:count]
        self.rest = self.rest[count:]
        return count


class NoRead(io.RawIOBase):
    """A source that fails the test if anything reads it."""

    def readable(self):
        return True

    def readinto(self, buffer):
        raise AssertionError("the source was read")


@needs_files
@needs_convert
class ConvertFileReports(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.scratch)
        patcher = mock.patch.dict(os.environ, EPOCH)
        patcher.start()
        self.addCleanup(patcher.stop)

    def test_a_report_path_is_what_the_program_writes_for_its_name(self):
        # Paths given alike: the page names them and hashes their bytes as the program does.
        for name, keywords, options in CONVERSIONS:
            source = EXAMPLES / name
            for report_name in ("report.html", "report.csv", "REPORT.HTML"):
                with self.subTest(name=name, report=report_name):
                    target, report = self.scratch / ("out" + source.suffix), self.scratch / report_name
                    done = run(CONVERT, source, *options, "-o", target, "--report", report)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    expected = report.read_bytes(), target.read_bytes()
                    target.unlink()
                    report.unlink()
                    convert_file(source, target, report=report, **keywords)
                    self.assertEqual((report.read_bytes(), target.read_bytes()), expected)
                    if report_name.lower().endswith(".html"):
                        self.assertTrue(expected[0].startswith(b"<!DOCTYPE html>"), expected[0][:40])
                        if "keep_colorimetry" in keywords:
                            self.assertIn(b"(--keep-colorimetry)", expected[0])

    def test_a_from_left_to_the_record_is_named_as_the_record_says(self):
        name, keywords, options = CONVERSIONS[0]
        once, again, report = self.scratch / "once.cgats", self.scratch / "again.cgats", self.scratch / "r.html"
        convert_file(EXAMPLES / name, once, **keywords)
        done = run(CONVERT, once, "--to", "0", "-o", again, "--report", report)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = report.read_bytes()
        self.assertIn(b'class="conversion">from standard 2 to standard 0,', expected)
        report.unlink()
        convert_file(once, again, to_standard=0, report=report)
        self.assertEqual(report.read_bytes(), expected)

    def test_bytes_and_file_objects_are_standard_input_and_output(self):
        name, keywords, options = CONVERSIONS[0]
        data = (EXAMPLES / name).read_bytes()
        report = self.scratch / "r.html"
        done = run(CONVERT, "-", *options, "--report", report, stdin=data)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected, output = report.read_bytes(), done.stdout
        self.assertIn(b"standard input", expected)
        self.assertIn(b"standard output", expected)
        for what, source in (("bytes", lambda: data), ("a seekable object", lambda: io.BytesIO(data)),
                             ("a pipe's object", lambda: Pipe(data))):
            for into in ("data", "object"):
                with self.subTest(source=what, target=into):
                    report.unlink()
                    target = io.BytesIO() if into == "object" else None
                    result = convert_file(source(), target, report=report, **keywords)
                    self.assertEqual(report.read_bytes(), expected)
                    self.assertEqual(result.data if target is None else target.getvalue(), output)

    def test_name_names_the_source_as_a_path_would(self):
        name, keywords, options = CONVERSIONS[1]
        shutil.copyfile(EXAMPLES / name, self.scratch / "lab.csv")
        done = run(CONVERT, "lab.csv", *options, "--report", "r.html", cwd=self.scratch)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = (self.scratch / "r.html").read_bytes()
        (self.scratch / "r.html").unlink()
        data = (EXAMPLES / name).read_bytes()
        convert_file(data, name="lab.csv", report=self.scratch / "r.html", **keywords)
        self.assertEqual((self.scratch / "r.html").read_bytes(), expected)

    def test_report_true_is_still_the_csv(self):
        name, keywords, options = CONVERSIONS[0]
        report = self.scratch / "r.csv"
        run(CONVERT, EXAMPLES / name, *options, "-o", self.scratch / "out", "--report", report)
        text = convert_file(EXAMPLES / name, report=True, **keywords).report
        # The same facts but the output's name: the bytes came back, into no file.
        self.assertEqual(without_output(text), without_output(report.read_text()))
        self.assertIn(f"output_sha256={hashlib.sha256(convert_file(EXAMPLES / name, **keywords).data).hexdigest()}", text)

    def test_other_names_are_refused_before_anything_is_read_or_written(self):
        name, keywords, options = CONVERSIONS[0]
        for report_name in REFUSED:
            with self.subTest(report_name):
                report, target = self.scratch / report_name, self.scratch / "out.cgats"
                done = run(CONVERT, EXAMPLES / name, *options, "-o", target, "--report", report)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(b"a report is FILE.csv or FILE.html", done.stderr)
                for source in (EXAMPLES / name, NoRead()):
                    with self.assertRaisesRegex(ValueError, r'^report="[^"]*": a report is FILE\.csv or '
                                                            r"FILE\.html, not "):
                        convert_file(source, target, report=report, **keywords)
                self.assertEqual(list(self.scratch.iterdir()), [])


@needs_files
@needs_xarray
@needs_compare
class CompareFilesReports(unittest.TestCase):
    A = EXAMPLES / "compare" / "instrument_a.cgats"
    B = EXAMPLES / "compare" / "instrument_b.cgats"
    CASES = [
        ({}, []),
        ({"convert": "A", "from_standard": 0, "to_standard": 1}, ["--convert", "A", "--from", "0", "--to", "1"]),
    ]

    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.scratch)
        patcher = mock.patch.dict(os.environ, EPOCH)
        patcher.start()
        self.addCleanup(patcher.stop)

    def test_a_report_path_is_what_the_program_writes_for_its_name(self):
        for keywords, options in self.CASES:
            for report_name in ("compare.html", "compare.csv"):
                with self.subTest(options=options, report=report_name):
                    report = self.scratch / report_name
                    done = run(COMPARE, self.A, self.B, *options, "--report", report)
                    self.assertIn(done.returncode, (0, 1), done.stderr)
                    expected = report.read_bytes()
                    report.unlink()
                    result = compare_files(self.A, self.B, report=report, **keywords)
                    self.assertEqual(report.read_bytes(), expected)
                    self.assertEqual(result.attrs["summary"].encode(), done.stderr)
        # A file object is read again for its hash, as the program reads a file again.
        report = self.scratch / "compare.html"
        run(COMPARE, self.A, self.B, "--report", report)
        with open(self.A, "rb") as a:
            compare_files(a, self.B, name_a=str(self.A), report=self.scratch / "objects.html")
        self.assertEqual((self.scratch / "objects.html").read_bytes(), report.read_bytes())

    def test_other_names_and_the_files_compared_are_refused_before_anything_is_read(self):
        for report_name in REFUSED:
            with self.subTest(report_name):
                report = self.scratch / report_name
                done = run(COMPARE, self.A, self.B, "--report", report)
                self.assertEqual(done.returncode, 2, done.stderr)
                with self.assertRaisesRegex(ValueError, "a report is FILE.csv or FILE.html"):
                    compare_files(NoRead(), self.B, report=report)
                self.assertEqual(list(self.scratch.iterdir()), [])
        shutil.copyfile(EXAMPLES / "measurements_400_700.csv", self.scratch / "a.csv")
        before = (self.scratch / "a.csv").read_bytes()
        with self.assertRaisesRegex(ValueError, "would replace"):
            compare_files(self.scratch / "a.csv", self.scratch / "a.csv", report=self.scratch / "a.csv")
        self.assertEqual((self.scratch / "a.csv").read_bytes(), before)


if __name__ == "__main__":
    unittest.main()
