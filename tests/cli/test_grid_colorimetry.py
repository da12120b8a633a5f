"""The colorimetry of a 5 nm file under --grid 10: the file's own CIELAB, as
an instrument sums it at 5 nm, is checked against its 10 nm bands with the
limits of any file, and the output's is recomputed from the converted 10 nm
bands. Expected values come from the tests' independent colorimetry."""
import pathlib
import sys
import unittest

from cli_harness import ConverterTest, library_convert, read_cgats, run, wavelength

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "colorimetry"))
import reference_colorimetry as reference  # noqa: E402

FIRST, LAST = 380, 730


def lab_at_5nm(curve, illuminant, observer):
    """CIELAB summed over the 5 nm bands themselves (the ends held), as a 5 nm instrument does."""
    s, c = reference.illuminant(illuminant), reference.cmf(observer)

    def xyz(values):
        total, norm = [0.0, 0.0, 0.0], 0.0
        for nm in range(reference.FIRST, reference.LAST + 1, 5):
            v = values(min(max(nm, FIRST), LAST))
            norm += s[nm] * c[nm][1]
            for k in range(3):
                total[k] += s[nm] * c[nm][k] * v
        return [100 * t / norm for t in total]

    return reference.lab(xyz(curve), xyz(lambda nm: 1.0))


def five_nm_file(illuminant, observer, shift_l=0.0):
    bands = list(range(FIRST, LAST + 1, 5))
    fields = (["SAMPLE_ID"] + [f"SPECTRAL_NM{nm}" for nm in bands] + ["LAB_L", "LAB_A", "LAB_B"])
    rows = []
    for index, (name, curve) in enumerate(reference._smooth_patches() + reference.SATURATED):
        values = [f"{curve(nm):.5f}" for nm in bands]
        written = {nm: float(v) for nm, v in zip(bands, values)}
        L, a, b = lab_at_5nm(lambda nm: written[nm], illuminant, observer)
        if index == 3:
            L += shift_l
        rows.append(" ".join([name] + values + [f"{L:.2f}", f"{a:.2f}", f"{b:.2f}"]))
    return "\n".join([
        "CGATS.17", f'MEASUREMENT_SOURCE "Illumination={illuminant} ObserverAngle={observer}"',
        'KEYWORD "SPECTRAL_BANDS"', f'SPECTRAL_BANDS "{len(bands)}"',
        'KEYWORD "SPECTRAL_DELTA_NM"', 'SPECTRAL_DELTA_NM "5.000000"',
        f"NUMBER_OF_FIELDS {len(fields)}", "BEGIN_DATA_FORMAT", " ".join(fields),
        "END_DATA_FORMAT", f"NUMBER_OF_SETS {len(rows)}", "BEGIN_DATA", *rows, "END_DATA"]) + "\n"


class FiveNmColorimetry(ConverterTest):
    def test_a_sound_5nm_file_agrees_and_its_lab_follows_the_converted_bands(self):
        for illuminant, observer in (("D50", "2"), ("D65", "10")):
            with self.subTest(f"{illuminant}/{observer}"):
                self.fresh_dir()
                text = five_nm_file(illuminant, observer)
                out = self.dir / "out"
                done = run("--from", 1, "--to", 2, "--grid", 10, self.write("in.txt", text),
                           "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                output = out.read_text()
                self.assertIn('SPECTRAL_BANDS "36"', output)
                self.assertIn('SPECTRAL_DELTA_NM "10.000000"', output)
                before, after = read_cgats(text), read_cgats(output)
                tens = [i for i, f in enumerate(before.fields)
                        if wavelength(f) is not None and wavelength(f) % 10 == 0]
                curves = [[float(row[i]) for i in tens] for row in before.rows]
                converted = library_convert(curves, 1, 2, 0)
                lab = [after.fields.index(f) for f in ("LAB_L", "LAB_A", "LAB_B")]
                for row, curve in zip(after.rows, converted):
                    want = reference.colour(curve, FIRST, illuminant, observer)
                    for i, quantity in zip(lab, "Lab"):
                        self.assertLessEqual(abs(float(row[i]) - want[quantity]), 0.005 + 1e-9,
                                             f"{row[0]} {quantity}: {row[i]} vs {want[quantity]}")

    def test_a_5nm_file_whose_lab_disagrees_is_refused(self):
        done = run("--from", 1, "--to", 2, "--grid", 10,
                   self.write("in.txt", five_nm_file("D50", "2", shift_l=3.0)), "-o",
                   self.dir / "out")
        self.assertEqual(done.returncode, 1, done.stderr.decode())
        self.assertIn("TCS04", done.stderr.decode())
        self.assertFalse((self.dir / "out").exists())


if __name__ == "__main__":
    unittest.main()
