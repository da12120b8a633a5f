"""convert(): Python values in, Python values out, one library call per curve."""

import collections.abc
import ctypes
import operator
import os
import sys
import threading

from ._library import Library, default_library

__all__ = ["CONDITIONS", "SAMPLE_COUNTS", "STANDARDS", "convert"]

SAMPLE_COUNTS = (31, 36, 40)
STANDARDS = (0, 1, 2)
CONDITIONS = (0, 1)

_INT32_MIN = -(2**31)
_INT32_MAX = 2**31 - 1
_DOUBLE_POINTER = ctypes.POINTER(ctypes.c_double)
_DOUBLE_SIZE = ctypes.sizeof(ctypes.c_double)


def convert(curve, from_standard, to_standard, condition=0, library=None):
    """Converts `curve`, measured under `from_standard`, to what `to_standard` reports.

    `curve` is a sequence of numbers (a list comes back) or a numpy array (a
    new float64 array of the same shape comes back). A sequence of sequences,
    or an array of two or more dimensions, holds one curve per row (the last
    axis). `library` is a Library, a path to the library file, or None for the
    default one. The input is only read.

    Equal standards copy the curve, whatever its length and condition.
    Raises ValueError when the library refuses: the message names the length,
    or the standard pair and condition, that it does not support.
    """
    codes = (
        _int32("from_standard", from_standard),
        _int32("to_standard", to_standard),
        _int32("condition", condition),
    )
    library = _resolve(library)
    numpy = sys.modules.get("numpy")
    if numpy is not None and isinstance(curve, numpy.ndarray):
        return _convert_array(numpy, library, curve, codes)
    return _convert_sequence(library, curve, codes)


def _int32(name, value):
    # ctypes would silently wrap a wider integer into some other, valid code.
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not _INT32_MIN <= value <= _INT32_MAX:
        raise ValueError(f"{name} {value} does not fit a 32-bit code")
    return value


_by_path = {}
_by_path_lock = threading.Lock()


def _resolve(library):
    if library is None:
        return default_library()
    if isinstance(library, Library):
        return library
    key = os.path.abspath(os.fspath(library))
    with _by_path_lock:
        if key not in _by_path:
            _by_path[key] = Library(key)
        return _by_path[key]


def _refusal(count, codes, row=None):
    from_standard, to_standard, condition = codes
    where = "" if row is None else f"row {row}: "
    if count not in SAMPLE_COUNTS:
        return ValueError(
            f"{where}a curve of {count} samples is not supported: "
            f"conversions take {SAMPLE_COUNTS[0]}, {SAMPLE_COUNTS[1]} or {SAMPLE_COUNTS[2]}"
        )
    return ValueError(
        f"{where}no conversion from standard {from_standard} to standard {to_standard} "
        f"under condition {condition}"
    )


def _convert_one(library, values, codes, row=None):
    count = len(values)
    if count > _INT32_MAX:
        raise _refusal(count, codes, row)
    try:
        source = (ctypes.c_double * count)(*values)
    except TypeError as error:
        where = "" if row is None else f"row {row}: "
        raise TypeError(f"{where}curve samples must be real numbers ({error})") from None
    result = (ctypes.c_double * count)()
    if library._call(source, count, *codes, result) != 1:
        raise _refusal(count, codes, row)
    return list(result)


def _is_row(item):
    return isinstance(item, collections.abc.Iterable) and not isinstance(
        item, (str, bytes, bytearray)
    )


def _convert_sequence(library, curve, codes):
    if not _is_row(curve):
        raise TypeError(f"a curve must be a sequence of numbers, not {type(curve).__name__}")
    items = list(curve)
    rows = [_is_row(item) for item in items]
    if items and all(rows):
        return [_convert_one(library, list(item), codes, row) for row, item in enumerate(items)]
    if any(rows):
        raise TypeError("a curve mixes numbers and sequences")
    return _convert_one(library, items, codes)


def _convert_array(numpy, library, curve, codes):
    if curve.ndim == 0:
        raise ValueError("a curve needs at least one dimension, got a 0-d array")
    if numpy.iscomplexobj(curve):
        # Keeping only the real part would silently lose data.
        raise TypeError("curve samples must be real numbers, got a complex array")
    # Native-order, contiguous float64: the array itself when it already is,
    # otherwise a copy. The library only reads it; results go to a new array.
    source = numpy.ascontiguousarray(curve, dtype=numpy.float64)
    result = numpy.empty(source.shape, dtype=numpy.float64)
    count = source.shape[-1]
    if count > _INT32_MAX:
        raise _refusal(count, codes)
    rows = source.size // count if count else 0

    if rows == 0:
        # No curve to convert, yet a request the library refuses stays refused.
        probe = (ctypes.c_double * max(count, 1))()
        scratch = (ctypes.c_double * max(count, 1))()
        if library._call(probe, count, *codes, scratch) != 1:
            raise _refusal(count, codes)
        return result

    stride = count * _DOUBLE_SIZE
    source_address = source.ctypes.data
    result_address = result.ctypes.data
    for row in range(rows):
        offset = row * stride
        status = library._call(
            ctypes.cast(source_address + offset, _DOUBLE_POINTER),
            count,
            *codes,
            ctypes.cast(result_address + offset, _DOUBLE_POINTER),
        )
        if status != 1:
            # Every row shares the length and the codes, so no row is singled out.
            raise _refusal(count, codes)
    return result
