"""Converts an xarray.DataArray along its wavelength axis, and a dask array lazily."""

import dask.array
import numpy as np
import xarray

from tarvik_standard import convert

measured = xarray.DataArray(
    np.random.default_rng(1).uniform(0.0, 1.0, size=(3, 31)),
    dims=("patch", "wavelength"),
    coords={"patch": ["P1", "P2", "P3"], "wavelength": np.arange(400, 701, 10)},  # nm
    attrs={"instrument": "lab"},
)
as_standard_2 = convert(measured, 1, 2)  # the grid is read from the coordinate
print(as_standard_2.sel(patch="P2", wavelength=550).item(), as_standard_2.attrs)

# Ten million curves, converted block by block only when computed.
curves = dask.array.random.random((10_000_000, 36), chunks=(500_000, 36))
lazy = convert(curves, 1, 2)
print(lazy.chunks[1], float(lazy[:1000].mean().compute()))
