// Measurement files of many made-up patches, for the tests of the pictures:
// reflectances from near grey to single narrow peaks (colours well outside
// sRGB), on 380-730 nm, as CSV or CGATS text.
export const WAVELENGTHS = Array.from({ length: 36 }, (_, i) => 380 + 10 * i);

export function patchSpectrum(k) {
  const centre = 420 + ((k * 37) % 300);
  const width = 12 + ((k * 13) % 90);
  const height = 0.1 + (0.8 * ((k * 7) % 10)) / 10;
  const base = 0.02 + 0.03 * (k % 4);
  return WAVELENGTHS.map((nm) => base + height * Math.exp(-(((nm - centre) / width) ** 2)));
}

export function patchCsv(count, name = (k) => `P${k + 1}`) {
  const lines = [`SAMPLE_ID,${WAVELENGTHS.map((nm) => `nm${nm}`).join(",")}`];
  for (let k = 0; k < count; ++k) lines.push(`${name(k)},${patchSpectrum(k).map((v) => v.toFixed(5)).join(",")}`);
  return `${lines.join("\n")}\n`;
}

export function patchCgats(count) {
  const fields = ["SAMPLE_ID", ...WAVELENGTHS.map((nm) => `SPECTRAL_NM${nm}`)];
  const lines = ["CGATS.17", 'MEASUREMENT_SOURCE\t"Illumination=D50 ObserverAngle=2"',
    `NUMBER_OF_FIELDS\t${fields.length}`, "BEGIN_DATA_FORMAT", fields.join("\t"), "END_DATA_FORMAT",
    `NUMBER_OF_SETS\t${count}`, "BEGIN_DATA"];
  for (let k = 0; k < count; ++k) lines.push(`P${k + 1}\t${patchSpectrum(k).map((v) => v.toFixed(4)).join("\t")}`);
  lines.push("END_DATA");
  return `${lines.join("\n")}\n`;
}

// Bradford and the sRGB matrix (IEC 61966-2-1) as published, D65: the
// reference the converter's swatches are checked against.
const BRADFORD = [[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]];
const XYZ_TO_LINEAR_SRGB = [[3.2406, -1.5372, -0.4986], [-0.9689, 1.8758, 0.0415], [0.0557, -0.204, 1.057]];
const D65 = [0.95047, 1, 1.08883];

const times = (m, v) => m.map((row) => row[0] * v[0] + row[1] * v[1] + row[2] * v[2]);

function inverse(m) {
  const c = (r, k) => m[(r + 1) % 3][(k + 1) % 3] * m[(r + 2) % 3][(k + 2) % 3]
    - m[(r + 1) % 3][(k + 2) % 3] * m[(r + 2) % 3][(k + 1) % 3];
  const det = m[0][0] * c(0, 0) + m[0][1] * c(0, 1) + m[0][2] * c(0, 2);
  return [0, 1, 2].map((r) => [0, 1, 2].map((k) => c(k, r) / det));
}
const BRADFORD_INVERSE = inverse(BRADFORD);

// XYZ relative to `white` (Y of the white = 100): the linear sRGB values
// before clipping, and the 8-bit colour after it.
export function referenceSrgb(xyz, white) {
  const source = times(BRADFORD, white.map((w) => w / 100));
  const target = times(BRADFORD, D65);
  const cones = times(BRADFORD, Array.from(xyz, (v) => v / 100));
  const adapted = times(BRADFORD_INVERSE, cones.map((c, i) => (c * target[i]) / source[i]));
  const linear = times(XYZ_TO_LINEAR_SRGB, adapted);
  const encode = (v) => {
    const x = Math.min(Math.max(v, 0), 1);
    return x <= 0.0031308 ? 12.92 * x : 1.055 * x ** (1 / 2.4) - 0.055;
  };
  return { linear, rgb: linear.map((v) => Math.round(encode(v) * 255)) };
}

export const hexBytes = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
