"""Finding the library: an explicit path, beside the package, the system loader."""

import importlib.util
import os
import pathlib
import tempfile
import unittest

import tarvik_standard
from tarvik_standard import Library, LibraryNotFoundError, convert

from . import support

_SONAME = tarvik_standard.library_file_names()[0]
_REPORT = (
    "import tarvik_standard as t\n"
    "print(t.default_library().path)\n"
    "print(t.convert([1.0] * 31, 1, 2)[15])\n"
)


def _library_dir():
    return os.path.dirname(support.library_path())


def _loader_env(directory):
    name = "PATH" if os.name == "nt" else "LD_LIBRARY_PATH"
    return {name: directory}


class ExplicitPathTest(unittest.TestCase):
    def test_path_as_text_or_path_object(self):
        for path in (support.library_path(), pathlib.Path(support.library_path())):
            with self.subTest(type=type(path).__name__):
                library = Library(path)
                self.assertEqual(library.path, os.path.abspath(support.library_path()))
                self.assertEqual(len(convert([1.0] * 31, 1, 2, library=path)), 31)

    def test_paths_that_hold_no_library(self):
        with tempfile.TemporaryDirectory() as directory:
            not_a_library = os.path.join(directory, _SONAME)
            with open(not_a_library, "w") as file:
                file.write("not a shared library\n")
            cases = [
                ("missing file", os.path.join(directory, "missing.so"), "no library file"),
                ("not a shared library", not_a_library, "cannot load"),
                ("a directory", directory, "no library file"),
            ]
            for name, path, message in cases:
                with self.subTest(name):
                    with self.assertRaises(LibraryNotFoundError) as caught:
                        Library(path)
                    self.assertIsInstance(caught.exception, OSError)
                    self.assertIn(message, str(caught.exception))

    def test_library_without_the_function_is_rejected(self):
        import _ctypes

        other = getattr(_ctypes, "__file__", None)
        if not other:
            self.skipTest("_ctypes is built into this interpreter")
        with self.assertRaises(LibraryNotFoundError) as caught:
            Library(other)
        self.assertIn("does not export TarvikCalTransform", str(caught.exception))

    def test_bare_name_is_a_file_in_the_working_directory(self):
        # An explicit name must not be searched for along the loader's path.
        with tempfile.TemporaryDirectory() as directory:
            result = support.run_python(
                f"import tarvik_standard as t\nt.Library({_SONAME!r})",
                cwd=directory,
                env_update=dict(_loader_env(_library_dir()), PYTHONPATH=support.PROJECT_DIR))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no library file", result.stderr)


def _run_with(package_root, code=_REPORT, loader_dir=None, args=None):
    """Runs Python with `package_root` importable and the loader told only about `loader_dir`."""
    env = {"PYTHONPATH": package_root}
    if loader_dir:
        env.update(_loader_env(loader_dir))
    return support.run_python(code, cwd=package_root, env_update=env, args=args,
                              drop=("LD_LIBRARY_PATH",))


class DefaultLookupTest(unittest.TestCase):
    def test_library_beside_the_package_comes_first(self):
        with support.TemporaryPackage(with_library=True) as package:
            result = _run_with(package.root)
            self.assertEqual(result.returncode, 0, result.stderr)
            path, value = result.stdout.split()
            self.assertEqual(path, os.path.join(package.root, "tarvik_standard", _SONAME))
            self.assertAlmostEqual(float(value), 1.000025005, places=12)

    def test_system_loader_finds_it_by_name(self):
        with support.TemporaryPackage(with_library=False) as package:
            result = _run_with(package.root, loader_dir=_library_dir())
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.split()[0], _SONAME)

    def test_nowhere_to_be_found(self):
        with support.TemporaryPackage(with_library=False) as package:
            if _run_with(package.root, f"import ctypes; ctypes.CDLL({_SONAME!r})").returncode == 0:
                self.skipTest("a TarvikStandard library is installed on this system")
            result = _run_with(package.root)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("LibraryNotFoundError", result.stderr)
            self.assertIn(os.path.join(package.root, "tarvik_standard", _SONAME), result.stderr)


@support.needs_extension
class ExtensionLibraryTest(unittest.TestCase):
    def test_extension_finds_the_library_beside_it_alone(self):
        # No loader path, another working directory: only the run path can find it.
        with tempfile.TemporaryDirectory() as elsewhere:
            result = support.run_python(
                _REPORT + "print(t._native.batch is not None)", cwd=elsewhere,
                env_update={"PYTHONPATH": support.PROJECT_DIR}, drop=("LD_LIBRARY_PATH",))
        self.assertEqual(result.returncode, 0, result.stderr)
        path, value, compiled = result.stdout.split()
        self.assertEqual(path, os.path.join(support.PACKAGE_DIR, _SONAME))
        self.assertAlmostEqual(float(value), 1.000025005, places=12)
        self.assertEqual(compiled, "True")


class ExampleTest(unittest.TestCase):
    def run_example(self, name):
        example = os.path.join(support.PROJECT_DIR, "examples", name)
        result = _run_with(support.PROJECT_DIR, loader_dir=_library_dir(), args=[example])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_example_runs(self):
        output = self.run_example("convert_curve.py")
        self.assertRegex(output, r"^550 nm: 0\.370000 -> 0\.3\d{5}\n")
        self.assertIn("refused: a curve of 30 samples is not supported", output)
        if support.numpy is not None:
            self.assertIn("batch: (100000, 36) True", output)

    def test_xarray_and_dask_example_runs(self):
        for module in ("numpy", "xarray", "dask"):
            if importlib.util.find_spec(module) is None:
                self.skipTest(f"{module} is not installed for this interpreter")
        output = self.run_example("xarray_and_dask.py").splitlines()
        self.assertRegex(output[0], r"^0\.\d+ \{'instrument': 'lab'\}$")
        self.assertRegex(output[1], r"^\(36,\) 0\.\d+$")


if __name__ == "__main__":
    unittest.main()
