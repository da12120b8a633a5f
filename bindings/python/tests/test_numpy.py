"""convert() on numpy arrays: arrays come back, rows convert alone, input stays put."""

import unittest

from tarvik_standard import SAMPLE_COUNTS, convert

from . import support

np = support.numpy


@support.needs_numpy
@support.on_each_path
class ConvertArray:
    @classmethod
    def setUpClass(cls):
        cls.library = support.library()

    def convert(self, curve, *codes):
        return convert(curve, *codes, library=self.library)

    def curves(self, rows, count):
        return np.array([support.sample_curve(count, seed=r + 1) for r in range(rows)])

    def test_one_curve_gives_a_new_float64_array(self):
        curve = np.array(support.sample_curve(36))
        result = self.convert(curve, 1, 2, 1)
        self.assertIsInstance(result, np.ndarray)
        self.assertEqual((result.dtype, result.shape), (np.float64, (36,)))
        self.assertEqual(result.tolist(), self.convert(curve.tolist(), 1, 2, 1))

    def test_each_row_matches_its_own_conversion(self):
        # Every row differs, so a wrong row offset or stride shows.
        for count in SAMPLE_COUNTS:
            curves = self.curves(5, count)
            for codes in support.CONVERSIONS:
                with self.subTest(count=count, codes=codes):
                    result = self.convert(curves, *codes)
                    self.assertEqual(result.shape, curves.shape)
                    for row in range(len(curves)):
                        _, expected = support.direct_call(curves[row].tolist(), *codes)
                        self.assertEqual(result[row].tolist(), expected)

    def test_layouts_and_types_give_the_same_numbers(self):
        curves = self.curves(3, 31)
        expected = self.convert(curves, 0, 2, 0)
        wide = np.zeros((3, 62))
        wide[:, ::2] = curves
        cases = [
            ("column-major", np.asfortranarray(curves)),
            ("strided view", wide[:, ::2]),
            ("big-endian", curves.astype(">f8")),
            ("list of arrays as one array", np.stack(list(curves))),
        ]
        for name, given in cases:
            with self.subTest(name):
                self.assertEqual(self.convert(given, 0, 2, 0).tolist(), expected.tolist())
        ints = np.ones((2, 40), dtype=np.int32)
        self.assertEqual(self.convert(ints, 2, 1, 1).tolist(),
                         self.convert(np.ones((2, 40)), 2, 1, 1).tolist())
        singles = curves.astype(np.float32)
        self.assertEqual(self.convert(singles, 0, 2, 0).tolist(),
                         self.convert(singles.astype(np.float64), 0, 2, 0).tolist())

    def test_more_dimensions_convert_along_the_last_axis(self):
        curves = self.curves(6, 40)
        stacked = curves.reshape(2, 3, 40)
        result = self.convert(stacked, 1, 0, 1)
        self.assertEqual(result.shape, (2, 3, 40))
        self.assertEqual(result.reshape(6, 40).tolist(), self.convert(curves, 1, 0, 1).tolist())

    def test_input_is_never_written(self):
        for codes in ((1, 2, 0), (2, 2, 0)):
            with self.subTest(codes=codes):
                curves = self.curves(4, 31)
                before = curves.copy()
                curves.flags.writeable = False  # read-only input must be accepted
                result = self.convert(curves, *codes)
                self.assertFalse(np.shares_memory(result, curves))
                self.assertEqual(curves.tobytes(), before.tobytes())

    def test_equal_standards_copy_any_length(self):
        curves = self.curves(2, 7)
        result = self.convert(curves, 5, 5, 9)
        self.assertEqual(result.tolist(), curves.tolist())

    def test_refusals_name_what_was_refused(self):
        cases = [
            ("length", np.ones((3, 30)), (1, 2, 0), "30 samples"),
            ("pair", np.ones((3, 31)), (1, 2, 2), "standard 1 to standard 2 under condition 2"),
            ("no rows, unsupported length", np.ones((0, 30)), (1, 2, 0), "30 samples"),
            ("no rows, unsupported pair", np.ones((0, 31)), (4, 0, 0), "from standard 4"),
            ("no samples", np.ones(0), (1, 2, 0), "0 samples"),
        ]
        for name, curves, codes, message in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as caught:
                    self.convert(curves, *codes)
                self.assertIn(message, str(caught.exception))

    def test_empty_batch_of_supported_curves_gives_an_empty_array(self):
        result = self.convert(np.ones((0, 36)), 1, 2)
        self.assertEqual(result.shape, (0, 36))

    def test_arrays_that_are_no_curves(self):
        cases = [
            ("0-d", np.array(1.0), ValueError),
            ("a numpy scalar", np.float64(1.0), TypeError),
            ("complex", np.ones(31, dtype=complex), TypeError),
        ]
        for name, curve, error in cases:
            with self.subTest(name):
                with self.assertRaises(error):
                    self.convert(curve, 1, 2)

    def test_numpy_codes_are_accepted(self):
        result = self.convert(np.ones(31), np.int64(1), np.int32(2), np.uint8(0))
        self.assertEqual(result.tolist(), self.convert([1.0] * 31, 1, 2, 0))


if __name__ == "__main__":
    unittest.main()
