"""pip installs the package from its directory with no package index."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from . import support

_SONAME = support.tarvik_standard._library.library_file_names()[0]


def _has_pip():
    probe = subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True)
    return probe.returncode == 0


@unittest.skipUnless(_has_pip(), "pip is not installed for this interpreter")
class PipInstallTest(unittest.TestCase):
    def pip_install(self, source, target):
        command = [sys.executable, "-m", "pip", "install", "--no-index", "--no-build-isolation",
                   "--no-deps", "--disable-pip-version-check", "--quiet",
                   "--target", target, source]
        result = subprocess.run(command, capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def copy_project(self, work, with_library):
        source = os.path.join(work, "source")
        os.mkdir(source)
        for item in ("pyproject.toml", "build_backend", "tarvik_standard"):
            path = os.path.join(support.PROJECT_DIR, item)
            if os.path.isdir(path):
                shutil.copytree(path, os.path.join(source, item),
                                ignore=support.IGNORED_IN_COPIES)
            else:
                shutil.copy(path, os.path.join(source, item))
        if with_library:
            shutil.copy(support.library_path(), os.path.join(source, "tarvik_standard", _SONAME))
        return source

    def test_installed_package_converts_with_an_explicit_library(self):
        with tempfile.TemporaryDirectory() as work:
            target = os.path.join(work, "target")
            self.pip_install(self.copy_project(work, with_library=False), target)
            installed = sorted(os.listdir(os.path.join(target, "tarvik_standard")))
            self.assertIn("_convert.py", installed)
            self.assertFalse([n for n in installed if "TarvikStandard" in n])
            code = (
                "import tarvik_standard as t, sys\n"
                "assert t.__file__.startswith(sys.argv[1]), t.__file__\n"
                "print(t.convert([1.0] * 31, 1, 2, library=sys.argv[2])[0])\n"
            )
            result = support.run_python(None, cwd=target, env_update={"PYTHONPATH": target},
                                        args=["-c", code, target, support.library_path()])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertAlmostEqual(float(result.stdout), 0.996275, places=12)

    def test_library_placed_beside_the_package_is_installed_with_it(self):
        with tempfile.TemporaryDirectory() as work:
            source = self.copy_project(work, with_library=True)

            wheels = os.path.join(work, "wheels")
            os.mkdir(wheels)
            sys.path.insert(0, os.path.join(source, "build_backend"))
            try:
                import tarvik_build

                wheel = tarvik_build.build_wheel(wheels)
            finally:
                sys.path.pop(0)
                sys.modules.pop("tarvik_build", None)
            self.assertNotIn("none-any", wheel)  # carries a native library: not pure
            with zipfile.ZipFile(os.path.join(wheels, wheel)) as archive:
                self.assertIn(f"tarvik_standard/{_SONAME}", archive.namelist())

            target = os.path.join(work, "target")
            self.pip_install(os.path.join(wheels, wheel), target)
            result = support.run_python(
                "import tarvik_standard as t; print(t.default_library().path)",
                cwd=work, env_update={"PYTHONPATH": target}, drop=("LD_LIBRARY_PATH",))
            self.assertEqual(result.returncode, 0, result.stderr)
            bundled = os.path.join(target, "tarvik_standard", _SONAME)
            self.assertEqual(result.stdout.strip(), bundled)


if __name__ == "__main__":
    unittest.main()
