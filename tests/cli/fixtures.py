"""Measurement files the tests make: every format, range, naming and order."""
import math
import random

from cli_harness import RANGES


def band_list(first, last, step=10):
    return list(range(first, last + 1, step))


def sample_text(row, band, index, scale):
    """Curve values written the ways instruments and spreadsheets write them."""
    value = (0.04 + 0.9 * (0.5 + 0.5 * math.sin(band / 47.0 + row * 1.3))) * scale
    style = (row + index) % 5
    if style == 0:
        return repr(value)                 # all 17 digits
    if style == 1:
        return f"{value:.6e}"              # exponent form
    if style == 2:
        return f"{value:.4f}"
    if style == 3:
        return f"{value:.10g}"
    return f"{value:.2f}"


class Measurement:
    """Patches with spectral fields named by `namer`, in `order` of fields."""

    def __init__(self, first, last, namer, shuffle_seed=None, scale=1.0, rows=5, step=10):
        self.bands = band_list(first, last, step)
        self.spectral = [namer(nm) for nm in self.bands]
        self.fields = ["SAMPLE_ID", "SAMPLE_NAME"] + self.spectral + ["INK_WEIGHT", "NOTE"]
        if shuffle_seed is not None:
            random.Random(shuffle_seed).shuffle(self.fields)
        self.rows = []
        for r in range(rows):
            values = {"SAMPLE_ID": f"P{r + 1}", "SAMPLE_NAME": f"patch {r + 1}",
                      "INK_WEIGHT": "12.3456789012345678", "NOTE": "1e-3"}
            for i, (nm, name) in enumerate(zip(self.bands, self.spectral)):
                values[name] = sample_text(r, nm, i, scale)
            self.rows.append([values[f] for f in self.fields])

    def cgats(self, newline="\n"):
        lines = ["CGATS.17", "# made by the tests", 'ORIGINATOR\t"tests"',
                 'KEYWORD\t"CUSTOM_NOTE"', 'CUSTOM_NOTE\t"kept as it was"',
                 f"NUMBER_OF_FIELDS\t{len(self.fields)}", "BEGIN_DATA_FORMAT",
                 "\t".join(self.fields), "END_DATA_FORMAT",
                 f"NUMBER_OF_SETS\t{len(self.rows)}", "BEGIN_DATA"]
        for index, row in enumerate(self.rows):
            if index == 2:
                lines.append("# a comment between rows")
            lines.append("\t".join(f'"{v}"' if " " in v else v for v in row))
        lines.append("END_DATA")
        return newline.join(lines) + newline

    def delimited(self, delimiter=",", newline="\n"):
        def field(text):
            return f'"{text}"' if " " in text or delimiter in text else text
        lines = [delimiter.join(self.fields)]
        lines += [delimiter.join(field(v) for v in row) for row in self.rows]
        return newline.join(lines) + newline


class WavelengthRows:
    """A wavelength a row: the first column the bands, a column per patch."""

    def __init__(self, first, last, patches=("1", "2", "3"), step=10, head="wavelength"):
        self.bands = band_list(first, last, step)
        self.head = head
        self.patches = list(patches)
        self.values = [[sample_text(p, nm, i, 1.0) for p in range(len(self.patches))]
                       for i, nm in enumerate(self.bands)]

    def text(self, delimiter=",", newline="\n", final_newline=True):
        def field(text):
            quoted = text.replace('"', '""')
            return f'"{quoted}"' if " " in text or delimiter in text or '"' in text else text
        lines = [delimiter.join(field(c) for c in [self.head] + self.patches)]
        lines += [delimiter.join([str(nm)] + row) for nm, row in zip(self.bands, self.values)]
        return newline.join(lines) + (newline if final_newline else "")

    def curves(self, bands=None):
        """Each patch's values at `bands` (all by default), as numbers."""
        rows = [i for i, nm in enumerate(self.bands) if bands is None or nm in bands]
        return [[float(self.values[i][p]) for i in rows] for p in range(len(self.patches))]
