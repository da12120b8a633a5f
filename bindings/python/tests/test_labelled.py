"""xarray along its wavelength dimension, and dask lazily by block: numpy's bits."""

import importlib.util
import pickle
import unittest

import tarvik_standard
from tarvik_standard import convert

from . import support

np = support.numpy
_HAVE_XARRAY = np is not None and importlib.util.find_spec("xarray") is not None
_HAVE_DASK = np is not None and importlib.util.find_spec("dask") is not None
if _HAVE_XARRAY:
    import xarray
if _HAVE_DASK:
    import dask
    import dask.array

needs_xarray = unittest.skipUnless(_HAVE_XARRAY, "xarray is not installed for this interpreter")
needs_dask = unittest.skipUnless(_HAVE_DASK, "dask is not installed for this interpreter")


def _curves(rows, count, seed=5):
    return np.random.default_rng(seed).uniform(0.0, 1.2, size=(rows, count))


def _data_array(values, start, step=10, wavelength_first=False):
    count = values.shape[-1]
    array = xarray.DataArray(
        values, dims=("patch", "wavelength"), name="reflectance",
        coords={"wavelength": start + step * np.arange(count),
                "patch": [f"P{i}" for i in range(values.shape[0])],
                "batch": "A7"},
        attrs={"units": "1", "instrument": "lab"})
    return array.transpose("wavelength", "patch") if wavelength_first else array


@needs_xarray
class DataArrayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.library = support.library()

    def test_converts_along_wavelength_on_each_grid_keeping_labels(self):
        for count, start in ((31, 400), (36, 380), (40, 360)):
            for wavelength_first in (False, True):
                with self.subTest(count=count, wavelength_first=wavelength_first):
                    given = _data_array(_curves(4, count), start, wavelength_first=wavelength_first)
                    result = convert(given, 1, 2, 1, library=self.library)
                    self.assertIsInstance(result, xarray.DataArray)
                    self.assertEqual(result.dims, given.dims)
                    self.assertEqual(result.attrs, given.attrs)
                    self.assertEqual(result.name, given.name)
                    xarray.testing.assert_identical(result.coords.to_dataset(),
                                                    given.coords.to_dataset())
                    expected = convert(given.transpose("patch", "wavelength").values, 1, 2, 1,
                                       library=self.library)
                    self.assertEqual(
                        support.bits(result.transpose("patch", "wavelength").values),
                        support.bits(expected))

    def test_grids_that_are_not_supported_are_refused(self):
        values = _curves(2, 36)
        cases = [
            ("another start", _data_array(values, 390), "no supported grid"),
            ("another step", _data_array(values, 380, step=5), "no supported grid"),
            ("descending", _data_array(values, 730, step=-10), "no supported grid"),
            ("too few bands", _data_array(_curves(2, 30), 400), "no supported grid"),
            ("no wavelength dimension", xarray.DataArray(values, dims=("patch", "band")),
             "needs a 'wavelength' dimension"),
            ("no coordinate", xarray.DataArray(values, dims=("patch", "wavelength")),
             "no coordinate"),
        ]
        for name, given, message in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as caught:
                    convert(given, 1, 2, library=self.library)
                self.assertIn(message, str(caught.exception))

    def test_refusals_and_out_are_reported_as_for_arrays(self):
        given = _data_array(_curves(2, 36), 380)
        with self.assertRaises(ValueError) as caught:
            convert(given, 1, 2, 2, library=self.library)
        self.assertIn("standard 1 to standard 2 under condition 2", str(caught.exception))
        with self.assertRaises(TypeError):
            convert(given, 1, 2, library=self.library, out=np.empty((2, 36)))


@needs_dask
class DaskTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.library = support.library()
        cls.values = _curves(1000, 36, seed=9)
        cls.expected = convert(cls.values, 0, 2, 1, library=cls.library)

    def test_converts_lazily_block_by_block(self):
        for chunks in ((128, 36), (100, 12), (1000, 5)):
            with self.subTest(chunks=chunks):
                lazy = dask.array.from_array(self.values, chunks=chunks)
                result = convert(lazy, 0, 2, 1, library=self.library)
                self.assertIsInstance(result, dask.array.Array)
                self.assertEqual(result.dtype, np.float64)
                self.assertEqual(result.chunks[-1], (36,))  # each curve whole in one block
                self.assertEqual(support.bits(result.compute()), support.bits(self.expected))

    def test_request_refused_before_anything_is_computed(self):
        calls = []

        def source_block(block):
            calls.append(block.shape)
            return block

        lazy = dask.array.from_array(_curves(10, 30), chunks=(5, 30)).map_blocks(source_block)
        calls.clear()  # dask's own probe of the function, when building the graph
        with self.assertRaises(ValueError) as caught:
            convert(lazy, 0, 2, 1, library=self.library)
        self.assertIn("30 samples", str(caught.exception))
        with self.assertRaises(TypeError):
            convert(lazy.astype(np.complex128), 0, 2, 1, library=self.library)
        self.assertEqual(calls, [])

    def test_graph_travels_to_other_processes(self):
        # A cluster's workers get the graph pickled, the library among it.
        lazy = dask.array.from_array(self.values, chunks=(250, 36))
        for library in (self.library, None):
            with self.subTest(library=library):
                result = convert(lazy, 0, 2, 1, library=library)
                copied = pickle.loads(pickle.dumps(result))
                self.assertEqual(support.bits(copied.compute()), support.bits(self.expected))
        self.assertIs(pickle.loads(pickle.dumps(tarvik_standard.default_library())),
                      tarvik_standard.default_library())

    @needs_xarray
    def test_dask_backed_data_array_stays_lazy(self):
        given = _data_array(self.values, 380).chunk({"patch": 300})
        result = convert(given, 0, 2, 1, library=self.library)
        self.assertTrue(dask.is_dask_collection(result))
        self.assertEqual(support.bits(result.values), support.bits(self.expected))


if __name__ == "__main__":
    unittest.main()
