"""The generator reads colord's files by their SPECTRAL_* keywords and refuses
files whose field names disagree with them."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import generate_colour_tables as generator  # noqa: E402


def spectral_file(start, end, bands, names, values):
    return "\n".join([
        "SPECT", f"SPECTRAL_START_NM\t{start}", f"SPECTRAL_END_NM\t{end}", f"SPECTRAL_BANDS\t{bands}",
        "BEGIN_DATA_FORMAT", " " + "\t".join(names), "END_DATA_FORMAT",
        "BEGIN_DATA", " " + "\t".join(values), "END_DATA", ""])


class ReaderTest(unittest.TestCase):
    def read(self, text):
        with tempfile.TemporaryDirectory() as d:
            path = pathlib.Path(d) / "x.sp"
            path.write_text(text)
            return generator.read_spectral_file(path)

    def test_wavelengths_in_nm_or_pm(self):
        for names in (["SPEC_380", "SPEC_385", "SPEC_390"], ["SPEC_380000", "SPEC_385000", "SPEC_390000"]):
            sets = self.read(spectral_file("380.0", "390.0", 3, names, ["0.1", "0.2", "0.3"]))
            self.assertEqual(sets, [{380: "0.1", 385: "0.2", 390: "0.3"}])

    def test_refuses_what_disagrees_with_the_keywords(self):
        cases = [
            spectral_file("380", "390", 3, ["SPEC_380", "SPEC_390", "SPEC_400"], ["1", "2", "3"]),
            spectral_file("380", "390", 3, ["SPEC_380", "SPEC_385"], ["1", "2"]),
            spectral_file("380", "390", 3, ["SPEC_380", "SPEC_385", "SPEC_390"], ["1", "2"]),
            spectral_file("380", "390", 3, ["SPEC_380", "SPEC_385", "SPEC_390"], []).replace(
                "SPECTRAL_BANDS\t3", ""),
        ]
        for text in cases:
            with self.assertRaises(generator.DataFileError):
                self.read(text)

    def test_daylight_reproduces_the_packaged_daylight(self):
        # D65's factors as the CIE publishes them; D65 as colord writes it (six
        # significant digits) and D55 to the four decimals colord writes.
        self.assertEqual(tuple(map(float, generator.daylight_factors(6500))), (-0.295, -0.689))
        components = generator.read_spectral_file(generator.COLORD / generator.DAYLIGHT_COMPONENTS)
        for cct, name, delta in ((6500, "CIE-D65.sp", 1e-5), (5500, "CIE-D55.sp", 0.51e-4)):
            computed, _ = generator.daylight(cct, components)
            packaged = generator.read_spectral_file(generator.COLORD / "illuminant" / name)[0]
            for nm, text in zip(generator.grid(), computed):
                if nm in packaged:
                    self.assertAlmostEqual(float(text), float(packaged[nm]), delta=delta,
                                           msg=f"{name} at {nm} nm")


if __name__ == "__main__":
    unittest.main()
