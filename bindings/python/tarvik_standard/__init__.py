"""Converts spectral curves between instrument calibration standards.

A thin ctypes binding to the TarvikStandard shared library::

    from tarvik_standard import convert
    as_standard_2 = convert(curve, from_standard=1, to_standard=2)

A list (or any other sequence) gives back a list, a numpy array gives back a
new numpy array; a 2-D array, or a sequence of sequences, converts one curve
per row. The caller's input is never written.
"""

from ._convert import CONDITIONS, SAMPLE_COUNTS, STANDARDS, convert
from ._library import Library, LibraryNotFoundError, default_library

__all__ = [
    "CONDITIONS",
    "Library",
    "LibraryNotFoundError",
    "SAMPLE_COUNTS",
    "STANDARDS",
    "convert",
    "default_library",
]

__version__ = "1.0.0"
