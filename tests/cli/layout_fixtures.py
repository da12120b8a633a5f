"""Files in the layouts that real targets and instruments come with, written
for the tests (no third-party file): a target's reference file (a sheet type,
keyword lines and free text, then a bare tab-separated header row and
space-padded values) and a tab-separated CGATS file whose unquoted values
hold spaces. Their colorimetry is the tests' independent reference
(tests/colorimetry/reference_colorimetry.py) of the spectra as written,
rounded to the file's decimals, so it agrees as a genuine file's does."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "colorimetry"))
import reference_colorimetry as reference  # noqa: E402

REFERENCE_BANDS = list(range(380, 781, 10))  # 41 bands, as the targets' files have them
REFERENCE_COLOUR = ["X", "Y", "Z", "L", "a", "b", "C", "h"]


def _curves(wavelengths):
    """[(id, name, fractions)]: the CIE test colours and saturated curves."""
    out = []
    named = [(f"TCS {i + 1:02d}", curve) for i, (_, curve) in enumerate(reference._smooth_patches())]
    named += [(name.replace("-", " "), curve) for name, curve in reference.SATURATED]
    for index, (name, curve) in enumerate(named):
        row, column = divmod(index, 12)
        out.append((f"{'ABCDEFGHIJKL'[row]}{column + 1:02d}", name, [curve(nm) for nm in wavelengths]))
    return out


def _padded(value, width=6, decimals=2):
    text = reference._number(value, decimals)
    return text.rjust(width)


def reference_target(rows=None, newline="\n", end_data=False, trailer="", illuminant="D50",
                     observer="2"):
    """An IT8.7/1-style reference file: ID, Name, X Y Z L a b C h and
    380nm-780nm, tab-separated, every value right-aligned in six characters
    (percent spectra with two decimals), no BEGIN_DATA_FORMAT or BEGIN_DATA."""
    patches = _curves(REFERENCE_BANDS)[:rows]
    lines = ["IT8.7/1", 'ORIGINATOR\t"TarvikStandard tests"',
             'DESCRIPTOR\t"Reflective target, reference values 380-780 nm"',
             'CREATED\t"2026-01-15"', 'MANUFACTURER\t"TarvikStandard tests"',
             'SERIAL\t"T260115"', 'MATERIAL\t"photographic paper"',
             f"Note: X Y Z and L a b C h are for {illuminant} and the {observer} degree observer, "
             "computed from the spectra below.",
             "\t".join(["ID", "Name"] + REFERENCE_COLOUR + [f"{nm}nm" for nm in REFERENCE_BANDS])]
    for patch_id, name, exact in patches:
        percent = [_padded(v * 100) for v in exact]
        fractions = [float(p) / 100 for p in percent]
        colour = reference.colour(fractions, REFERENCE_BANDS[0], illuminant, observer)
        lines.append("\t".join([patch_id, name] + [_padded(colour[q]) for q in REFERENCE_COLOUR]
                               + percent))
    if end_data:
        lines.append("END_DATA")
    return newline.join(lines) + newline + trailer


TAB_CGATS_BANDS = list(range(380, 731, 10))  # 36 bands
MUNSELL = ["3YR 3.7/3.2", "2.2YR 6.47/4.1", "4.3PB 4.95/5.5", "6.7GY 4.2/4.1", "9.7PB 5.47/6.7",
           "2.5BG 7/6", "5YR 6/11", "7.5PB 4/10.7", "2.5R 5/10", "5P 3/7", "5GY 7.1/9.1",
           "10YR 7/10.5", "7.5PB 2.9/12.7", "0.25G 5.4/8.65", "5R 4/12", "5Y 8/11.1"]


def tab_cgats(rows=None, newline="\n"):
    """A CGATS.17 file whose separator is a single tab, with unquoted names
    and notations that hold spaces; LAB for D50/2 and 380-730 nm spectra."""
    patches = _curves(TAB_CGATS_BANDS)[:rows]
    names = (["SAMPLE_ID", "SAMPLE_NAME", "MUNSELL_NOTATION", "LAB_L", "LAB_A", "LAB_B"]
             + [f"SPECTRAL_NM{nm}" for nm in TAB_CGATS_BANDS])
    lines = ["CGATS.17", "# separator: a single tab; names and notations are not quoted",
             'ORIGINATOR\t"TarvikStandard tests"', 'DESCRIPTOR\t"Colour chart, reference values"',
             'MEASUREMENT_SOURCE\t"Illumination=D50 ObserverAngle=2"',
             f"NUMBER_OF_FIELDS\t{len(names)}", "BEGIN_DATA_FORMAT", "\t".join(names),
             "END_DATA_FORMAT", f"NUMBER_OF_SETS\t{len(patches)}", "BEGIN_DATA"]
    for index, (_, name, exact) in enumerate(patches):
        spectral = [reference._number(v, 4) for v in exact]
        lab = reference.colour([float(s) for s in spectral], TAB_CGATS_BANDS[0], "D50", "2")
        lines.append("\t".join([str(index + 1), name, MUNSELL[index % len(MUNSELL)]]
                               + [reference._number(lab[q], 2) for q in ("L", "a", "b")] + spectral))
    lines.append("END_DATA")
    return newline.join(lines) + newline
