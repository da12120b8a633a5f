"""Lists and other sequences of numbers: a list of floats comes back."""

import collections.abc
import ctypes

from . import _codes, _native

__all__ = ["convert_sequence"]


def _convert_one(library, values, codes, row=None):
    batch = _native.batch
    if batch is not None:
        result = batch.convert_sequence(library._address, values, *codes)
        if result is None:
            raise _codes.refusal(len(values), codes, row)
        return result
    count = len(values)
    if count > _codes.INT32_MAX:
        raise _codes.refusal(count, codes, row)
    try:
        source = (ctypes.c_double * count)(*values)
    except TypeError as error:
        raise TypeError(f"curve samples must be real numbers ({error})") from None
    result = (ctypes.c_double * count)()
    if library._call(source, count, *codes, result) != 1:
        raise _codes.refusal(count, codes, row)
    return list(result)


def _is_row(item):
    return isinstance(item, collections.abc.Iterable) and not isinstance(
        item, (str, bytes, bytearray))


def convert_sequence(library, curve, codes, out):
    if out is not None:
        raise TypeError("out= takes a numpy array; a sequence gives a new list")
    if type(curve) is not list and type(curve) is not tuple:
        if not _is_row(curve):
            raise TypeError(f"a curve must be a sequence of numbers, not {type(curve).__name__}")
        curve = list(curve)  # an iterator is read once only
    try:
        return _convert_one(library, curve, codes)
    except TypeError:
        # Not numbers: either one curve per item, or a mistake.
        rows = [_is_row(item) for item in curve]
        if not all(rows):
            if any(rows):
                raise TypeError("a curve mixes numbers and sequences") from None
            raise
    result = []
    for row, item in enumerate(curve):
        try:
            result.append(_convert_one(library, list(item), codes, row))
        except TypeError as error:
            raise TypeError(f"row {row}: {error}") from None
    return result
