"""convert() on sequences: values, copies, refusals and argument checks."""

import math
import threading
import unittest

from tarvik_standard import SAMPLE_COUNTS, convert

from . import support


@support.on_each_path
class ConvertSequence:
    @classmethod
    def setUpClass(cls):
        cls.library = support.library()

    def convert(self, curve, *codes):
        return convert(curve, *codes, library=self.library)

    def test_flat_curve_gives_each_rows_weight_sum(self):
        result = self.convert([1.0] * 31, 1, 2)
        self.assertIsInstance(result, list)
        for index, expected in ((0, 0.996275), (15, 1.000025005), (30, 1.00377498)):
            with self.subTest(index=index):
                self.assertLessEqual(abs(result[index] - expected), math.ulp(expected))

    def test_impulse_feeds_four_neighbouring_bands(self):
        impulse = [0.0] * 31
        impulse[15] = 1.0
        result = self.convert(impulse, 1, 2, 0)
        expected = [0.0] * 31
        expected[13:17] = [-0.0165, 0.1045, 0.9405, -0.0285]
        self.assertEqual(result, expected)

    def test_every_conversion_matches_a_plain_library_call_bit_for_bit(self):
        # Catches swapped arguments, lost precision and misplaced samples.
        for count in SAMPLE_COUNTS:
            curve = support.sample_curve(count, seed=count)
            for codes in support.CONVERSIONS:
                with self.subTest(count=count, codes=codes):
                    status, expected = support.direct_call(curve, *codes)
                    self.assertEqual(status, 1)
                    got = self.convert(curve, *codes)
                    self.assertEqual([v.hex() for v in got], [v.hex() for v in expected])

    def test_equal_standards_copy_any_length_and_condition(self):
        cases = [
            ("codes outside 0-2, condition 9", list(range(7)), 5, 5, 9),
            ("no samples", [], 1, 1, 0),
            ("a supported grid", support.sample_curve(36), 2, 2, 0),
            ("a long curve", support.sample_curve(1000), 0, 0, 1),
        ]
        for name, curve, from_standard, to_standard, condition in cases:
            with self.subTest(name):
                result = self.convert(curve, from_standard, to_standard, condition)
                self.assertEqual(result, [float(v) for v in curve])
                self.assertIsNot(result, curve)

    def test_refusals_name_what_was_refused(self):
        cases = [
            (30, 1, 2, 0, "30 samples"),
            (41, 1, 2, 0, "41 samples"),
            (0, 1, 2, 0, "0 samples"),
            (31, 1, 2, 2, "from standard 1 to standard 2 under condition 2"),
            (31, 3, 0, 0, "from standard 3 to standard 0 under condition 0"),
            (40, -1, 2, 1, "from standard -1 to standard 2 under condition 1"),
        ]
        for count, from_standard, to_standard, condition, message in cases:
            with self.subTest(message):
                with self.assertRaises(ValueError) as caught:
                    self.convert([1.0] * count, from_standard, to_standard, condition)
                self.assertIn(message, str(caught.exception))

    def test_codes_must_be_32_bit_integers(self):
        # A wider integer must not wrap around into a valid code (2**32 + 1 -> 1).
        cases = [
            ("wraps to 1", dict(from_standard=2**32 + 1), ValueError),
            ("above int32", dict(to_standard=2**31), ValueError),
            ("below int32", dict(condition=-(2**31) - 1), ValueError),
            ("float code", dict(from_standard=1.0), TypeError),
            ("text code", dict(to_standard="2"), TypeError),
            ("missing condition", dict(condition=None), TypeError),
        ]
        for name, override, error in cases:
            with self.subTest(name):
                codes = dict(from_standard=1, to_standard=2, condition=0)
                codes.update(override)
                with self.assertRaises(error):
                    convert([1.0] * 31, library=self.library, **codes)

    def test_curves_must_be_numbers(self):
        cases = [
            ("text", "0.5" * 31),
            ("a number", 0.5),
            ("a text sample", [0.5] * 30 + ["0.5"]),
            ("a missing sample", [0.5] * 30 + [None]),
            ("numbers mixed with a curve", [[0.5] * 31, 0.5]),
        ]
        for name, curve in cases:
            with self.subTest(name):
                with self.assertRaises(TypeError):
                    self.convert(curve, 1, 2)

    def test_input_is_left_as_it_was(self):
        curve = support.sample_curve(31)
        before = list(curve)
        for codes in ((1, 2, 0), (1, 1, 0)):
            with self.subTest(codes=codes):
                result = self.convert(curve, *codes)
                result[0] = -1.0
                self.assertEqual(curve, before)

    def test_any_iterable_of_numbers_gives_a_list(self):
        curve = support.sample_curve(31)
        expected = self.convert(curve, 0, 1, 1)
        for name, given in (("tuple", tuple(curve)), ("generator", (v for v in curve))):
            with self.subTest(name):
                result = self.convert(given, 0, 1, 1)
                self.assertIsInstance(result, list)
                self.assertEqual(result, expected)
        self.assertEqual(self.convert([1] * 31, 0, 1, 1), self.convert([1.0] * 31, 0, 1, 1))

    def test_sequence_of_curves_converts_each_row(self):
        rows = [support.sample_curve(count, seed) for seed, count in enumerate((31, 36, 40))]
        result = self.convert(rows, 2, 0, 1)
        self.assertEqual(result, [self.convert(row, 2, 0, 1) for row in rows])

    def test_refused_row_is_named(self):
        rows = [[1.0] * 31, [1.0] * 35]
        with self.assertRaises(ValueError) as caught:
            self.convert(rows, 1, 2)
        self.assertIn("row 1", str(caught.exception))
        self.assertIn("35 samples", str(caught.exception))

    def test_threads_share_a_library_given_by_path(self):
        curve = support.sample_curve(40)
        expected = self.convert(curve, 1, 0, 1)
        failures = []

        def work():
            for _ in range(50):
                if convert(curve, 1, 0, 1, library=support.library_path()) != expected:
                    failures.append("mismatch")

        threads = [threading.Thread(target=work) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
