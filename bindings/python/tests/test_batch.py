"""Batches of numpy curves: bit for bit per-curve calls, every layout, out= and threads."""

import unittest

from tarvik_standard import SAMPLE_COUNTS, convert

from . import support

np = support.numpy

# Enough rows that several threads each get a share (4096 rows at least).
_THREADED_ROWS = 3 * 4096 + 5


def _random_curves(rows, count, seed):
    """Curves over many magnitudes and both signs, so any reordered operation shows."""
    generator = np.random.default_rng(seed)
    scale = 10.0 ** generator.integers(-300, 300, size=(rows, 1))
    return generator.standard_normal((rows, count)) * scale


def _special_curves(count):
    """Every special value at every position of otherwise ordinary curves."""
    specials = [0.0, -0.0, 5e-324, -2.2250738585072014e-308, 1.7976931348623157e308,
                -1.7976931348623157e308, np.inf, -np.inf, np.nan,
                np.frombuffer(bytes.fromhex("0100000000f8ff7f"), dtype=np.float64)[0]]
    rows = []
    for value in specials:
        for position in range(count):
            row = np.linspace(0.1, 0.9, count)
            row[position] = value
            rows.append(row)
    return np.array(rows)


@support.needs_numpy
@support.on_each_path
class BitIdentity:
    @classmethod
    def setUpClass(cls):
        cls.library = support.library()

    def assertSameBits(self, got, expected):
        self.assertEqual(got.shape, expected.shape)
        self.assertEqual(support.bits(got), support.bits(expected))

    def test_every_conversion_and_grid_over_random_and_special_curves(self):
        for count in SAMPLE_COUNTS:
            curves = np.concatenate([_random_curves(40, count, count), _special_curves(count)])
            for codes in support.CONVERSIONS:
                with self.subTest(count=count, codes=codes):
                    expected = support.direct_rows(curves, *codes)
                    self.assertSameBits(convert(curves, *codes, library=self.library), expected)

    def test_threads_give_the_bits_of_one_thread(self):
        curves = _random_curves(_THREADED_ROWS, 36, 7)
        expected = support.direct_rows(curves, 2, 1, 1)
        # Fortran order: each thread gathers its samples through its own scratch.
        for layout, given in (("C", curves), ("Fortran", np.asfortranarray(curves))):
            for threads in (1, 2, 3, 16, None):
                with self.subTest(layout=layout, threads=threads):
                    got = convert(given, 2, 1, 1, library=self.library, threads=threads)
                    self.assertSameBits(got, expected)


class _OneConversion:
    """Random curves of one shape and one conversion, with the reference result."""

    shape, codes = (6, 40), (0, 1, 1)

    @classmethod
    def setUpClass(cls):
        cls.library = support.library()
        cls.curves = _random_curves(*cls.shape, seed=sum(cls.shape))
        cls.expected = support.direct_rows(cls.curves, *cls.codes)

    def convert(self, curves, **options):
        return convert(curves, *self.codes, library=self.library, **options)


@support.needs_numpy
@support.on_each_path
class Layouts(_OneConversion):

    def unaligned(self, array):
        raw = np.zeros(array.nbytes + 1, dtype=np.uint8)
        view = raw[1:].view(np.float64).reshape(array.shape)
        view[...] = array
        return view

    def test_orders_strides_and_read_only_arrays(self):
        wide = np.zeros((12, 80))
        wide[::2, ::2] = self.curves
        reversed_rows = self.curves[::-1].copy()[::-1]
        read_only = self.curves.copy()
        read_only.flags.writeable = False
        cases = [
            ("C order", self.curves),
            ("Fortran order", np.asfortranarray(self.curves)),
            ("every other row and sample", wide[::2, ::2]),
            ("rows in reverse memory order", reversed_rows),
            ("read-only", read_only),
            ("unaligned", self.unaligned(self.curves)),
            ("big-endian", self.curves.astype(">f8")),
        ]
        for name, curves in cases:
            with self.subTest(name):
                self.assertEqual(support.bits(self.convert(curves)), support.bits(self.expected))
        backwards = self.curves[:, ::-1]
        self.assertEqual(support.bits(self.convert(backwards)),
                         support.bits(support.direct_rows(backwards, *self.codes)))

    def test_more_dimensions_with_gaps(self):
        stacked = np.zeros((2, 6, 3, 40))
        stacked[:, :, 1, :] = self.curves.reshape(1, 6, 40)
        view = stacked[:, :, 1, :]
        result = self.convert(view)
        self.assertEqual(result.shape, (2, 6, 40))
        for block in result:
            self.assertEqual(support.bits(block), support.bits(self.expected))

    def test_dtypes_float64_holds_exactly(self):
        for dtype in (np.float16, np.float32, np.int8, np.int16, np.int32, np.int64,
                      np.uint8, np.uint32, np.bool_):
            with self.subTest(dtype=dtype.__name__):
                curves = np.arange(240).reshape(6, 40).astype(dtype)
                expected = support.direct_rows(curves.astype(np.float64), *self.codes)
                self.assertEqual(support.bits(self.convert(curves)), support.bits(expected))

    def test_dtypes_that_would_lose_values_are_refused(self):
        cases = [("complex", np.complex128), ("object", object)]
        if np.dtype(np.longdouble).itemsize > 8:
            cases.append(("long double", np.longdouble))
        for name, dtype in cases:
            with self.subTest(name):
                with self.assertRaises(TypeError):
                    self.convert(self.curves.astype(dtype))

    def test_equal_standards_copy_any_length_in_any_layout(self):
        curves = np.arange(2000.0).reshape(4, 500)[:, ::-1]
        result = convert(curves, 2, 2, 7, library=self.library)
        self.assertEqual(support.bits(result), support.bits(curves))


@support.needs_numpy
@support.on_each_path
class OutArgument(_OneConversion):
    shape, codes = (5, 31), (1, 0, 0)

    def test_results_go_into_out(self):
        wide = np.zeros((5, 62))
        cases = [
            ("a new array", np.empty_like(self.curves)),
            ("Fortran order", np.asfortranarray(np.empty_like(self.curves))),
            ("a strided view", wide[:, ::2]),
        ]
        for name, out in cases:
            with self.subTest(name):
                self.assertIs(self.convert(self.curves, out=out), out)
                self.assertEqual(support.bits(out), support.bits(self.expected))

    def test_in_place_and_overlapping_out(self):
        in_place = self.curves.copy()
        self.assertIs(self.convert(in_place, out=in_place), in_place)
        self.assertEqual(support.bits(in_place), support.bits(self.expected))
        # Output rows that are other input rows: each must still see its own input.
        memory = self.curves.copy()
        self.convert(memory, out=memory[::-1])
        self.assertEqual(support.bits(memory[::-1]), support.bits(self.expected))
        shifted = np.zeros(31 * 6)
        shifted[:155] = self.curves.ravel()
        self.convert(shifted[:155].reshape(5, 31), out=shifted[31:].reshape(5, 31))
        self.assertEqual(support.bits(shifted[31:].reshape(5, 31)), support.bits(self.expected))

    def test_wrong_out_raises_before_writing(self):
        read_only = np.full_like(self.curves, 7.0)
        read_only.flags.writeable = False
        broadcast = np.lib.stride_tricks.as_strided(
            np.full(31, 7.0), shape=(5, 31), strides=(0, 8), writeable=True)
        cases = [
            ("shape", np.full((5, 36), 7.0), ValueError),
            ("transposed shape", np.full((31, 5), 7.0), ValueError),
            ("dtype", np.full((5, 31), 7.0, dtype=np.float32), TypeError),
            ("big-endian", np.full((5, 31), 7.0, dtype=">f8"), TypeError),
            ("read-only", read_only, ValueError),
            ("broadcast rows", broadcast, ValueError),
        ]
        for name, out, error in cases:
            with self.subTest(name):
                before = out.copy()
                with self.assertRaises(error):
                    self.convert(self.curves, out=out)
                self.assertEqual(out.tobytes(), before.tobytes())
        with self.assertRaises(TypeError):
            self.convert(self.curves, out=[0.0] * 31)
        with self.assertRaises(TypeError):
            convert([1.0] * 31, 1, 0, library=self.library, out=np.empty(31))

    def test_refusal_leaves_out_alone(self):
        out = np.full((5, 30), 7.0)
        with self.assertRaises(ValueError):
            convert(np.ones((5, 30)), 1, 0, library=self.library, out=out)
        self.assertTrue((out == 7.0).all())

    def test_threads_must_be_a_positive_count(self):
        for threads, error in ((0, ValueError), (-2, ValueError), ("2", TypeError),
                               (1.5, TypeError)):
            with self.subTest(threads=threads):
                with self.assertRaises(error):
                    self.convert(self.curves, threads=threads)
        self.assertEqual(support.bits(self.convert(self.curves, threads=np.int64(64))),
                         support.bits(self.expected))


if __name__ == "__main__":
    unittest.main()
