"""Converts spectral curves between instrument calibration standards.

A binding to the TarvikStandard shared library::

    from tarvik_standard import convert
    as_standard_2 = convert(curve, from_standard=1, to_standard=2)

A list (or any other sequence) gives back a list, a numpy array a new
float64 array (or `out=`), an xarray.DataArray a DataArray and a dask array
a lazy dask array. Arrays convert one curve per last-axis row (a DataArray
along its ``wavelength`` dimension) in compiled code, on `threads=` threads.

Measurement files (CGATS, CSV, TSV) convert with convert_file(), exactly as
tarvik-convert converts them, and load into xarray with read_measurements().
"""

from ._codes import CONDITIONS, SAMPLE_COUNTS, STANDARDS, available_cores
from ._compare import compare_files
from ._convert_file import ConvertedFile, FileError, PatchCurves, convert_file
from ._library import Library, convert, default_library
from ._loader import LibraryNotFoundError, library_file_names
from ._measurements import read_measurements

__all__ = [
    "CONDITIONS",
    "ConvertedFile",
    "FileError",
    "Library",
    "LibraryNotFoundError",
    "PatchCurves",
    "SAMPLE_COUNTS",
    "STANDARDS",
    "available_cores",
    "compare_files",
    "convert",
    "convert_file",
    "default_library",
    "library_file_names",
    "read_measurements",
]

from ._facts import VERSION as __version__  # project() in CMakeLists.txt, by tools/generate_facts.py
