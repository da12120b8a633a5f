"""What the tests share: the library under test, the two paths, and numpy.

TARVIK_STANDARD_LIBRARY names the built library file, TARVIK_SOURCE_DIR the
project's checkout. TARVIK_REQUIRE_NUMPY=1 turns a missing numpy, and
TARVIK_REQUIRE_EXTENSION=1 a missing compiled extension, into a failure
instead of skipped tests, where they are meant to be there.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import tarvik_standard
from tarvik_standard import _native

PACKAGE_DIR = os.path.dirname(os.path.abspath(tarvik_standard.__file__))
# The binding's directory, or the staged copy of it the build made.
PROJECT_DIR = os.path.dirname(PACKAGE_DIR)
SOURCE_DIR = os.environ.get("TARVIK_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(PROJECT_DIR))

try:
    import numpy
except ImportError:
    if os.environ.get("TARVIK_REQUIRE_NUMPY") == "1":
        raise
    numpy = None

needs_numpy = unittest.skipIf(numpy is None, "numpy is not installed for this interpreter")

EXTENSION = _native.batch
if EXTENSION is None and os.environ.get("TARVIK_REQUIRE_EXTENSION") == "1":
    raise ImportError(f"the compiled extension is missing from {PACKAGE_DIR}")
needs_extension = unittest.skipIf(EXTENSION is None, "the compiled extension is not built here")

# The converter's core for files (tarvik_standard._files), built with the converter.
try:
    from tarvik_standard import _files as FILES
except ImportError:
    if os.environ.get("TARVIK_REQUIRE_FILES") == "1":
        raise
    FILES = None
needs_files = unittest.skipIf(FILES is None, "the converter's core module is not built here")


def on_each_path(mixin):
    """Runs the tests of `mixin` through the compiled extension and through ctypes.

    Adds a TestCase per path to the mixin's module; the mixin itself is no
    TestCase, so it never runs without a path chosen. Mixins set up in
    setUpClass: setUp chooses the path.
    """
    module = sys.modules[mixin.__module__]
    for suffix, batch in (("Extension", EXTENSION), ("Ctypes", None)):
        def set_up(self, batch=batch, wanted=suffix == "Extension"):
            if batch is None and wanted:
                self.skipTest("the compiled extension is not built here")
            patcher = mock.patch.object(_native, "batch", batch)
            patcher.start()
            self.addCleanup(patcher.stop)

        name = mixin.__name__ + suffix
        case = type(name, (mixin, unittest.TestCase), {"setUp": set_up})
        case.__module__ = mixin.__module__
        setattr(module, name, case)
    return mixin


def library_path():
    path = os.environ.get("TARVIK_STANDARD_LIBRARY")
    if not path:
        raise unittest.SkipTest("TARVIK_STANDARD_LIBRARY does not name the built library")
    return path


def library():
    return tarvik_standard.Library(library_path())


def run_python(code, cwd, env_update=None, drop=(), args=None):
    """Runs `code` (or the interpreter with `args`) in a fresh process; returns it, finished."""
    env = {k: v for k, v in os.environ.items() if k not in drop}
    env.update(env_update or {})
    command = [sys.executable] + (args if args is not None else ["-c", code])
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=300)


# Bytecode and any library a developer copied into the package.
IGNORED_IN_COPIES = shutil.ignore_patterns("__pycache__", "*.so*", "*.dll", "*.dylib")


class TemporaryPackage:
    """A copy of the package in a temporary directory, optionally with the library beside it."""

    def __init__(self, with_library):
        self.with_library = with_library

    def __enter__(self):
        self._dir = tempfile.TemporaryDirectory()
        self.root = self._dir.name
        target = os.path.join(self.root, "tarvik_standard")
        shutil.copytree(PACKAGE_DIR, target, ignore=IGNORED_IN_COPIES)
        if self.with_library:
            name = tarvik_standard.library_file_names()[0]
            shutil.copy(library_path(), os.path.join(target, name))
        return self

    def __exit__(self, *exc):
        self._dir.cleanup()


def direct_call(curve, from_standard, to_standard, condition):
    """The library called through ctypes alone, as a reference for the binding."""
    import ctypes

    handle = ctypes.CDLL(library_path())
    count = len(curve)
    source = (ctypes.c_double * count)(*curve)
    result = (ctypes.c_double * count)()
    codes = (ctypes.c_int32(v) for v in (count, from_standard, to_standard, condition))
    status = handle.TarvikCalTransform(source, *codes, result)
    return status, list(result)


def direct_rows(curves, from_standard, to_standard, condition):
    """Every last-axis row of a numpy array through direct_call, as one float64 array."""
    flat = numpy.asarray(curves, dtype=numpy.float64).reshape(-1, curves.shape[-1])
    rows = []
    for row in flat:
        status, converted = direct_call(row.tolist(), from_standard, to_standard, condition)
        assert status == 1, "the reference call was refused"
        rows.append(converted)
    return numpy.array(rows, dtype=numpy.float64).reshape(curves.shape)


def bits(array):
    """The exact bits of a float64 array, NaN payloads and signed zeros included."""
    return numpy.ascontiguousarray(array, dtype=numpy.float64).view(numpy.uint64).tolist()


def sample_curve(count, seed=1):
    """A deterministic curve with varied values, so a misplaced sample shows."""
    values, state = [], seed
    for _ in range(count):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        values.append(0.05 + (state >> 11) / 2**53)
    return values


CONVERSIONS = [(f, t, c) for f in range(3) for t in range(3) if f != t for c in (0, 1)]
