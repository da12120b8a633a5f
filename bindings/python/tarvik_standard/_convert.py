"""Sends each kind of curve container to the path that converts it."""

import sys

from . import _codes, _labelled, _ndarray, _sequence

__all__ = ["convert_with"]


def convert_with(library, curve, codes, out, threads):
    """convert() after its library and codes are resolved and checked."""
    threads = _codes.thread_count(threads)
    if type(curve) is list:
        return _sequence.convert_sequence(library, curve, codes, out)
    # Only modules the caller has imported can have made the curve.
    numpy = sys.modules.get("numpy")
    if numpy is not None and isinstance(curve, numpy.ndarray):
        return _ndarray.convert_array(numpy, library, curve, codes, out, threads)
    xarray = sys.modules.get("xarray")
    if xarray is not None and isinstance(curve, xarray.DataArray):
        return _labelled.convert_data_array(library, curve, codes, out, threads)
    dask_array = sys.modules.get("dask.array")
    if dask_array is not None and isinstance(curve, dask_array.Array):
        return _labelled.convert_dask(library, curve, codes, out, threads)
    return _sequence.convert_sequence(library, curve, codes, out)
