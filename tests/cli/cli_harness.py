"""Running tarvik-convert and reading what it writes, for the tests.

Values are read back with Python's float(), which rounds correctly, and are
compared by their bits with what direct library calls return (through the
reference_transform helper), never with numbers the converter computed.
"""
import csv
import io
import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

TOOL = os.environ["TARVIK_CONVERT"]
REFERENCE = os.environ["TARVIK_REFERENCE"]
EXAMPLES = pathlib.Path(os.environ["TARVIK_EXAMPLES"])
# An HTML report states when it was written: two runs that should give the
# same page must not straddle a second. The tests of the time itself set
# or drop it.
os.environ.setdefault("SOURCE_DATE_EPOCH", "1700000000")

# The system the program was built for, when it is not this one's (a cross
# build run under wine): cases that need POSIX (modes, owners, signals,
# descriptors, /dev and /proc, a terminal) skip themselves there.
TARGET_SYSTEM = os.environ.get("TARVIK_TARGET_SYSTEM", "")
ON_WINDOWS = TARGET_SYSTEM == "Windows"
posix_only = unittest.skipIf(ON_WINDOWS, "POSIX only: not a Windows behaviour")
windows_only = unittest.skipUnless(ON_WINDOWS, "Windows only: the program runs under wine")

RANGES = {31: (400, 700), 36: (380, 730), 40: (360, 750)}


def bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def shortest_unless_chosen(arguments):
    """The arguments of a conversion, with --decimals shortest unless they
    choose: these tests compare values by their bits with the library's, which
    only the shortest form keeps; the default's own tests use run_default."""
    arguments = [str(a) for a in arguments]
    converts = any(a == "--to" or a.startswith("--to=") for a in arguments)
    chosen = any(a.startswith("--decimals") for a in arguments)
    return ["--decimals", "shortest", *arguments] if converts and not chosen else arguments


def run(*arguments, stdin=None, cwd=None, env=None):
    return run_default(*shortest_unless_chosen(arguments), stdin=stdin, cwd=cwd, env=env)


def run_default(*arguments, stdin=None, cwd=None, env=None):
    return subprocess.run([TOOL, *map(str, arguments)], input=stdin, capture_output=True,
                          cwd=cwd, env=env, timeout=120)


# Faults on chosen files (fault_shim.c, preloaded): what it does is set by
# TARVIK_FAULT_* variables, given here as keywords (fsync="*/.r.csv.tarvik-*").
FAULT_SHIM = os.environ.get("TARVIK_FAULT_SHIM")
needs_fault_shim = unittest.skipUnless(FAULT_SHIM and os.path.isfile(FAULT_SHIM),
                                       "TARVIK_FAULT_SHIM names no fault shim (ctest sets it; "
                                       "POSIX only: an LD_PRELOAD library)")


def fault_environment(**faults):
    env = dict(os.environ)
    preload = env.get("LD_PRELOAD")
    env["LD_PRELOAD"] = f"{preload}:{FAULT_SHIM}" if preload else FAULT_SHIM
    # An address-sanitized program wants its runtime first; the shim needs none.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                 "verify_asan_link_order=0"]))
    for key, value in faults.items():
        env["TARVIK_FAULT_" + key.upper()] = str(value)
    return env


def run_with_faults(*arguments, stdin=None, cwd=None, **faults):
    return subprocess.run([TOOL, *shortest_unless_chosen(arguments)], input=stdin, capture_output=True,
                          cwd=cwd, env=fault_environment(**faults), timeout=120)


def library_convert(curves, source, target, condition):
    """Converts each curve with one direct library call; returns the curves."""
    request = "".join(
        f"{source} {target} {condition} {len(curve)} "
        + " ".join(f"{bits(v):016x}" for v in curve) + "\n" for curve in curves)
    done = subprocess.run([REFERENCE], input=request.encode(), capture_output=True,
                          check=True, timeout=120)
    results = []
    for line in done.stdout.decode().splitlines():
        status, *samples = line.split()
        assert status == "1", line
        results.append([struct.unpack("<d", struct.pack("<Q", int(s, 16)))[0]
                        for s in samples])
    return results


def significant_digits(text):
    mantissa = text.lower().split("e")[0].lstrip("+-").replace(".", "")
    return len(mantissa.strip("0")) or 1


def cgats_tokens(line):
    """Whitespace-separated tokens of one CGATS line, quotes kept, comments dropped."""
    tokens, i = [], 0
    while i < len(line):
        c = line[i]
        if c in " \t\r":
            i += 1
        elif c == "#":
            break
        elif c in "\"'":
            end = line.index(c, i + 1)
            tokens.append(line[i:end + 1])
            i = end + 1
        else:
            end = i
            while end < len(line) and line[end] not in " \t\r":
                end += 1
            tokens.append(line[i:end])
            i = end
    return tokens


class Table:
    """Field names and rows of raw cell text, plus the lines around them."""

    def __init__(self, fields, rows, other_lines, records):
        self.fields, self.rows, self.other_lines, self.records = fields, rows, other_lines, records

    def column(self, name):
        return [row[self.fields.index(name)] for row in self.rows]


def read_cgats(text):
    lines = text.splitlines()
    fields, rows, other, records = [], [], [], []
    section = None
    for line in lines:
        tokens = cgats_tokens(line)
        head = tokens[0].upper() if tokens else ""
        if head == "BEGIN_DATA_FORMAT":
            section = "format"
        elif head == "END_DATA_FORMAT":
            section = None
        elif head == "BEGIN_DATA":
            section = "data"
        elif head == "END_DATA":
            section = None
        elif section == "format":
            fields += tokens
            continue
        elif section == "data" and tokens:
            rows.append(tokens)
            continue
        if head == "TARVIK_CONVERSION":
            records.append(tokens[1].strip('"'))
            continue
        if tokens[:2] == ["KEYWORD", '"TARVIK_CONVERSION"']:
            continue
        other.append(line)
    return Table(fields, rows, other, records)


def read_delimited(text, delimiter):
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter))
    rows = [row for row in rows if row]
    records = []
    fields = rows[0]
    # The record is the header's last cell, with no cell below it.
    if fields and fields[-1].startswith("TARVIK_CONVERSION "):
        records = [fields[-1][len("TARVIK_CONVERSION "):]]
        fields = fields[:-1]
    return Table(fields, rows[1:], [], records)


SPECTRAL_NAME = re.compile(r"^(?:SPECTRAL_NM_?|SPECTRAL_|SPEC_|NM)?(\d{3})(?:NM)?$", re.IGNORECASE)


def wavelength(name):
    """The wavelength of a spectral field as the tests name them, else None."""
    match = SPECTRAL_NAME.match(name)
    return int(match.group(1)) if match else None


class ConverterTest(unittest.TestCase):
    """A scratch directory per test, checked for stray temporary files."""

    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-cli-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.dir = self.root
        self.cases = 0

    def fresh_dir(self):
        """A new empty directory for the next case of a table."""
        self.cases += 1
        self.dir = self.root / f"case{self.cases}"
        self.dir.mkdir()
        return self.dir

    def write(self, name, content):
        path = self.dir / name
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content, newline="")
        return path

    def example(self, name):
        return self.write(name, (EXAMPLES / name).read_bytes())

    def assertNoStrayFiles(self, *expected):
        names = sorted(p.name for p in self.dir.iterdir())
        self.assertEqual(names, sorted(expected), "files left in the output directory")
