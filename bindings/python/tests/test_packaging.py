"""A wheel built with setuptools, installed into a fresh venv and used from elsewhere."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from . import support

# Only what building the library and the package reads: a copy keeps the
# checkout clean and lets two interpreters build at once.
_SOURCES = ("CMakeLists.txt", "cmake", "include", "src", "converter", "cli", "bindings/python")
_IGNORED = shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "*.so*", "*.dll")
_USE = r"""
import json, sys
import numpy, tarvik_standard as t
from tarvik_standard import _native
curves = numpy.array(json.loads(sys.argv[1]))
print(json.dumps({
    "package": t.__file__,
    "extension": _native.batch is not None,
    "library": t.default_library().path,
    "version": t.__version__,
    "list": t.convert(curves[0].tolist(), 1, 2),
    "batch": t.convert(curves, 1, 2, condition=1, threads=2).tolist(),
    "file_rows": t.convert_file(("id," + ",".join(f"{w}nm" for w in range(400, 701, 10))
                                 + "\nP1," + ",".join(["0.5"] * 31) + "\n").encode(),
                                from_standard=1, to_standard=2).rows,
}))
"""


def _missing_tools():
    probe = "import setuptools, wheel, build, venv, ensurepip, numpy"
    result = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True)
    return result.returncode != 0 and result.stderr.strip().splitlines()[-1]


def _run(command, **kwargs):
    # A sanitizer runtime preloaded for the tests has no business in compilers.
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_PRELOAD", "LD_LIBRARY_PATH", "PYTHONPATH", "ASAN_OPTIONS")}
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=600,
                            **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{command} failed:\n{result.stdout}\n{result.stderr}")
    return result


_MISSING = _missing_tools()


@unittest.skipIf(_MISSING, f"cannot build and install a wheel here: {_MISSING}")
class WheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._work = tempfile.TemporaryDirectory()
        work = cls._work.name
        checkout = os.path.join(work, "checkout")
        for part in _SOURCES:
            source, target = os.path.join(support.SOURCE_DIR, part), os.path.join(checkout, part)
            if os.path.isdir(source):
                shutil.copytree(source, target, ignore=_IGNORED)
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy(source, target)
        cls.binding = os.path.join(checkout, "bindings", "python")
        wheels = os.path.join(work, "wheels")
        _run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", wheels,
              cls.binding])
        (name,) = os.listdir(wheels)
        cls.wheel = os.path.join(wheels, name)
        cls.venv = os.path.join(work, "venv")
        _run([sys.executable, "-m", "venv", "--system-site-packages", cls.venv])
        cls.python = os.path.join(cls.venv, "bin", "python")
        cls.elsewhere = os.path.join(work, "elsewhere")
        os.mkdir(cls.elsewhere)

    @classmethod
    def tearDownClass(cls):
        cls._work.cleanup()

    def pip_install(self, *arguments):
        _run([self.python, "-m", "pip", "install", "--no-index", "--no-deps",
              "--disable-pip-version-check", "--quiet", *arguments])

    def use(self, python):
        curves = [support.sample_curve(36, seed) for seed in range(1, 5)]
        result = _run([python, "-c", _USE, json.dumps(curves)], cwd=self.elsewhere)
        used = json.loads(result.stdout)
        expected_batch = [support.direct_call(c, 1, 2, 1)[1] for c in curves]
        self.assertEqual(used["list"], support.direct_call(curves[0], 1, 2, 0)[1])
        self.assertEqual(used["batch"], expected_batch)
        return used

    def test_wheel_carries_extension_library_and_type_marker(self):
        name = os.path.basename(self.wheel)
        self.assertNotIn("none-any", name)  # a platform wheel, with compiled code
        with zipfile.ZipFile(self.wheel) as archive:
            names = archive.namelist()
        for expected in ("tarvik_standard/libTarvikStandard.so.1", "tarvik_standard/py.typed",
                         "tarvik_standard/__init__.py"):
            self.assertIn(expected, names)
        self.assertTrue([n for n in names if n.startswith("tarvik_standard/_batch.")], names)
        self.assertTrue([n for n in names if n.startswith("tarvik_standard/_files.")], names)

    def test_installed_wheel_works_from_another_directory(self):
        self.pip_install(self.wheel)
        used = self.use(self.python)
        package = os.path.dirname(used["package"])
        self.assertTrue(package.startswith(self.venv), package)
        self.assertTrue(used["extension"])
        self.assertEqual(used["file_rows"], 1)  # the converter's core came along
        # The library beside the extension, found by its run path alone.
        self.assertEqual(used["library"], os.path.join(package, "libTarvikStandard.so.1"))
        self.assertEqual(used["version"], support.tarvik_standard.__version__)

    def test_pip_installs_from_the_source_directory(self):
        target = os.path.join(self._work.name, "target")
        self.pip_install("--no-build-isolation", "--target", target, self.binding)
        installed = os.listdir(os.path.join(target, "tarvik_standard"))
        self.assertIn("libTarvikStandard.so.1", installed)
        self.assertTrue([n for n in installed if n.startswith("_batch.")], installed)
        self.assertTrue([n for n in installed if n.startswith("_files.")], installed)


if __name__ == "__main__":
    unittest.main()
