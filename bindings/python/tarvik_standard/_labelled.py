"""xarray and dask: conversion along a labelled wavelength axis, and lazily by block."""

import sys

from . import _codes, _ndarray

__all__ = ["WAVELENGTH", "convert_dask", "convert_data_array", "grid_count"]

WAVELENGTH = "wavelength"


def grid_count(numpy, wavelengths):
    """The number of bands of the supported grid `wavelengths` (nm) is, or ValueError."""
    wavelengths = numpy.asarray(wavelengths)
    count = wavelengths.shape[0] if wavelengths.ndim == 1 else None
    start = _codes.GRIDS.get(count)
    if start is not None and wavelengths.dtype.kind in "iuf":
        expected = start + _codes.GRID_STEP_NM * numpy.arange(count)
        if numpy.array_equal(wavelengths, expected):
            return count
    grids = ", ".join(
        f"{first}-{first + _codes.GRID_STEP_NM * (n - 1)} nm" for n, first in _codes.GRIDS.items())
    shown = numpy.array2string(wavelengths, threshold=8)
    raise ValueError(
        f"the {WAVELENGTH} coordinate {shown} is no supported grid: "
        f"{grids}, ascending in {_codes.GRID_STEP_NM} nm steps")


def convert_data_array(library, curve, codes, out, threads):
    numpy = sys.modules["numpy"]
    if out is not None:
        raise TypeError("out= takes a numpy array; a DataArray gives a new DataArray")
    if WAVELENGTH not in curve.dims:
        raise ValueError(f"a DataArray to convert needs a '{WAVELENGTH}' dimension, "
                         f"it has {tuple(curve.dims)}")
    if WAVELENGTH not in curve.coords:
        raise ValueError(f"the '{WAVELENGTH}' dimension has no coordinate giving its grid")
    grid_count(numpy, curve.coords[WAVELENGTH].values)
    # Wavelength last for the conversion, then the caller's order back.
    ordered = curve.transpose(..., WAVELENGTH)
    data = ordered.data
    dask_array = sys.modules.get("dask.array")
    if dask_array is not None and isinstance(data, dask_array.Array):
        converted = convert_dask(library, data, codes, None, threads)
    else:
        converted = _ndarray.convert_array(numpy, library, numpy.asarray(data), codes, None,
                                           threads)
    return ordered.copy(data=converted).transpose(*curve.dims)


def _convert_block(block, library, codes, threads):
    numpy = sys.modules["numpy"]
    return _ndarray.convert_array(numpy, library, block, codes, None, threads)


def convert_dask(library, curve, codes, out, threads):
    numpy = sys.modules["numpy"]
    if out is not None:
        raise TypeError("out= takes a numpy array; a dask array gives a new dask array")
    if curve.ndim == 0:
        raise ValueError("a curve needs at least one dimension, got a 0-d array")
    # Lossy dtypes and refused requests fail here, not when the graph is computed.
    _ndarray.convert_array(numpy, library, numpy.empty((0, curve.shape[-1]), dtype=curve.dtype),
                           codes, None, 1)
    if curve.numblocks[-1] != 1:
        curve = curve.rechunk({curve.ndim - 1: -1})  # each curve whole in one block
    return curve.map_blocks(_convert_block, library, codes, threads, dtype=numpy.float64,
                            meta=numpy.empty((0,) * curve.ndim, dtype=numpy.float64))
