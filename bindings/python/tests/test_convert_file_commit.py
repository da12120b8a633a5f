"""convert_file's target and report file are committed together: a report
that cannot be synced or closed leaves the target as it was, and the other
way round. The faults come from the tests' shim (TARVIK_FAULT_SHIM, set by
ctest), preloaded into a fresh interpreter."""

import os
import shutil
import tempfile
import unittest

from .support import PROJECT_DIR, SOURCE_DIR, needs_files, run_python

SHIM = os.environ.get("TARVIK_FAULT_SHIM")
SOURCE = os.path.join(SOURCE_DIR, "examples", "measurements_380_730.cgats")

CONVERT = """
import sys
from tarvik_standard import FileError, convert_file
try:
    convert_file(sys.argv[1], sys.argv[2], from_standard=1, to_standard=2, report=sys.argv[3])
except FileError as error:
    print("FileError:", error)
"""


@needs_files
@unittest.skipUnless(SHIM and os.path.isfile(SHIM), "TARVIK_FAULT_SHIM names no fault shim")
class CommittedTogether(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvik-commit-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def convert(self, **faults):
        preload = os.environ.get("LD_PRELOAD")
        env = {"LD_PRELOAD": f"{preload}:{SHIM}" if preload else SHIM}
        env.update({"TARVIK_FAULT_" + key.upper(): value for key, value in faults.items()})
        paths = [os.path.join(self.dir, name) for name in ("in.cgats", "out.cgats", "r.csv")]
        return run_python(None, PROJECT_DIR, env, args=["-c", CONVERT, *paths])

    def test_a_failing_report_or_target_leaves_both_as_they_were(self):
        cases = [("report fsync", "fsync", "r.csv"), ("report close", "close", "r.csv"),
                 ("target fsync", "fsync", "out.cgats"), ("target close", "close", "out.cgats")]
        for name, call, failing in cases:
            with self.subTest(name):
                shutil.copy(SOURCE, os.path.join(self.dir, "in.cgats"))
                before = {"out.cgats": b"the target before\n", "r.csv": b"the report before\n"}
                for file, content in before.items():
                    with open(os.path.join(self.dir, file), "wb") as out:
                        out.write(content)
                done = self.convert(**{call: f"*/.{failing}.tarvik-*"})
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(f"FileError: {os.path.join(self.dir, failing)}: cannot write",
                              done.stdout)
                for file, content in before.items():
                    with open(os.path.join(self.dir, file), "rb") as kept:
                        self.assertEqual(kept.read(), content, f"{file} changed")
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.cgats", "out.cgats", "r.csv"])

    def test_both_appear_when_nothing_fails(self):
        shutil.copy(SOURCE, os.path.join(self.dir, "in.cgats"))
        done = self.convert()
        self.assertEqual((done.returncode, done.stdout), (0, ""), done.stderr)
        with open(os.path.join(self.dir, "out.cgats"), "rb") as out:
            self.assertIn(b"TARVIK_CONVERSION", out.read())
        self.assertTrue(os.path.getsize(os.path.join(self.dir, "r.csv")) > 0)
