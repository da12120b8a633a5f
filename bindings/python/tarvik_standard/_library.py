"""Library objects, the default library and the module-level convert()."""

import ctypes
import os
import threading
from typing import Any, Optional, Union

from . import _codes, _convert, _loader, _native

__all__ = ["Library", "convert", "default_library"]


class Library:
    """One loaded copy of the shared library.

    `path` names the library file to load. Without it, the library the
    compiled extension was linked with; failing that, the file beside this
    package, then the one the platform's loader finds by name.
    """

    path: str

    def __init__(self, path: Union[str, "os.PathLike[str]", None] = None) -> None:
        if path is None:
            self._transform, self.path = _loader.load_default()
        else:
            self._transform, self.path = _loader.load_file(path)
        self._explicit = path is not None
        # What the compiled paths call: the very function ctypes bound.
        self._address = ctypes.cast(self._transform, ctypes.c_void_p).value

    def __repr__(self) -> str:
        return f"Library({self.path!r})"

    def __reduce__(self):
        # Unpickled (in a dask worker, say) by loading the same file, or that process's default.
        if self._explicit:
            return (Library, (self.path,))
        return (default_library, ())

    def _call(self, source, count, from_standard, to_standard, condition, result):
        # Unchecked: the caller guarantees both buffers hold `count` doubles.
        return self._transform(source, count, from_standard, to_standard, condition, result)

    def convert(self, curve: Any, from_standard: int, to_standard: int, condition: int = 0, *,
                out: Any = None, threads: Optional[int] = 1) -> Any:
        """Same as the module's convert(), with this library."""
        batch = _native.batch
        if batch is not None and out is None and type(threads) is int and threads > 0:
            result = batch.convert_curve(self._address, curve, from_standard, to_standard,
                                         condition)
            if result is not NotImplemented:
                return result
        return _convert.convert_with(
            self, curve, _codes.codes(from_standard, to_standard, condition), out, threads)


_default = None
_default_lock = threading.Lock()


def default_library() -> Library:
    """The library convert() uses when given none: loaded on first use, then kept."""
    global _default
    if _default is None:
        with _default_lock:
            if _default is None:
                _default = Library()
    return _default


_by_path = {}
_by_path_lock = threading.Lock()


def _resolve(library):
    if library is None:
        return _default if _default is not None else default_library()
    if isinstance(library, Library):
        return library
    key = os.path.abspath(os.fspath(library))
    with _by_path_lock:
        if key not in _by_path:
            _by_path[key] = Library(key)
        return _by_path[key]


LibraryChoice = Union[Library, str, "os.PathLike[str]", None]


def convert(curve: Any, from_standard: int, to_standard: int, condition: int = 0,
            library: LibraryChoice = None, *, out: Any = None,
            threads: Optional[int] = 1) -> Any:
    """Converts `curve`, measured under `from_standard`, to what `to_standard` reports.

    `curve` is one of:

    - a sequence of numbers: a list comes back; a sequence of sequences
      converts one curve per row and gives a list of lists;
    - a numpy array of any real dtype that float64 holds without loss, any
      layout: a float64 array of the same shape comes back, one curve per
      last-axis row;
    - an xarray.DataArray with a ``wavelength`` dimension (nm) on a supported
      grid: converted along it, coordinates and attributes kept;
    - a dask array: converted lazily, block by block.

    `out` (numpy only) is a writeable float64 array of the curves' shape to
    write into; it may be the input itself. `threads` splits a large batch
    over that many threads; None uses every core this process may run on.
    Results are bit for bit those of one library call per curve, whatever
    the layout or the threads. `library` is a Library, a path to the
    library file, or None for the default one. The input is only read
    (unless it is `out`).

    Equal standards copy the curve, whatever its length and condition.
    Raises ValueError when the library refuses: the message names the length,
    or the standard pair and condition, that it does not support. A wrong
    `out` raises before anything is written.
    """
    # One curve of floats (a list, a tuple, a 1-D float64 array) goes straight
    # into the compiled module, which checks the codes itself; whatever it
    # declines takes the general path below, errors included. A thread count
    # changes nothing for one curve, once it is a valid one.
    batch = _native.batch
    if (library is None and _default is not None and batch is not None and out is None
            and type(threads) is int and threads > 0):
        result = batch.convert_curve(_default._address, curve, from_standard, to_standard,
                                     condition)
        if result is not NotImplemented:
            return result
    return _convert.convert_with(
        _resolve(library), curve, _codes.codes(from_standard, to_standard, condition), out,
        threads)
