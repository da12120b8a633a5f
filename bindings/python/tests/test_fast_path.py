"""One curve straight into the compiled module: the same bits and errors as the general path."""

import math
import struct
import unittest
from unittest import mock

from tarvik_standard import SAMPLE_COUNTS, _codes, _convert

from . import support

np = support.numpy

SPECIALS = [0.0, -0.0, 5e-324, -2.2250738585072014e-308, 1.7976931348623157e308, math.inf,
            -math.inf, math.nan, 1e-300, -3.5]


def list_bits(values):
    """The exact bits of a list of floats, or of a list of such lists."""
    return [list_bits(v) if isinstance(v, list) else struct.pack("<d", v) for v in values]


def outcome(call):
    """('ok', kind, bits) or ('error', type, message): what a call gave."""
    try:
        result = call()
    except Exception as error:  # noqa: BLE001 - every error must match
        return ("error", type(error), str(error))
    if np is not None and isinstance(result, np.ndarray):
        return ("ok", type(result), result.dtype, result.shape, support.bits(result))
    return ("ok", type(result), list_bits(result))


@support.needs_extension
class FastPath(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.library = support.library()

    def setUp(self):
        patcher = mock.patch.object(support._native, "batch", support.EXTENSION)
        patcher.start()
        self.addCleanup(patcher.stop)

    def general(self, curve, from_standard, to_standard, condition=0, threads=1):
        """The path every call took before: codes checked in Python, then convert_with."""
        return _convert.convert_with(
            self.library, curve, _codes.codes(from_standard, to_standard, condition), None,
            threads)

    def curves(self):
        for count in SAMPLE_COUNTS:
            for seed in range(3):
                yield support.sample_curve(count, seed=seed + 1)
            yield [SPECIALS[i % len(SPECIALS)] for i in range(count)]

    def test_one_curve_takes_no_python_path(self):
        curve = support.sample_curve(36)
        containers = [curve, tuple(curve)] + ([np.array(curve)] if np is not None else [])
        with mock.patch.object(_convert, "convert_with", side_effect=AssertionError("slow path")):
            for container in containers:
                with self.subTest(type=type(container).__name__):
                    result = self.library.convert(container, 1, 2)
                    status, expected = support.direct_call(curve, 1, 2, 0)
                    self.assertEqual(status, 1)
                    self.assertEqual(list_bits(list(result)), list_bits(expected))

    def test_lists_give_the_general_paths_bits(self):
        for curve in self.curves():
            for codes in support.CONVERSIONS + [(1, 1, 0)]:
                with self.subTest(count=len(curve), codes=codes):
                    fast = self.library.convert(curve, *codes)
                    self.assertIs(type(fast), list)
                    self.assertEqual(list_bits(fast), list_bits(self.general(curve, *codes)))

    @support.needs_numpy
    def test_arrays_give_the_general_paths_bits(self):
        for curve in self.curves():
            array = np.array(curve)
            for codes in support.CONVERSIONS + [(2, 2, 1)]:
                with self.subTest(count=len(curve), codes=codes):
                    self.assertEqual(outcome(lambda: self.library.convert(array, *codes)),
                                     outcome(lambda: self.general(array, *codes)))

    def test_declined_requests_raise_what_the_general_path_raises(self):
        curve = support.sample_curve(36)

        class Code:
            def __index__(self):
                return 1

        cases = [
            ("uncatalogued condition", curve, (1, 2, 2)),
            ("standard outside 0-2", curve, (3, 0, 0)),
            ("code too wide for 32 bits", curve, (2**31, 0, 0)),
            ("negative code too wide", curve, (1, -(2**31) - 1, 0)),
            ("float code", curve, (1.0, 2, 0)),
            ("string code", curve, (1, "2", 0)),
            ("bool code", curve, (True, 2, 0)),
            ("index code", curve, (Code(), 2, 0)),
            ("30 samples", curve[:30], (1, 2, 0)),
            ("41 samples", curve + curve[:5], (1, 2, 0)),
            ("no samples", [], (1, 2, 0)),
            ("no samples, one standard", [], (1, 1, 0)),
            ("ints in the list", [int(v * 100) for v in curve], (1, 2, 0)),
            ("a string in the list", curve[:35] + ["x"], (1, 2, 0)),
            ("float subclass items", [type("F", (float,), {})(v) for v in curve], (1, 2, 0)),
            ("rows of a list", [curve, curve], (0, 2, 1)),
            ("a string", "abc", (1, 2, 0)),
            ("a generator", (v for v in curve), (1, 2, 0)),
        ]
        for name, value, codes in cases:
            with self.subTest(name):
                # A generator is read once: give each path its own.
                again = (v for v in curve) if name == "a generator" else value
                self.assertEqual(outcome(lambda: self.library.convert(value, *codes)),
                                 outcome(lambda: self.general(again, *codes)))

    @support.needs_numpy
    def test_declined_arrays_convert_or_raise_as_the_general_path(self):
        curve = np.array(support.sample_curve(72))
        cases = [
            ("strided view", curve[::2], (1, 2, 0)),
            ("reversed view", curve[:36][::-1], (1, 2, 0)),
            ("two rows", curve.reshape(2, 36), (1, 2, 0)),
            ("0-d array", np.array(0.5), (1, 2, 0)),
            ("empty array", np.empty(0), (1, 2, 0)),
            ("float32", curve[:36].astype(np.float32), (1, 2, 0)),
            ("int64", np.arange(36), (1, 2, 0)),
            ("complex", curve[:36].astype(complex), (1, 2, 0)),
            ("big-endian", curve[:36].astype(">f8"), (1, 2, 0)),
            ("read-only", np.frombuffer(curve[:36].tobytes()), (2, 0, 1)),
            ("refused length", curve[:30].copy(), (1, 2, 0)),
            ("refused condition", curve[:36].copy(), (1, 2, 5)),
            ("subclass", curve[:36].view(np.matrix), (1, 2, 0)),
            ("memoryview", memoryview(curve[:36].copy()), (1, 2, 0)),
        ]
        for name, value, codes in cases:
            with self.subTest(name):
                self.assertEqual(outcome(lambda: self.library.convert(value, *codes)),
                                 outcome(lambda: self.general(value, *codes)))

    def test_refusals_keep_their_messages(self):
        curve = support.sample_curve(36)
        with self.assertRaisesRegex(ValueError, r"^no conversion from standard 1 to standard 2 "
                                                r"under condition 2$"):
            self.library.convert(curve, 1, 2, 2)
        with self.assertRaisesRegex(ValueError, r"^a curve of 30 samples is not supported"):
            self.library.convert(curve[:30], 1, 2)
        with self.assertRaisesRegex(TypeError, r"^from_standard must be an integer, not float$"):
            self.library.convert(curve, 1.0, 2)

    def test_out_and_threads_are_still_checked(self):
        curve = support.sample_curve(36)
        for threads in (0, -1, "2"):
            with self.subTest(threads=threads):
                self.assertEqual(outcome(lambda: self.library.convert(curve, 1, 2,
                                                                      threads=threads)),
                                 outcome(lambda: self.general(curve, 1, 2, threads=threads)))
        with self.assertRaisesRegex(TypeError, "out= takes a numpy array"):
            self.library.convert(curve, 1, 2, out=[0.0] * 36)

    def test_the_module_function_takes_it_with_the_default_library(self):
        import tarvik_standard
        from tarvik_standard import _library

        curve = support.sample_curve(40)
        tarvik_standard.default_library()
        with mock.patch.object(_convert, "convert_with", side_effect=AssertionError("slow path")):
            fast = tarvik_standard.convert(curve, 0, 1, 1)
        expected = _convert.convert_with(_library.default_library(), curve, (0, 1, 1), None, 1)
        self.assertEqual(list_bits(fast), list_bits(expected))


if __name__ == "__main__":
    unittest.main()
