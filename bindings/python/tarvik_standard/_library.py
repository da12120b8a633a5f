"""Finding and loading the shared library."""

import ctypes
import ctypes.util
import os
import sys
import threading

__all__ = ["Library", "LibraryNotFoundError", "default_library", "library_file_names"]

_SYMBOL = "TarvikCalTransform"


class LibraryNotFoundError(OSError):
    """The shared library could not be found or is not a TarvikStandard library."""


def library_file_names(platform=None):
    """The file names the library has on `platform` (default: this one), most specific first."""
    platform = sys.platform if platform is None else platform
    if platform.startswith(("win32", "cygwin", "msys")):
        return ("TarvikStandard.dll",)
    if platform == "darwin":
        return ("libTarvikStandard.1.dylib", "libTarvikStandard.dylib")
    # The SONAME carries the major version, so an incompatible release is never picked up.
    return ("libTarvikStandard.so.1",)


class Library:
    """One loaded copy of the shared library.

    `path` names the library file to load. Without it the library is looked
    for beside this package, then by name through the platform's loader.
    """

    def __init__(self, path=None):
        if path is None:
            handle, self.path = _load_default()
        else:
            handle, self.path = _load_file(path)
        self._transform = _bind(handle, self.path)

    def __repr__(self):
        return f"Library({self.path!r})"

    def _call(self, source, count, from_standard, to_standard, condition, result):
        # Unchecked: the caller guarantees both buffers hold `count` doubles.
        return self._transform(source, count, from_standard, to_standard, condition, result)

    def convert(self, curve, from_standard, to_standard, condition=0):
        """Same as the module's convert(), with this library."""
        from ._convert import convert

        return convert(curve, from_standard, to_standard, condition, library=self)


def _bind(handle, where):
    try:
        function = getattr(handle, _SYMBOL)
    except AttributeError:
        raise LibraryNotFoundError(f"{where} does not export {_SYMBOL}") from None
    double_pointer = ctypes.POINTER(ctypes.c_double)
    function.argtypes = (
        double_pointer,
        ctypes.c_int32,
        ctypes.c_int32,
        ctypes.c_int32,
        ctypes.c_int32,
        double_pointer,
    )
    function.restype = ctypes.c_int32
    return function


def _load_file(path):
    # An explicit path names a file; a bare name must not send the loader
    # searching elsewhere, so it is taken relative to the working directory.
    path = os.path.abspath(os.fspath(path))
    if not os.path.isfile(path):
        raise LibraryNotFoundError(f"no library file at {path}")
    try:
        return ctypes.CDLL(path), path
    except OSError as error:
        raise LibraryNotFoundError(f"cannot load {path}: {error}") from error


def _load_default():
    tried = []
    here = os.path.dirname(os.path.abspath(__file__))
    for name in library_file_names():
        beside = os.path.join(here, name)
        if os.path.isfile(beside):
            return _load_file(beside)
        tried.append(beside)
    names = list(library_file_names())
    if not sys.platform.startswith(("linux", "win32")):
        # Elsewhere the loader is not searched by these names alone.
        found = ctypes.util.find_library("TarvikStandard")
        if found:
            names.append(found)
    for name in names:
        try:
            return ctypes.CDLL(name), name
        except OSError:
            tried.append(f"{name} through the system loader")
    raise LibraryNotFoundError(
        "the TarvikStandard library was not found; tried " + ", ".join(tried)
        + ". Pass its path, or install it where the system loader looks."
    )


_default = None
_default_lock = threading.Lock()


def default_library():
    """The library convert() uses when given none: loaded on first use, then kept."""
    global _default
    with _default_lock:
        if _default is None:
            _default = Library()
        return _default
