#!/usr/bin/env python3
"""Independent colorimetry for the tests, and the measurement files they use.

Written apart from tools/generate_colour_tables.py and converter/colorimetry/: its
own reading of colord-data, its own daylight construction, its own weighting
tables (ASTM E2022 procedure, Lagrange coefficients written out), its own
CIELAB, and a second method: the 10 nm spectrum interpolated to 5 nm by the
Sprague formula (ends extrapolated by the nearest measured value) and summed
against the 5 nm colour-matching functions and illuminant.

    from reference_colorimetry import make_file, colour, patches
    text = make_file("cgats17", 36, "D65", "10", ["XYZ", "LAB"], decimals=2)

    reference_colorimetry.py write-fixtures DIR     the files the engine tests read
    reference_colorimetry.py spread                 the methods' differences, as the check sees them
"""

import functools
import itertools
import math
import pathlib
import random
import re
import sys
from decimal import ROUND_HALF_UP, Decimal

COLORD = pathlib.Path("/usr/share/colord")
FIRST, LAST = 360, 780  # the span of the weights and of the integration
RANGES = {31: 400, 36: 380, 40: 360}  # bands -> first nm


def read_sets(path):
    """{nm: value} per data set, wavelengths from the SPECTRAL_* keywords."""
    text = pathlib.Path(path).read_text()
    start = float(re.search(r"^SPECTRAL_START_NM\s+(\S+)", text, re.M).group(1))
    end = float(re.search(r"^SPECTRAL_END_NM\s+(\S+)", text, re.M).group(1))
    bands = int(re.search(r"^SPECTRAL_BANDS\s+(\S+)", text, re.M).group(1))
    body = text.split("BEGIN_DATA\n", 1)[1].split("END_DATA", 1)[0]
    step = (end - start) / (bands - 1)
    sets = []
    for line in body.strip().splitlines():
        values = [float(v) for v in line.split() if not v.startswith("TCS")]
        assert len(values) == bands, path
        sets.append({round(start + i * step, 6): v for i, v in enumerate(values)})
    return sets


_cache = {}


def cmf(observer):
    key = ("cmf", observer)
    if key not in _cache:
        name = {"2": "CIE1931-2deg-XYZ.cmf", "10": "CIE1964-10deg-XYZ.cmf"}[observer]
        x, y, z = read_sets(COLORD / "cmf" / name)
        _cache[key] = {nm: (x[nm], y[nm], z[nm]) for nm in range(FIRST, LAST + 1, 5)}
    return _cache[key]


def daylight_spd(cct):
    """CIE daylight at nominal `cct` (c2 change applied), M1/M2 to 3 decimals."""
    t = cct * 1.4388 / 1.438
    if t <= 7000:
        xd = 0.244063 + 0.09911e3 / t + 2.9678e6 / t**2 - 4.6070e9 / t**3
    else:
        xd = 0.237040 + 0.24748e3 / t + 1.9018e6 / t**2 - 2.0064e9 / t**3
    yd = -3.0 * xd * xd + 2.87 * xd - 0.275
    m = 0.0241 + 0.2562 * xd - 0.7341 * yd
    r3 = lambda v: float(Decimal(repr(v)).quantize(Decimal("0.001"), rounding=ROUND_HALF_UP))
    m1 = r3((-1.3515 - 1.7703 * xd + 5.9114 * yd) / m)
    m2 = r3((0.0300 - 31.4424 * xd + 30.0717 * yd) / m)
    s0, s1, s2 = read_sets(COLORD / "ref" / "CIE-1986-daylight-SPD.cmf")
    return {nm: (s0[nm] + m1 * s1[nm] + m2 * s2[nm]) / 100 for nm in s0}


# Daylights that colord-data has no file for: only their temperature gives them.
DAYLIGHT_ONLY = ("D75",)


def daylight_cct(name):
    """D50: 5000 K, D75: 7500 K; None for an illuminant that is no daylight."""
    return int(name[1:]) * 100 if re.fullmatch(r"D[0-9]{2}", name) else None


def illuminant_names():
    """Every illuminant this reference can give: colord-data's files and DAYLIGHT_ONLY."""
    files = {p.stem.removeprefix("CIE-") for p in (COLORD / "illuminant").glob("CIE-*.sp")}
    return sorted(files | set(DAYLIGHT_ONLY))


def illuminant(name):
    key = ("ill", name)
    if key not in _cache:
        cct = daylight_cct(name)
        path = COLORD / "illuminant" / f"CIE-{name}.sp"
        data = read_sets(path)[0] if path.exists() else {}
        spd = {}
        for nm in range(FIRST, LAST + 1, 5):
            if nm in data:
                spd[nm] = data[nm]
            elif cct:
                spd[nm] = daylight_spd(cct)[nm]
            else:  # C and F below 380 nm: the nearest tabulated value
                spd[nm] = data[min(data)]
        _cache[key] = spd
    return _cache[key]


# Lagrange coefficients for the midpoint of a 10 nm interval.
CUBIC_MID = (-1 / 16, 9 / 16, 9 / 16, -1 / 16)
QUAD_FIRST_MID = (3 / 8, 6 / 8, -1 / 8)
QUAD_LAST_MID = (-1 / 8, 6 / 8, 3 / 8)


@functools.lru_cache(maxsize=None)
def weights(illum, observer, first, count):
    """[(wx, wy, wz)] for bands first, first+10, ...: E2022 on 360-780 nm, ends folded."""
    grid = list(range(FIRST, LAST + 1, 10))
    full = {nm: [0.0, 0.0, 0.0] for nm in grid}
    s, c = illuminant(illum), cmf(observer)

    def add(nm, coefficient, fine):
        for k in range(3):
            full[nm][k] += coefficient * s[fine] * c[fine][k]

    for fine in range(FIRST, LAST + 1, 5):
        if fine % 10 == 0:
            add(fine, 1.0, fine)
        elif fine == FIRST + 5:
            for nm, co in zip(grid[0:3], QUAD_FIRST_MID):
                add(nm, co, fine)
        elif fine == LAST - 5:
            for nm, co in zip(grid[-3:], QUAD_LAST_MID):
                add(nm, co, fine)
        else:
            below = fine - 5
            for nm, co in zip((below - 10, below, below + 10, below + 20), CUBIC_MID):
                add(nm, co, fine)
    k = 100 / sum(s[nm] * c[nm][1] for nm in range(FIRST, LAST + 1, 5))
    last = first + 10 * (count - 1)
    out = {nm: [0.0, 0.0, 0.0] for nm in range(first, last + 1, 10)}
    for nm, w in full.items():
        target = min(max(nm, first), last)
        for j in range(3):
            out[target][j] += k * w[j]
    return [tuple(out[nm]) for nm in sorted(out)]


def sprague_5nm(values):
    """The 10 nm values and the Sprague midpoints between them."""
    r = list(values)
    head = [sum(a * b for a, b in zip(co, r[:6])) / 209 for co in
            ((884, -1960, 3033, -2648, 1080, -180), (508, -540, 488, -367, 144, -24))]
    tail = [sum(a * b for a, b in zip(co, r[::-1][:6])) / 209 for co in
            ((884, -1960, 3033, -2648, 1080, -180), (508, -540, 488, -367, 144, -24))]
    p = [head[0], head[1]] + r + [tail[1], tail[0]]
    out = []
    for i in range(len(r) - 1):
        a = p[i:i + 6]  # R[i-2] .. R[i+3] around the interval r[i], r[i+1]
        a1 = (2 * a[0] - 16 * a[1] + 16 * a[3] - 2 * a[4]) / 24
        a2 = (-a[0] + 16 * a[1] - 30 * a[2] + 16 * a[3] - a[4]) / 24
        a3 = (-9 * a[0] + 39 * a[1] - 70 * a[2] + 66 * a[3] - 33 * a[4] + 7 * a[5]) / 24
        a4 = (13 * a[0] - 64 * a[1] + 126 * a[2] - 124 * a[3] + 61 * a[4] - 12 * a[5]) / 24
        a5 = (-5 * a[0] + 25 * a[1] - 50 * a[2] + 50 * a[3] - 25 * a[4] + 5 * a[5]) / 24
        x = 0.5
        out += [r[i], a[2] + a1 * x + a2 * x**2 + a3 * x**3 + a4 * x**4 + a5 * x**5]
    return out + [r[-1]]


def linear_5nm(values):
    """The 10 nm values and the straight-line midpoints between them."""
    out = []
    for a, b in zip(values, values[1:]):
        out += [a, (a + b) / 2]
    return out + [values[-1]]


def xyz_by_integration(fractions, first, illum, observer, interpolate=None):
    """Second method: Sprague (or `interpolate`) to 5 nm, nearest-value ends,
    5 nm sums over 360-780 nm."""
    fine = (interpolate or sprague_5nm)(fractions)
    fine_first, fine_last = first, first + 5 * (len(fine) - 1)
    s, c = illuminant(illum), cmf(observer)
    total = [0.0, 0.0, 0.0]
    norm = 0.0
    for nm in range(FIRST, LAST + 1, 5):
        value = fine[(min(max(nm, fine_first), fine_last) - fine_first) // 5]
        norm += s[nm] * c[nm][1]
        for k in range(3):
            total[k] += s[nm] * c[nm][k] * value
    return tuple(100 * t / norm for t in total)


def stearns(values, alpha=0.083):
    """Stearns & Stearns bandpass correction; the end values stay."""
    inner = [-alpha * values[i - 1] + (1 + 2 * alpha) * values[i] - alpha * values[i + 1]
             for i in range(1, len(values) - 1)]
    return [values[0]] + inner + [values[-1]]


def xyz_by_weights(fractions, first, illum, observer):
    w = weights(illum, observer, first, len(fractions))
    return tuple(sum(wb[k] * f for wb, f in zip(w, fractions)) for k in range(3))


def white(first, count, illum, observer):
    w = weights(illum, observer, first, count)
    return tuple(sum(wb[k] for wb in w) for k in range(3))


def lab(xyz, wp):
    def f(t):
        return t ** (1 / 3) if t > (6 / 29) ** 3 else t / (3 * (6 / 29) ** 2) + 4 / 29
    fx, fy, fz = (f(v / n) for v, n in zip(xyz, wp))
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def colour(fractions, first, illum, observer, method="weights", xyz_scale=100):
    """{quantity: value} for X Y Z x y Yxy L a b C h (XYZ on `xyz_scale`).

    method: "weights" (E308-style tables, the method under test),
    "integration" (Sprague to 5 nm), "linear" (straight lines to 5 nm, a
    cruder sound method: 0.08 Delta E 2000 from the tables on average, 0.22 at
    most) or "bandpass" (the tables after a Stearns bandpass correction of the
    spectrum, alpha 0.083, as for an instrument with a 10 nm triangular
    bandpass: 0.11 on average, 0.30 at most)."""
    if method == "weights":
        xyz = xyz_by_weights(fractions, first, illum, observer)
    elif method == "bandpass":
        xyz = xyz_by_weights(stearns(fractions), first, illum, observer)
    else:
        xyz = xyz_by_integration(fractions, first, illum, observer,
                                 linear_5nm if method == "linear" else sprague_5nm)
    L, a, b = lab(xyz, white(first, len(fractions), illum, observer))
    total = sum(xyz)
    q = xyz_scale / 100
    return {"X": xyz[0] * q, "Y": xyz[1] * q, "Z": xyz[2] * q,
            "x": xyz[0] / total, "y": xyz[1] / total, "Yxy": xyz[1] * q,
            "L": L, "a": a, "b": b, "C": math.hypot(a, b), "h": math.degrees(math.atan2(b, a)) % 360}


def de2000(lab1, lab2):
    """CIEDE2000, for the spread figures."""
    L1, a1, b1 = lab1
    L2, a2, b2 = lab2
    cbar = (math.hypot(a1, b1) + math.hypot(a2, b2)) / 2
    g = 0.5 * (1 - math.sqrt(cbar**7 / (cbar**7 + 25**7)))
    a1p, a2p = a1 * (1 + g), a2 * (1 + g)
    c1p, c2p = math.hypot(a1p, b1), math.hypot(a2p, b2)
    h1p = math.degrees(math.atan2(b1, a1p)) % 360 if c1p else 0
    h2p = math.degrees(math.atan2(b2, a2p)) % 360 if c2p else 0
    dL, dC = L2 - L1, c2p - c1p
    dh = 0 if c1p * c2p == 0 else (h2p - h1p + 180) % 360 - 180
    dH = 2 * math.sqrt(c1p * c2p) * math.sin(math.radians(dh / 2))
    Lbar, Cbar = (L1 + L2) / 2, (c1p + c2p) / 2
    if c1p * c2p == 0:
        hbar = h1p + h2p
    elif abs(h1p - h2p) <= 180:
        hbar = (h1p + h2p) / 2
    else:
        hbar = (h1p + h2p + 360) / 2 if h1p + h2p < 360 else (h1p + h2p - 360) / 2
    t = (1 - 0.17 * math.cos(math.radians(hbar - 30)) + 0.24 * math.cos(math.radians(2 * hbar))
         + 0.32 * math.cos(math.radians(3 * hbar + 6)) - 0.20 * math.cos(math.radians(4 * hbar - 63)))
    sl = 1 + 0.015 * (Lbar - 50) ** 2 / math.sqrt(20 + (Lbar - 50) ** 2)
    sc, sh = 1 + 0.045 * Cbar, 1 + 0.015 * Cbar * t
    rt = (-2 * math.sqrt(Cbar**7 / (Cbar**7 + 25**7))
          * math.sin(math.radians(60 * math.exp(-(((hbar - 275) / 25) ** 2)))))
    return math.sqrt((dL / sl) ** 2 + (dC / sc) ** 2 + (dH / sh) ** 2 + rt * (dC / sc) * (dH / sh))


# --- The patches ------------------------------------------------------------

def _smooth_patches():
    """The CIE test colour samples 1-14 (colord-data), sampled at 10 nm."""
    sets = read_sets(COLORD / "ref" / "CIE-TCS.sp")
    return [(f"TCS{i + 1:02d}", (lambda s: (lambda nm: s[nm]))(sets[i])) for i in range(14)]


def _edge(centre, width, low, high):
    return lambda nm: low + (high - low) / (1 + math.exp(-(nm - centre) / width))


def _band(centre, half, width, low, high):
    return lambda nm: low + (high - low) * (1 / (1 + math.exp(-(nm - centre + half) / width))
                                            - 1 / (1 + math.exp(-(nm - centre - half) / width)))


SATURATED = [
    ("yellow", _edge(500, 6, 0.03, 0.88)), ("orange", _edge(570, 5, 0.03, 0.85)),
    ("red", _edge(600, 5, 0.02, 0.82)), ("deep-red", _edge(630, 4, 0.01, 0.75)),
    ("blue", _band(450, 30, 5, 0.02, 0.60)), ("green", _band(530, 35, 6, 0.03, 0.55)),
    ("cyan", lambda nm: 0.03 + 0.62 / (1 + math.exp((nm - 560) / 6))),
    ("magenta", lambda nm: 0.05 + 0.8 * (1 / (1 + math.exp((nm - 480) / 6)) + 1 / (1 + math.exp(-(nm - 600) / 6)))),
    ("violet", _band(410, 20, 4, 0.03, 0.45)),
    ("white", lambda nm: 0.88 + 0.02 * math.sin(nm / 60)),
    ("grey", lambda nm: 0.18 + 0.01 * (nm - 550) / 200), ("black", lambda nm: 0.012 + 0.002 * (nm - 550) / 200),
]


def patches(bands, variant=0):
    """[(name, fractions)] of 26 patches on the range of `bands`; variant 1 is
    each curve changed as a conversion would (a tilt and a gain)."""
    first = RANGES[bands]
    out = []
    for name, curve in _smooth_patches() + SATURATED:
        values = []
        for i in range(bands):
            nm = first + 10 * i
            v = curve(nm)
            if variant:
                v = min(1.2, max(0.0, v * (0.985 + 0.00012 * (nm - 550))))
            values.append(v)
        out.append((name, values))
    return out


# --- Files ------------------------------------------------------------------

GROUPS = {  # group -> [(quantity, CGATS name, CSV header)]
    "XYZ": [("X", "XYZ_X", "X"), ("Y", "XYZ_Y", "Y"), ("Z", "XYZ_Z", "Z")],
    "XYY": [("x", "XYY_X", "x"), ("y", "XYY_Y", "y"), ("Yxy", "XYY_CAPY", None)],
    "LAB": [("L", "LAB_L", "L*"), ("a", "LAB_A", "a*"), ("b", "LAB_B", "b*")],
    "LCH": [("C", "LAB_C", "C*"), ("h", "LAB_H", "h")],
}


def _number(value, decimals):
    text = f"{value:.{decimals}f}"
    return text[1:] if text.startswith("-") and float(text) == 0 else text


def make_file(kind, bands, illuminant="D50", observer="2", fields=("XYZ", "LAB"), decimals=2,
              spectral_scale=1, spectral_decimals=5, state_conditions=False, spectral_norm=False,
              method="weights", variant=0, xyz_scale=100, extra_fields=(), spectral_fields=None):
    """A measurement file as text.

    kind: "cgats17" (SPECTRAL_NMnnn fields), "cti3" (SPEC_nnn) or "csv"
    ("nnn" headers); spectral_fields, a format such as "SPEC_{nm}" or
    "{nm}nm", names the spectral fields otherwise.
    fields: groups of colorimetric fields (XYZ, XYY, LAB, LCH), computed by
    `method` (see colour()) for the illuminant and observer; `decimals` for
    every colorimetric value. state_conditions writes MEASUREMENT_SOURCE and
    spectral_norm writes SPECTRAL_NORM (CGATS only). extra_fields: (name,
    value text) pairs appended to every row."""
    first = RANGES[bands]
    wavelengths = [first + 10 * i for i in range(bands)]
    cgats = kind != "csv"
    if spectral_fields is None:
        spectral_fields = {"cgats17": "SPECTRAL_NM{nm}", "cti3": "SPEC_{nm}", "csv": "{nm}"}[kind]
    spectral_names = [spectral_fields.format(nm=nm) for nm in wavelengths]
    colour_fields = []
    for group in fields:
        for quantity, cgats_name, csv_name in GROUPS[group]:
            name = cgats_name if cgats else csv_name
            if name is not None:
                colour_fields.append((quantity, name))
    id_fields = ["SAMPLE_ID", "SAMPLE_NAME"] if cgats else ["patch"]
    names = id_fields + spectral_names + [n for _, n in colour_fields] + [n for n, _ in extra_fields]
    rows = []
    for index, (patch, exact) in enumerate(patches(bands, variant), start=1):
        # The colorimetry of the spectrum as written, rounding and all.
        fractions = [float(_number(v * spectral_scale, spectral_decimals)) / spectral_scale for v in exact]
        values = colour(fractions, first, illuminant, observer, method, xyz_scale)
        row = ([str(index), patch] if cgats else [patch])
        row += [_number(v * spectral_scale, spectral_decimals) for v in fractions]
        row += [_number(values[q], decimals) for q, _ in colour_fields]
        row += [v for _, v in extra_fields]
        rows.append(row)
    if not cgats:
        return "\n".join(",".join(r) for r in [names] + rows) + "\n"
    lines = ["CGATS.17" if kind == "cgats17" else "CTI3",
             'ORIGINATOR "reference_colorimetry.py"', 'DESCRIPTOR "test patches"']
    declared = []  # keywords of CTI3's own, declared before use as its writers do
    if kind == "cti3":
        declared += [("DEVICE_CLASS", '"OUTPUT"'), ("SPECTRAL_BANDS", f'"{bands}"'), ("SPECTRAL_START_NM", f'"{first}.000000"'),
                     ("SPECTRAL_END_NM", f'"{wavelengths[-1]}.000000"')]
    if spectral_norm:
        declared.append(("SPECTRAL_NORM", f'"{spectral_scale}.000000"'))
    for keyword, value in declared:
        lines += [f'KEYWORD "{keyword}"', f"{keyword} {value}"]
    if state_conditions:
        lines.append(f'MEASUREMENT_SOURCE "Illumination={illuminant} ObserverAngle={observer}"')
    lines += [f"NUMBER_OF_FIELDS {len(names)}", "BEGIN_DATA_FORMAT", " ".join(names), "END_DATA_FORMAT",
              f"NUMBER_OF_SETS {len(rows)}", "BEGIN_DATA"]
    lines += [" ".join(r if i != 1 else f'"{r}"' for i, r in enumerate(row)) for row in rows]
    lines.append("END_DATA")
    return "\n".join(lines) + "\n"


CONDITIONS = [("D50", "2"), ("D65", "10"), ("A", "2")]
KINDS = ["cgats17", "cti3", "csv"]


def write_fixtures(directory):
    """The files tests/colorimetry reads: name -> what it holds is in the name."""
    d = pathlib.Path(directory)
    d.mkdir(parents=True, exist_ok=True)
    for ill, obs in CONDITIONS:
        for bands in RANGES:
            for kind in KINDS:
                groups = ("XYZ", "XYY", "LAB", "LCH") if kind != "csv" else ("XYZ", "LAB", "LCH")
                ext = "csv" if kind == "csv" else "txt"
                for variant in (0, 1):
                    (d / f"{kind}_{ill}_{obs}_{bands}_v{variant}.{ext}").write_text(
                        make_file(kind, bands, ill, obs, groups, decimals=6, variant=variant, state_conditions=True))
                for method in ("integration", "linear", "bandpass"):
                    (d / f"{kind}_{ill}_{obs}_{bands}_{method}.{ext}").write_text(
                        make_file(kind, bands, ill, obs, groups, decimals=6, method=method, state_conditions=True))
    # Each sheet type with the other's spectral field names.
    for kind, style in (("cgats17", "SPEC_{nm}"), ("cti3", "SPECTRAL_NM{nm}")):
        (d / f"{kind}_{style.split('{')[0]}_D65_10_36.txt").write_text(
            make_file(kind, 36, "D65", "10", ("XYZ", "LAB"), decimals=6, state_conditions=True,
                      spectral_fields=style))
    # What the agreement check must tell apart.
    (d / "unstated_D65_10.txt").write_text(make_file("cgats17", 36, "D65", "10", ("XYZ", "LAB"), decimals=2))
    (d / "unstated_D50_2_percent.txt").write_text(
        make_file("cgats17", 36, fields=("LAB",), decimals=2, spectral_scale=100, spectral_decimals=3))
    (d / "integer_lab.txt").write_text(make_file("cgats17", 31, fields=("LAB",), decimals=0))
    (d / "cti3_percent_norm.txt").write_text(
        make_file("cti3", 36, fields=("XYZ",), decimals=6, spectral_scale=100, spectral_norm=True))
    (d / "integer_xyz.txt").write_text(make_file("cgats17", 40, fields=("XYZ",), decimals=0))
    (d / "unstated_D65_10_xyz.txt").write_text(make_file("cgats17", 31, "D65", "10", ("XYZ",), decimals=2))
    (d / "xyz_fraction_scale.csv").write_text(make_file("csv", 31, fields=("XYZ",), decimals=5, xyz_scale=1))
    # Every sound method's values rounded as files write them: their own rounding must be allowed for.
    for ill, obs in CONDITIONS:
        for bands in RANGES:
            for method in ("weights", "integration", "linear", "bandpass"):
                for decimals in (0, 2):
                    (d / f"rounded{decimals}_{ill}_{obs}_{bands}_{method}.txt").write_text(
                        make_file("cgats17", bands, ill, obs, ("XYZ", "LAB", "LCH"), decimals=decimals,
                                  method=method, state_conditions=True))
    (d / "unstated_D65_10_integer_lab.txt").write_text(
        make_file("cgats17", 36, "D65", "10", ("LAB",), decimals=0))
    # The white of every illuminant and observer on the whole 360-780 nm grid.
    (d / "whites.txt").write_text("".join(
        f"{ill} {obs} " + " ".join(f"{v:.9f}" for v in white(FIRST, (LAST - FIRST) // 10 + 1, ill, obs)) + "\n"
        for ill in illuminant_names() for obs in ("2", "10")))


def rounding_allowance(written, decimals):
    """What rounding CIELAB to `decimals` may account for at the written
    colour: the largest Delta E 2000 to the corners of the box of half a unit
    around it."""
    half = 0.5 * 10 ** -decimals
    return max(de2000(written, [v + k * half for v, k in zip(written, s)])
               for s in itertools.product((-1, 1), repeat=3))


def check_excess(lab_true, lab_spectrum, decimals):
    """The agreement check's figure for one patch: the Delta E 2000 between
    the file's CIELAB as written to `decimals` and its spectrum's, beyond
    what the rounding may account for."""
    written = [float(_number(v, decimals)) for v in lab_true]
    return max(0.0, de2000(written, lab_spectrum) - rounding_allowance(written, decimals))


def _lab(c):
    return c["L"], c["a"], c["b"]


PRECISIONS = (6, 2, 0)  # decimals of the file's CIELAB


def rounding_bound(count=20000, seed=1):
    """How far any point of the half-unit box around random colours, written
    as CIELAB, LCh or XYZ to 0, 1 and 2 decimals, lies from the written colour
    beyond its corners' largest Delta E 2000 (a bound holds when this stays
    at or below 0). Near-neutral and dark colours are drawn more often."""
    rng = random.Random(seed)
    wp = white(380, 36, "D50", "2")
    to_lab = {"Lab": lambda v: v,
              "LCh": lambda v: (v[0], v[1] * math.cos(math.radians(v[2])), v[1] * math.sin(math.radians(v[2]))),
              "XYZ": lambda v: lab(v, wp)}
    draw = {"Lab": lambda: (rng.uniform(0, 100), *([rng.uniform(-2, 2) for _ in "ab"] if rng.random() < 0.4
                                                  else [rng.uniform(-90, 90) for _ in "ab"])),
            "LCh": lambda: (rng.uniform(0, 100), rng.uniform(0, 3) if rng.random() < 0.4 else rng.uniform(0, 100),
                            rng.uniform(0, 360)),
            "XYZ": lambda: tuple(100 * rng.random() ** 3 for _ in "XYZ")}
    for space, convert in to_lab.items():
        for decimals in (0, 1, 2):
            half = 0.5 * 10 ** -decimals
            worst = -math.inf
            for _ in range(count):
                written = [round(v, decimals) for v in draw[space]()]
                centre = convert(written)
                corners = max(de2000(centre, convert([v + k * half for v, k in zip(written, s)]))
                              for s in itertools.product((-1, 1), repeat=3))
                for _ in range(3):
                    inside = convert([v + rng.uniform(-half, half) for v in written])
                    worst = max(worst, de2000(centre, inside) - corners)
            print(f"rounding of {space} to {decimals} decimals: inside the box at most {worst:+.5f} "
                  f"beyond its corners ({count} colours)")


def spread():
    """Weights versus the other sound methods, and the wrong conditions, in
    Delta E 2000: the plain difference and what the agreement check measures
    of it beyond the rounding of CIELAB written to 2 decimals and to integers."""
    for method in ("integration", "linear", "bandpass"):
        plain = {d: [] for d in PRECISIONS}
        for ill, obs in CONDITIONS:
            for bands, first in RANGES.items():
                des = {d: [] for d in PRECISIONS}
                for name, fr in patches(bands):
                    a, b = _lab(colour(fr, first, ill, obs)), _lab(colour(fr, first, ill, obs, method=method))
                    des[6].append((de2000(b, a), name))
                    for d in PRECISIONS[1:]:
                        des[d].append((check_excess(b, a, d), name))
                for d in PRECISIONS:
                    plain[d].append((sum(e for e, _ in des[d]) / len(des[d]), max(des[d])))
        for d in PRECISIONS:
            means = [m for m, _ in plain[d]]
            worst = max(w for _, w in plain[d])
            label = "difference" if d == 6 else f"check, CIELAB to {d} decimals"
            print(f"weights vs 5 nm {method}, {label}: mean {min(means):.3f}-{max(means):.3f} "
                  f"max {worst[0]:.3f} ({worst[1]})")
    for (ill, obs), (ill2, obs2) in [(("D65", "10"), ("D50", "2")), (("D50", "2"), ("D65", "2")),
                                      (("D50", "2"), ("D50", "10")), (("A", "2"), ("D50", "2"))]:
        for d in PRECISIONS:
            des = []
            for name, fr in patches(36):
                a, b = _lab(colour(fr, 380, ill, obs)), _lab(colour(fr, 380, ill2, obs2))
                des.append((de2000(a, b) if d == 6 else check_excess(a, b, d), name))
            label = "difference" if d == 6 else f"check, CIELAB to {d} decimals"
            print(f"{ill}/{obs} read as {ill2}/{obs2}, {label}: mean {sum(e for e, _ in des) / len(des):.3f} "
                  f"min {min(des)[0]:.3f} ({min(des)[1]}) max {max(des)[0]:.3f}")
    rounding_bound()
    flat = _lab(colour([0.005] * 36, 380, "D50", "2"))
    for stated in (5, 8, 10, 11):
        print(f"flat 0.5 % curve (L* {flat[0]:.2f}) stated as L* {stated}: check "
              f"{check_excess((stated, 0, 0), flat, 0):.3f}")

if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write-fixtures":
        write_fixtures(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] == "spread":
        spread()
    else:
        sys.exit(__doc__)
