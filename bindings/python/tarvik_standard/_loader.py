"""Finding and loading the shared library file through ctypes."""

import ctypes
import ctypes.util
import os
import sys
from typing import Optional, Tuple

from . import _native

__all__ = ["LibraryNotFoundError", "library_file_names", "load_default", "load_file"]

_SYMBOL = "TarvikCalTransform"


class LibraryNotFoundError(OSError):
    """The shared library could not be found or is not a TarvikStandard library."""


def library_file_names(platform: Optional[str] = None) -> Tuple[str, ...]:
    """The file names the library has on `platform` (default: this one), most specific first."""
    platform = sys.platform if platform is None else platform
    if platform.startswith(("win32", "cygwin", "msys")):
        return ("TarvikStandard.dll",)
    if platform == "darwin":
        return ("libTarvikStandard.1.dylib", "libTarvikStandard.dylib")
    # The SONAME carries the major version, so an incompatible release is never picked up.
    return ("libTarvikStandard.so.1",)


def _bind(handle, where):
    try:
        function = getattr(handle, _SYMBOL)
    except AttributeError:
        raise LibraryNotFoundError(f"{where} does not export {_SYMBOL}") from None
    double_pointer = ctypes.POINTER(ctypes.c_double)
    function.argtypes = (double_pointer, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                         ctypes.c_int32, double_pointer)
    function.restype = ctypes.c_int32
    return function


def load_file(path):
    """(function, absolute path) of the library file at `path`."""
    # An explicit path names a file; a bare name must not send the loader
    # searching elsewhere, so it is taken relative to the working directory.
    path = os.path.abspath(os.fspath(path))
    if not os.path.isfile(path):
        raise LibraryNotFoundError(f"no library file at {path}")
    try:
        handle = ctypes.CDLL(path)
    except OSError as error:
        raise LibraryNotFoundError(f"cannot load {path}: {error}") from error
    return _bind(handle, path), path


def load_default():
    """(function, where): the extension's library, else beside the package, else the loader's."""
    if _native.batch is not None:
        # Already loaded with the extension; the same file keeps both paths on one library.
        return load_file(_native.batch.linked_library())
    tried = []
    here = os.path.dirname(os.path.abspath(__file__))
    for name in library_file_names():
        beside = os.path.join(here, name)
        if os.path.isfile(beside):
            return load_file(beside)
        tried.append(beside)
    names = list(library_file_names())
    if not sys.platform.startswith(("linux", "win32")):
        # Elsewhere the loader is not searched by these names alone.
        found = ctypes.util.find_library("TarvikStandard")
        if found:
            names.append(found)
    for name in names:
        try:
            return _bind(ctypes.CDLL(name), name), name
        except OSError:
            tried.append(f"{name} through the system loader")
    raise LibraryNotFoundError(
        "the TarvikStandard library was not found; tried " + ", ".join(tried)
        + ". Pass its path, or install it where the system loader looks."
    )
