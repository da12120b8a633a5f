"""Builds the TarvikStandard library with CMake, then the extension against it.

The library file goes into the package beside the extension, whose $ORIGIN
run path finds it there: an installed package needs no LD_LIBRARY_PATH and
nothing copied in by hand. The library's sources are the checkout this
directory sits in (two levels up).
"""

import os
import re
import shutil
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SONAME = "libTarvikStandard.so.1"
# The converter's core and what it needs, in link order, under the build's converter/.
CORE_ARCHIVES = ["libtarvik_convert_core.a", "colorimetry/libtarvik_colorimetry.a",
                 "libtarvik_convert_facts.a"]
CLI_SOURCES = ["input_file.cpp", "output_file.cpp", "shared_sync.cpp", "writeback.cpp", "report_time.cpp",
               "platform_posix.cpp"]


def _library_sources():
    if not os.path.isfile(os.path.join(ROOT, "include", "TarvikStandard.h")):
        raise RuntimeError(
            f"the TarvikStandard sources are not at {ROOT}: build this package from "
            "bindings/python in a checkout of the project")
    return ROOT


class BuildWithLibrary(build_ext):
    """build_ext that first builds the library it links with and ships."""

    def run(self):
        build_dir = self._build_library()
        library_dir = os.path.join(build_dir, "src")
        for extension in self.extensions:
            extension.library_dirs.append(library_dir)
            if extension.name == "tarvik_standard._files":
                # The converter's core, built position-independent for this
                # module, and the program's own input and output files
                # (named here: setup() takes no path outside this directory).
                extension.extra_objects += [os.path.join(build_dir, "converter", archive)
                                            for archive in CORE_ARCHIVES]
                extension.sources += [os.path.join(ROOT, "cli", name) for name in CLI_SOURCES]
        super().run()
        package_dir = (os.path.join(HERE, "tarvik_standard") if self.inplace
                       else os.path.join(self.build_lib, "tarvik_standard"))
        os.makedirs(package_dir, exist_ok=True)
        # copyfile: the real file under its SONAME, never the build tree's link.
        shutil.copyfile(os.path.join(library_dir, SONAME), os.path.join(package_dir, SONAME))

    def _build_library(self):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "library"))
        configure = [
            "cmake", "-S", _library_sources(), "-B", build_dir,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTARVIK_BUILD_TESTS=OFF", "-DTARVIK_BUILD_EXAMPLES=OFF",
            "-DTARVIK_BUILD_BENCHMARKS=OFF", "-DTARVIK_BUILD_CLI=ON",
            "-DTARVIK_BUILD_PYTHON=OFF", "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
            # The core goes into a shared module: hidden symbols keep its calls
            # direct (the library marks its one export itself).
            "-DCMAKE_CXX_VISIBILITY_PRESET=hidden", "-DCMAKE_VISIBILITY_INLINES_HIDDEN=ON",
        ]
        if shutil.which("ninja") and not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build_dir, "--target", "TarvikStandard",
                        "tarvik_convert_core", "--parallel"], check=True)
        return build_dir


def _version():
    # Generated from project() in CMakeLists.txt (tools/generate_facts.py).
    with open(os.path.join(HERE, "tarvik_standard", "_facts.py"), encoding="utf-8") as module:
        return re.search(r"^VERSION = '([^']+)'$", module.read(), re.M).group(1)


setup(
    version=_version(),
    packages=["tarvik_standard"],
    package_data={"tarvik_standard": ["py.typed"]},
    ext_modules=[
        Extension(
            "tarvik_standard._batch",
            sources=["extension/batch_module.c", "extension/batch_loop.c"],
            include_dirs=[os.path.join(ROOT, "include")],
            libraries=["TarvikStandard"],
            runtime_library_dirs=["$ORIGIN"],
            extra_link_args=["-pthread"],
        ),
        # convert_file and read_measurements: the converter's core, with the
        # program's own input reader and all-or-nothing output files.
        Extension(
            "tarvik_standard._files",
            sources=["extension/files_module.cpp"],
            include_dirs=[os.path.join(ROOT, "include"), os.path.join(ROOT, "cli"),
                          os.path.join(ROOT, "converter"), os.path.join(ROOT, "converter", "colorimetry")],
            libraries=["TarvikStandard", "lcms2"],
            runtime_library_dirs=["$ORIGIN"],
            extra_compile_args=["-std=c++20", "-fvisibility=hidden"],
            extra_link_args=["-pthread"],
            language="c++",
        ),
    ],
    cmdclass={"build_ext": BuildWithLibrary},
)
