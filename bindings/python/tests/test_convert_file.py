"""convert_file() against tarvik-convert (TARVIK_CONVERT, set by ctest): the
converted file, the report, the warnings and summaries and every refusal's
words, byte for byte, over the case table the JavaScript tests use too
(bindings/convert_file_cases.json); then FileError's attributes, the kinds of
source and target, the option checks and the released interpreter lock."""

import errno
import hashlib
import importlib.util
import inspect
import io
import json
import os
import pickle
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
from unittest import mock

import tarvik_standard
from tarvik_standard import FileError, convert_file
from tarvik_standard._facts import FILE_OPTIONS, FORMATS, ILLUMINANTS

from .support import SOURCE_DIR, needs_files

EXAMPLES = os.path.join(SOURCE_DIR, "examples")
CASES_FILE = os.path.join(SOURCE_DIR, "bindings", "convert_file_cases.json")
CLI = os.environ.get("TARVIK_CONVERT")
needs_cli = unittest.skipUnless(CLI and os.path.isfile(CLI),
                                "TARVIK_CONVERT names no tarvik-convert (ctest sets it)")

# The table's file names (the JavaScript ones) as this package spells them.
PYTHON_NAMES = {key: name for name, (key, *_rest) in FILE_OPTIONS.items()}


def listed(names, last):
    """"a, b or c", as the refusals list the facts."""
    return ", ".join(names[:-1]) + f" {last} " + names[-1]


def load_cases():
    with open(CASES_FILE, encoding="utf-8") as file:
        return json.load(file)


def example_files():
    return sorted(name for name in os.listdir(EXAMPLES)
                  if name.startswith("measurements_") and name.endswith((".cgats", ".csv", ".tsv")))


def keywords(options):
    """convert_file's keyword arguments for the table's options."""
    return {PYTHON_NAMES[key]: value for key, value in options.items()}


def cli_arguments(options):
    """The program's arguments: its long names are the file names' words (spectralScale: --spectral-scale)."""
    args = []
    for key, value in options.items():
        flag = "--" + re.sub("[A-Z]", lambda upper: "-" + upper.group().lower(), key)
        if FILE_OPTIONS[PYTHON_NAMES[key]][1] == "flag":
            args += [flag] if value else []
        else:
            args += [flag, str(value)]
    return args


def refused_bytes(case):
    if "text" in case:
        return case["text"].encode("latin-1")
    with open(os.path.join(EXAMPLES, case["base"]), encoding="latin-1") as file:
        text = file.read()
    for find, replacement in case["edits"]:
        assert find in text, (case["base"], find)
        text = text.replace(find, replacement, 1)
    return text.encode("latin-1")


# One moment for both sides' report facts.
EPOCH = {"SOURCE_DATE_EPOCH": "1767225600"}


# The report's facts name the output; a host that writes into no file of
# its own (the bytes come back to the caller) names it otherwise.
def without_output(report):
    return re.sub(r" output=[^ ,\n]*", "", report, count=1)


def run_cli(directory, name, options, scratch):
    """tarvik-convert on `name` in `directory`: (status, stderr, output, report)."""
    output, report = os.path.join(scratch, "cli-out"), os.path.join(scratch, "cli-report.csv")
    for path in (output, report):
        if os.path.exists(path):
            os.remove(path)
    # convert_file keeps the patch that patch= names, as --plot does.
    plot = ["--plot", os.path.join(scratch, "cli-plot.svg")] if "patch" in options else []
    run = subprocess.run([CLI, *cli_arguments(options), *plot, name, "-o", output, "--report", report],
                         cwd=directory, capture_output=True, check=False, env={**os.environ, **EPOCH})
    if run.returncode != 0:
        return run.returncode, run.stderr.decode(), None, None
    with open(output, "rb") as out, open(report, encoding="utf-8", newline="") as rep:
        return 0, run.stderr.decode(), out.read(), rep.read()


def read_measurements_rows(source):
    """Rows of a file object read by read_measurements, where xarray is there."""
    try:
        import xarray  # noqa: F401
    except ImportError:
        return 6
    return tarvik_standard.read_measurements(source).sizes["patch"]


# The hosts in the order of a case's "names": how each says an option.
HOSTS = ("program", "python", "js", "page")


def in_host_words(message, case, host):
    """The program's `message` for refusal `case` with the options it names as `host` says them."""
    for words in case.get("names", []):
        assert words[0] in message, (case["name"], words[0], message)
        message = message.replace(words[0], words[HOSTS.index(host)])
    return message


def other_hosts_spellings(message):
    """The options `message` names as the program or JavaScript would: none, for a Python message."""
    found = []
    for python_name, (js_name, *_rest) in FILE_OPTIONS.items():
        program = "--" + re.sub("[A-Z]", lambda upper: "-" + upper.group().lower(), js_name)
        found += re.findall(re.escape(program) + r"\b|\b" + re.escape(js_name) + ":", message)
    return found + re.findall(r"--help\b", message)


def messages(result):
    return ([f"tarvik-convert: warning: {w}" for w in result.warnings]
            + [f"tarvik-convert: {s}" for s in result.summaries])


def warning_names(cases):
    """Every option the warning cases name, as each host says it."""
    return [words for case in cases["warnings"] for words in case["names"]]


def in_python_words(stderr, names):
    """The program's messages, its warnings' options as convert_file's (`names`: warning_names)."""
    lines = []
    for line in stderr.split("\n"):
        if line.startswith("tarvik-convert: warning: "):
            for words in names:
                line = line.replace(words[0], words[HOSTS.index("python")])
        if line:
            lines.append(line)
    return lines


@needs_files
class SameAsTheCommandLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cases = load_cases()
        cls.warning_names = warning_names(cls.cases)
        cls.scratch = tempfile.mkdtemp(prefix="tarvik-convert-file-")
        cls.epoch = mock.patch.dict(os.environ, EPOCH)
        cls.epoch.start()

    @classmethod
    def tearDownClass(cls):
        cls.epoch.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def assert_same(self, directory, name, options):
        status, stderr, output, report = run_cli(directory, name, options, self.scratch)
        self.assertEqual(status, 0, stderr)
        # Run from the same directory, so that the messages name the file alike.
        cwd = os.getcwd()
        os.chdir(directory)
        try:
            result = convert_file(name, report=True, **keywords(options))
        finally:
            os.chdir(cwd)
        what = f"{name} {options}"
        self.assertEqual(result.data, output, f"{what}: the converted file")
        self.assertEqual(without_output(result.report), without_output(report), f"{what}: the report")
        self.assertEqual(messages(result), in_python_words(stderr, self.warning_names), f"{what}: messages")
        return result

    @needs_cli
    def test_every_example_under_every_conversion(self):
        examples = self.cases["examples"]
        names = example_files()
        self.assertEqual(len(names), 4)
        for name in names:
            for source in examples["standards"]:
                for target in examples["standards"]:
                    for condition in examples["conditions"]:
                        options = {"from": source, "to": target, "condition": condition,
                                   **examples["options_by_file"].get(name, {})}
                        with self.subTest(name=name, options=options):
                            self.assert_same(EXAMPLES, name, options)

    @needs_cli
    def test_the_option_cases(self):
        for name, options in self.cases["options"]:
            with self.subTest(name=name, options=options):
                result = self.assert_same(EXAMPLES, name, options)
                if "patch" in options:
                    self.assertEqual(str(options["patch"]) in (result.patch.id, str(result.patch.row)), True)
                    self.assertEqual(len(result.patch.before), len(result.patch.wavelengths))

    @needs_cli
    def test_the_file_cases(self):
        # Layouts the examples lack (decimal commas among them), from their text.
        for case in self.cases["files"]:
            with self.subTest(name=case["name"], options=case["options"]):
                with open(os.path.join(self.scratch, case["name"]), "wb") as file:
                    file.write(case["text"].encode("latin-1"))
                self.assert_same(self.scratch, case["name"], case["options"])

    def test_the_result_names_the_format_read_and_cgats_still_answers(self):
        rows = os.path.join(self.scratch, "rows.csv")
        with open(rows, "w", encoding="ascii") as file:
            file.write("wavelength,A1\n" + "".join(f"{nm},0.5\n" for nm in range(380, 731, 10)))
        for source, options, expected in (
                (os.path.join(EXAMPLES, "measurements_380_730.cgats"), {}, "cgats"),
                (os.path.join(EXAMPLES, "measurements_400_700.csv"), {}, "csv"),
                # Detection reads a tab-separated file as CSV, which finds its separator.
                (os.path.join(EXAMPLES, "measurements_360_750.tsv"), {}, "csv"),
                (os.path.join(EXAMPLES, "measurements_360_750.tsv"), {"format": "tsv"}, "tsv"),
                (rows, {}, "wavelengths")):
            with self.subTest(source=source, options=options):
                done = convert_file(source, from_standard=1, to_standard=1, **options)
                self.assertEqual(done.format, expected)
                with self.assertWarns(DeprecationWarning):
                    self.assertEqual(done.cgats, expected == "cgats")

    @needs_cli
    def test_grid_wavelength_rows_and_the_records_standard(self):
        rows = ["wavelength,A1,B 2"] + [f"{nm},{0.1 + nm / 1000:.4f},{0.9 - nm / 1000:.4f}"
                                        for nm in range(380, 731, 5)]
        with open(os.path.join(self.scratch, "rows.csv"), "w", encoding="ascii") as file:
            file.write("\n".join(rows) + "\n")
        self.assert_same(self.scratch, "rows.csv", {"from": 1, "to": 2, "grid": 10, "patch": "B 2"})
        self.assert_same(self.scratch, "rows.csv", {"from": 2, "to": 0, "grid": 10, "format": "wavelengths"})
        for name in ("measurements_380_730.cgats", "measurements_400_700.csv"):
            with self.subTest(name):
                once = os.path.join(self.scratch, "once-" + name)
                convert_file(os.path.join(EXAMPLES, name), once, from_standard=1, to_standard=2)
                again = self.assert_same(self.scratch, os.path.basename(once), {"to": 0})
                self.assertEqual(again.from_standard, 2)
                # No record and no from_standard: the program's words (its status 2).
                status, stderr, _, _ = run_cli(EXAMPLES, name, {"to": 2}, self.scratch)
                self.assertEqual(status, 2)
                with self.assertRaises(FileError) as caught:
                    convert_file(os.path.join(EXAMPLES, name), to_standard=2)
                self.assertIn("so from_standard= is needed (see help(tarvik_standard.convert_file))",
                              str(caught.exception))
                self.assertEqual(other_hosts_spellings(str(caught.exception)), [])
                with self.assertRaises(FileError) as caught:
                    convert_file(once, from_standard=1, to_standard=2)
                self.assertIn("converted to standard 2 already", str(caught.exception))
                if name.endswith(".csv"):  # the header records it, once for the file
                    self.assertEqual((caught.exception.line, caught.exception.patch, caught.exception.field),
                                     (1, None, "TARVIK_CONVERSION"))

    @needs_cli
    def test_real_files_layouts_as_the_program_converts_them(self):
        # A CGATS file re-saved by a spreadsheet (quotes dropped, tabs padding
        # every line) and comment lines before a header.
        with open(os.path.join(EXAMPLES, "measurements_380_730.cgats"), encoding="ascii") as file:
            lines = [line.replace('"', "") for line in file.read().splitlines()]
        lines.insert(2, "WEIGHTING_FUNCTION\tILLUMINANT, D50")
        width = max(line.count("\t") for line in lines)
        files = {"resaved.cgats": "".join(line + "\t" * (width - line.count("\t")) + "\n" for line in lines),
                 "comments.tsv": "#  QUANTITY\treflectance\n# two lines\nnm\tS1\n"
                                 + "".join(f"{nm}\t{0.2 + nm / 2000:.4f}\n" for nm in range(380, 731, 10))}
        for name, text in files.items():
            with open(os.path.join(self.scratch, name), "w", encoding="ascii") as file:
                file.write(text)
            with self.subTest(name):
                self.assert_same(self.scratch, name, {"from": 1, "to": 2, "decimals": "shortest"})

    @needs_cli
    def test_columns_aligned_with_blanks(self):
        bands = range(380, 731, 10)
        patch_rows = ["id    " + "".join(f"{nm:>8}" for nm in bands)] + [
            f"{name:<6}" + "".join(f"{0.1 + (nm + 7 * p) % 80 / 100:8.4f}" for nm in bands)
            for p, name in enumerate(("A1", "B2"))]
        wavelength_rows = ["nm        A1        B2"] + [
            f"{nm:<4}{0.2 + nm % 70 / 100:10.4f}{0.8 - nm % 50 / 100:10.4f}" for nm in bands]
        for name, lines in (("patch_rows.txt", patch_rows), ("wavelength_rows.txt", wavelength_rows)):
            with open(os.path.join(self.scratch, name), "w", encoding="ascii") as file:
                file.write("\n".join(lines) + "\n")
            for options in ({"from": 0, "to": 1, "decimals": "shortest"},
                            {"from": 2, "to": 0, "decimals": "keep", "patch": "B2"}):
                with self.subTest(name=name, options=options):
                    self.assert_same(self.scratch, name, options)

    @needs_cli
    def test_warnings_in_the_command_lines_words_but_for_the_options(self):
        for case in self.cases["warnings"]:
            with self.subTest(case["name"]):
                with open(os.path.join(self.scratch, case["name"]), "wb") as file:
                    file.write(refused_bytes(case))
                result = self.assert_same(self.scratch, case["name"], case["options"])
                _, stderr, _, _ = run_cli(self.scratch, case["name"], case["options"], self.scratch)
                said = [line[len("tarvik-convert: warning: "):] for line in stderr.split("\n")
                        if line.startswith("tarvik-convert: warning: ")]
                self.assertEqual(len(said), 1, stderr)
                self.assertEqual(list(result.warnings), [in_host_words(said[0], case, "python")])
                # Not JavaScript's "observer:", which is prose here ("no illuminant or observer: ...").
                self.assertEqual([s for s in other_hosts_spellings(result.warnings[0]) if not s.endswith(":")], [],
                                 result.warnings[0])

    @needs_cli
    def test_refusals_in_the_command_lines_words_with_their_place(self):
        for case in self.cases["refusals"]:
            with self.subTest(case["name"]):
                path = os.path.join(self.scratch, case["name"])
                data = refused_bytes(case)
                with open(path, "wb") as file:
                    file.write(data)
                status, stderr, _, _ = run_cli(self.scratch, case["name"], case["options"], self.scratch)
                self.assertEqual(status, 1, stderr)
                with self.assertRaises(FileError) as caught:
                    # With its report, as the program is run: a message says what needs the colorimetry.
                    convert_file(data, name=case["name"], report=True, **keywords(case["options"]))
                error = caught.exception
                self.assertIsInstance(error, ValueError)
                # The program's words, but for the options, which are convert_file's.
                self.assertEqual(f"tarvik-convert: {error}\n", in_host_words(stderr, case, "python"))
                self.assertEqual(other_hosts_spellings(str(error)), [], str(error))
                if importlib.util.find_spec("xarray") is not None:
                    # read_measurements reads as convert_file does, and says format= too.
                    read = {"format": case["options"]["format"]} if "format" in case["options"] else {}
                    try:
                        tarvik_standard.read_measurements(data, name=case["name"], **read)
                    except FileError as read_error:
                        self.assertEqual(other_hosts_spellings(str(read_error)), [], str(read_error))
                self.assertEqual((error.line, error.patch, error.field),
                                 (case["line"], case["patch"], case["field"]))
                # A message that names a line ("name:12: ...") sets it apart too.
                named = re.match(re.escape(case["name"]) + r":(\d+): ", str(error))
                self.assertEqual(error.line, int(named[1]) if named else None, str(error))
                # A refused conversion writes nothing, and leaves what was there.
                target = os.path.join(self.scratch, "kept")
                with open(target, "wb") as file:
                    file.write(b"before")
                with self.assertRaises(FileError):
                    convert_file(path, target, report=os.path.join(self.scratch, "no-report.csv"),
                                 **keywords(case["options"]))
                with open(target, "rb") as file:
                    self.assertEqual(file.read(), b"before")
                self.assertFalse(os.path.exists(os.path.join(self.scratch, "no-report.csv")))
                self.assertEqual([n for n in os.listdir(self.scratch) if ".tmp" in n or n.startswith(".")], [])


@needs_files
class SourcesTargetsAndOptions(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvik-convert-file-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.source = os.path.join(EXAMPLES, "measurements_380_730.cgats")
        with open(self.source, "rb") as file:
            self.bytes = file.read()
        self.expected = convert_file(self.source, from_standard=1, to_standard=2).data

    def test_paths_bytes_buffers_and_file_objects_give_the_same_file(self):
        self.assertTrue(self.expected.startswith(b"CGATS") and b"TARVIK_CONVERSION" in self.expected)
        for source in (self.bytes, bytearray(self.bytes), memoryview(self.bytes), io.BytesIO(self.bytes)):
            with self.subTest(type(source).__name__):
                self.assertEqual(convert_file(source, from_standard=1, to_standard=2).data, self.expected)
        from pathlib import Path
        with open(self.source, "rb") as file:
            self.assertEqual(convert_file(file, from_standard=1, to_standard=2).data, self.expected)
        target = Path(self.scratch) / "out.cgats"
        result = convert_file(Path(self.source), target, from_standard=1, to_standard=2)
        self.assertIsNone(result.data)
        self.assertEqual(target.read_bytes(), self.expected)
        sink = io.BytesIO()
        self.assertIsNone(convert_file(self.bytes, sink, from_standard=1, to_standard=2).data)
        self.assertEqual(sink.getvalue(), self.expected)
        # "-" is a file here, never standard input or output.
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.scratch)
        shutil.copyfile(self.source, "-")
        convert_file("-", "out-", from_standard=1, to_standard=2)
        with open("out-", "rb") as file:
            self.assertEqual(file.read(), self.expected)

    def test_file_objects_are_read_as_the_conversion_goes(self):
        # From where it stands, twice over (the check, then the conversion).
        stream = io.BytesIO(b"skipped" + self.bytes)
        stream.seek(7)
        reads = []
        original = stream.read
        stream.read = lambda size=-1: reads.append(size) or original(size)
        self.assertEqual(convert_file(stream, from_standard=1, to_standard=2).data, self.expected)
        self.assertNotIn(-1, reads, "the file object was read whole")
        self.assertEqual(read_measurements_rows(io.BytesIO(self.bytes)), 6)

        class Unseekable(io.RawIOBase):
            def __init__(self, data):
                self.data = io.BytesIO(data)

            def readable(self):
                return True

            def readinto(self, buffer):
                return self.data.readinto(buffer)

        self.assertEqual(convert_file(Unseekable(self.bytes), from_standard=1, to_standard=2).data,
                         self.expected)

        class Failing(io.BytesIO):
            def read(self, size=-1):
                raise OSError("the disk went away")

        with self.assertRaises(OSError) as caught:
            convert_file(Failing(self.bytes), from_standard=1, to_standard=2)
        self.assertEqual(str(caught.exception), "the disk went away")

    def test_a_report_file_is_written_as_report_does(self):
        report = os.path.join(self.scratch, "report.csv")
        result = convert_file(self.source, report=report, from_standard=1, to_standard=2)
        with open(report, encoding="utf-8") as file:
            written = file.read()
        text = convert_file(self.bytes, report=True, from_standard=1, to_standard=2).report
        # The same rows and the same bytes hashed; the facts name each source as given.
        self.assertEqual(written.split("\n", 1)[1], text.split("\n", 1)[1])
        hashes = [re.findall(r" (input_sha256|output_sha256)=([0-9a-f]{64})", r.split("\n", 1)[0]) for r in (written, text)]
        self.assertEqual(hashes[0], hashes[1])
        self.assertEqual(dict(hashes[0])["input_sha256"], hashlib.sha256(self.bytes).hexdigest())
        self.assertIn(f" input={self.source} ", written)
        self.assertIsNone(result.report)
        self.assertEqual(len(result.summaries), 1)

    def test_file_errors_carry_their_place_and_pickle_whole(self):
        bad = self.bytes.replace(b"0.8632", b"abc", 1)
        with self.assertRaises(FileError) as caught:
            convert_file(bad, name="mine.cgats", from_standard=1, to_standard=2)
        error = caught.exception
        self.assertEqual((error.line, error.patch, error.field), (17, "A1", "SPECTRAL_NM390"))
        self.assertTrue(str(error).startswith("mine.cgats:17: data row 1 (patch A1), field 'SPECTRAL_NM390'"))
        copy = pickle.loads(pickle.dumps(error))
        self.assertEqual((str(copy), copy.line, copy.patch, copy.field),
                         (str(error), error.line, error.patch, error.field))
        # A colorimetric field's fault names its field, and the row's line and patch.
        bad = self.bytes.replace(b"96.40", b"9x.40", 1)
        with self.assertRaises(FileError) as caught:
            convert_file(bad, from_standard=1, to_standard=2)
        self.assertEqual((caught.exception.line, caught.exception.patch, caught.exception.field),
                         (17, "A1", "LAB_L"))
        # A value that converts past binary64's range names its place too.
        with open(os.path.join(EXAMPLES, "measurements_400_700.csv"), "rb") as file:
            huge = file.read().replace(b"17.4000", b"1.7e308", 1).replace(b"17.4400", b"1.7e308", 1)
        with self.assertRaises(FileError) as caught:
            convert_file(huge, from_standard=1, to_standard=2)
        self.assertIn("not a finite number", str(caught.exception))
        self.assertEqual((caught.exception.line, caught.exception.patch, caught.exception.field),
                         (3, "P02", "400nm"))

    def test_files_that_cannot_be_opened_raise_oserror(self):
        missing = os.path.join(self.scratch, "missing.cgats")
        with self.assertRaises(FileNotFoundError) as caught:
            convert_file(missing, from_standard=1, to_standard=2)
        self.assertEqual((caught.exception.errno, caught.exception.filename), (errno.ENOENT, missing))
        if importlib.util.find_spec("numpy") is not None:
            with self.assertRaises(FileNotFoundError):
                tarvik_standard.read_measurements(missing)
        # Neither a data error nor written: a target in a directory that is not there.
        with self.assertRaises(FileNotFoundError) as caught:
            convert_file(self.source, os.path.join(self.scratch, "no-such-dir", "out.cgats"),
                         from_standard=1, to_standard=2)
        self.assertEqual(caught.exception.filename, os.path.join(self.scratch, "no-such-dir"))
        # /sys refuses new files even to root; an unreadable input refuses all but root.
        if os.path.isdir("/sys"):
            with self.assertRaises(PermissionError) as caught:
                convert_file(self.source, "/sys/out.cgats", from_standard=1, to_standard=2)
            self.assertEqual(caught.exception.errno, errno.EACCES)
        if hasattr(os, "geteuid") and os.geteuid() != 0:
            locked = os.path.join(self.scratch, "locked.cgats")
            shutil.copyfile(self.source, locked)
            os.chmod(locked, 0)
            with self.assertRaises(PermissionError) as caught:
                convert_file(locked, from_standard=1, to_standard=2)
            self.assertEqual(caught.exception.filename, locked)

    def test_the_keyword_options_are_the_option_tables(self):
        parameters = inspect.signature(convert_file).parameters
        offered = {name for name, p in parameters.items() if p.kind is p.KEYWORD_ONLY}
        own = {"report", "name", "threads"}
        self.assertEqual(offered - own, set(FILE_OPTIONS))
        for option, (_key, _kind, _choices, default) in FILE_OPTIONS.items():
            if default is not None:
                self.assertEqual(parameters[option].default, default, option)

    def test_wrong_options_are_refused_before_anything_is_read(self):
        cases = [
            (dict(from_standard="1", to_standard=2), TypeError, "from_standard must be an integer"),
            (dict(from_standard=1, to_standard=2, condition=2**40), ValueError, "32-bit"),
            (dict(from_standard=1, to_standard=2, range="390-700"), ValueError,
             "range takes 400-700, 380-730, 360-750 or widest, not '390-700'"),
            (dict(from_standard=1, to_standard=2, format="xml"), ValueError,
             f"format takes {listed(FORMATS, 'or')}, not 'xml'"),
            (dict(from_standard=1, to_standard=2, grid=5), ValueError, "grid takes 10, not 5"),
            (dict(from_standard=1, to_standard=2, decimals=18), ValueError,
             "decimals takes own, keep, shortest or a number of decimals from 0 to 17, not '18'"),
            (dict(from_standard=1, to_standard=2, decimals=2.5), TypeError, "decimals must be a string"),
            (dict(from_standard=1, to_standard=2, illuminant="D99"), ValueError,
             f"illuminant takes {listed(ILLUMINANTS, 'and')}, not 'D99'"),
            (dict(from_standard=1, to_standard=2, observer=5), ValueError, "observer takes 2 or 10, not '5'"),
            (dict(from_standard=1, to_standard=2, observer=[2]), TypeError, "observer must be a string"),
            (dict(from_standard=1, to_standard=2, spectral_scale=10), ValueError, "spectral_scale takes 1 or 100"),
            (dict(from_standard=1, to_standard=2, keep_colorimetry=1), TypeError, "True or False"),
            (dict(from_standard=1, to_standard=2, patch="A\0"), ValueError, "NUL"),
            (dict(from_standard=1, to_standard=2, threads=0), ValueError, "threads"),
        ]
        for options, kind, words in cases:
            with self.subTest(options):
                with self.assertRaises(kind) as caught:
                    convert_file(self.bytes, **options)
                self.assertIn(words, str(caught.exception))
                self.assertNotIsInstance(caught.exception, FileError)
        with self.assertRaises(TypeError):
            convert_file(io.StringIO("text"), from_standard=1, to_standard=2)
        with self.assertRaises(ValueError):
            convert_file(self.source, self.source, from_standard=1, to_standard=2)
        # A code the library lacks is the converter's refusal, as on the command line.
        with self.assertRaises(FileError):
            convert_file(self.bytes, from_standard=1, to_standard=7)

    def test_threads_change_nothing_in_the_output(self):
        for threads in (2, 5, None):
            with self.subTest(threads=threads):
                self.assertEqual(convert_file(self.bytes, from_standard=1, to_standard=2,
                                              threads=threads).data, self.expected)

    def test_another_thread_runs_while_a_file_converts(self):
        # A large CSV in memory: the conversion holds no lock for its length.
        header = "id," + ",".join(f"{w}nm" for w in range(400, 701, 10)) + "\n"
        row = ",".join(f"{0.5 + i / 100:.4f}" for i in range(31))
        data = (header + "".join(f"P{i},{row}\n" for i in range(150_000))).encode()
        stamps = []
        done = threading.Event()

        def stamp():
            while not done.is_set():
                stamps.append(time.monotonic())

        stamper = threading.Thread(target=stamp)
        stamper.start()
        try:
            start = time.monotonic()
            convert_file(data, from_standard=1, to_standard=2)
            end = time.monotonic()
        finally:
            done.set()
            stamper.join()
        during = [t for t in stamps if start <= t <= end]
        gaps = [b - a for a, b in zip([start] + during, during + [end])]
        # Holding the lock, the conversion would leave one gap as long as itself;
        # on a loaded machine the other thread may also wait for a core a while.
        self.assertLess(max(gaps), (end - start) * 0.75, f"the other thread stalled {max(gaps):.3f} s "
                        f"of a {end - start:.3f} s conversion")

def large_csv(rows):
    header = "id," + ",".join(f"{w}nm" for w in range(400, 701, 10)) + "\n"
    row = ",".join(f"{0.5 + i / 100:.4f}" for i in range(31))
    return (header + "".join(f"P{i},{row}\n" for i in range(rows))).encode()


class RawTarget(io.RawIOBase):
    """A raw stream that takes at most `most` bytes a call, and what it returns instead."""

    def __init__(self, most, answer=None):
        super().__init__()
        self.most, self.answer, self.parts = most, answer, []

    def writable(self):
        return True

    def write(self, block):
        if self.answer is not None:
            return self.answer(block)
        self.parts.append(bytes(block[:self.most]))
        return min(self.most, len(block))

    def value(self):
        return b"".join(self.parts)


@needs_files
class FileObjectTargets(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(EXAMPLES, "measurements_380_730.cgats"), "rb") as file:
            self.bytes = file.read()
        self.expected = convert_file(self.bytes, from_standard=1, to_standard=2).data

    def test_short_writes_are_written_again_until_every_byte_is_taken(self):
        few = RawTarget(7)
        self.assertIsNone(convert_file(self.bytes, few, from_standard=1, to_standard=2).data)
        self.assertEqual(few.value(), self.expected)
        # Past one block of the spool, in order.
        data = large_csv(20_000)
        expected = convert_file(data, from_standard=1, to_standard=2).data
        self.assertGreater(len(expected), 3 << 20)
        more = RawTarget(100_003)
        convert_file(data, more, from_standard=1, to_standard=2, threads=4)
        self.assertEqual(more.value(), expected)
        # An object that is no stream and returns no count has taken it all, as before.
        class Collector:
            def __init__(self):
                self.parts = []

            def write(self, block):
                self.parts.append(block)

        collector = Collector()
        convert_file(self.bytes, collector, from_standard=1, to_standard=2)
        self.assertEqual(b"".join(collector.parts), self.expected)

    def test_a_write_that_fails_or_takes_nothing_raises(self):
        def fails(block):
            raise OSError("the disk went away")

        cases = [
            (RawTarget(0, lambda block: 0), OSError, "took no bytes"),
            (RawTarget(0, lambda block: None), BlockingIOError, "would block"),
            (RawTarget(0, fails), OSError, "the disk went away"),
            (RawTarget(0, lambda block: len(block) + 1), ValueError, "more bytes than it was given"),
        ]
        for target, kind, words in cases:
            with self.subTest(words):
                with self.assertRaises(kind) as caught:
                    convert_file(self.bytes, target, from_standard=1, to_standard=2)
                self.assertIn(words, str(caught.exception))
        # The report appears only once the object has taken every byte.
        with tempfile.TemporaryDirectory() as scratch:
            report = os.path.join(scratch, "r.csv")
            with open(report, "w") as file:
                file.write("before")
            with self.assertRaises(OSError):
                convert_file(self.bytes, RawTarget(0, fails), from_standard=1, to_standard=2,
                             report=report)
            with open(report) as file:
                self.assertEqual(file.read(), "before")
            self.assertEqual(os.listdir(scratch), ["r.csv"])
        # A refused file gives the object nothing.
        untouched = RawTarget(1000)
        with self.assertRaises(FileError):
            convert_file(self.bytes.replace(b"0.8632", b"nan", 1), untouched, from_standard=1, to_standard=2)
        self.assertEqual(untouched.parts, [])


@needs_files
class Interrupted(unittest.TestCase):
    """Ctrl-C (SIGINT, sent from a timer) stops a conversion well before it could end."""

    @classmethod
    def setUpClass(cls):
        # Long enough to take a good part of a second on the fastest machine.
        cls.data = large_csv(450_000)

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvik-convert-file-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.addCleanup(signal.signal, signal.SIGINT, signal.getsignal(signal.SIGINT))
        signal.signal(signal.SIGINT, signal.default_int_handler)

    def interrupt(self, run):
        timer = threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT))
        timer.start()
        try:
            with self.assertRaises(KeyboardInterrupt):
                run()
        finally:
            timer.cancel()

    def test_the_target_is_left_as_it_was(self):
        target = os.path.join(self.scratch, "out.csv")
        for threads in (1, 4):
            with self.subTest(threads=threads):
                with open(target, "wb") as file:
                    file.write(b"before")
                self.interrupt(lambda: convert_file(self.data, target, from_standard=1, to_standard=2,
                                                    threads=threads))
                with open(target, "rb") as file:
                    self.assertEqual(file.read(), b"before")
                self.assertEqual(os.listdir(self.scratch), ["out.csv"], "a temporary file remains")
        sink = RawTarget(1 << 20)
        self.interrupt(lambda: convert_file(self.data, sink, from_standard=1, to_standard=2))
        self.assertEqual(sink.parts, [])
        self.interrupt(lambda: convert_file(self.data, from_standard=1, to_standard=2))

    @unittest.skipIf(importlib.util.find_spec("xarray") is None, "xarray is not installed for this interpreter")
    def test_reading_stops_too(self):
        tarvik_standard.read_measurements(self.data[:1000].rsplit(b"\n", 1)[0])  # imports xarray, unhurried
        self.interrupt(lambda: tarvik_standard.read_measurements(self.data))


if __name__ == "__main__":
    unittest.main()
