"""What the tests share: the library under test and numpy, when present.

TARVIK_STANDARD_LIBRARY names the built library file. TARVIK_REQUIRE_NUMPY=1
turns a missing numpy into a failure instead of skipped tests, for the
interpreters that are meant to have it.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import tarvik_standard

PACKAGE_DIR = os.path.dirname(os.path.abspath(tarvik_standard.__file__))
PROJECT_DIR = os.path.dirname(PACKAGE_DIR)

try:
    import numpy
except ImportError:
    if os.environ.get("TARVIK_REQUIRE_NUMPY") == "1":
        raise
    numpy = None

needs_numpy = unittest.skipIf(numpy is None, "numpy is not installed for this interpreter")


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
            name = tarvik_standard._library.library_file_names()[0]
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


def sample_curve(count, seed=1):
    """A deterministic curve with varied values, so a misplaced sample shows."""
    values, state = [], seed
    for _ in range(count):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        values.append(0.05 + (state >> 11) / 2**53)
    return values


CONVERSIONS = [(f, t, c) for f in range(3) for t in range(3) if f != t for c in (0, 1)]
