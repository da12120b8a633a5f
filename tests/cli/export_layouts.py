"""Small files in layouts that instrument and chart-reader exports take,
written for the tests (no third-party file). Each maker returns a Layout:
the bytes, how the test reads them back, and the options a user would give.
Spectra carry no colorimetry here, so every cell but a band's is kept."""
import math

B31 = list(range(400, 701, 10))
B36 = list(range(380, 731, 10))


class Layout:
    def __init__(self, name, data, kind, delimiter=None, options=(), comma=False, preamble=0,
                 units=False):
        self.name, self.data, self.kind, self.preamble, self.units = name, data, kind, preamble, units
        self.delimiter, self.options, self.comma = delimiter, tuple(options), comma


def level(patch, nm, percent=False):
    value = 0.05 + 0.8 * (0.5 + 0.5 * math.sin(nm / 40.0 + patch))
    return f"{value * 100:.2f}" if percent else f"{value:.4f}"


def encoded(text, newline="\n", before="", encoding="utf-8"):
    return (before + text.replace("\n", newline)).encode(encoding)


def cgats_keywords(newline="\n", before="", tables=1):
    """Instrument keywords, LGOROWLENGTH, SAMPLE_ID + SAMPLE_NAME, CMYK and
    36 bands; a MEASUREMENT_SOURCE value holding tabs."""
    names = ["SAMPLE_ID", "SAMPLE_NAME", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"] + [
        f"SPECTRAL_NM{nm}" for nm in B36]
    head = ["CGATS.17", 'ORIGINATOR\t"Lab bench 3"', 'CREATED\t"2026-12-01T10:00:00"',
            'INSTRUMENTATION\t"Spectro X"',
            'MEASUREMENT_SOURCE\t"Illumination=D50\tObserverAngle=2\tWhiteBase=Abs\tFilter=No"',
            'FILTER\t"none"', 'KEYWORD\t"SAMPLE_BACKING"', 'SAMPLE_BACKING\t"black"', "LGOROWLENGTH\t3"]
    table = [f"NUMBER_OF_FIELDS\t{len(names)}", "BEGIN_DATA_FORMAT", "\t".join(names),
             "END_DATA_FORMAT", "NUMBER_OF_SETS\t3", "BEGIN_DATA"]
    table += ["\t".join([str(p + 1), f'"Patch {p + 1}"', "100", "0", "50", "0"]
                        + [level(p, nm) for nm in B36]) for p in range(3)]
    table += ["END_DATA"]
    lines = head + table
    for _ in range(tables - 1):
        lines += ['DESCRIPTOR\t"second sheet"'] + table
    return encoded("\n".join(lines) + "\n", newline, before)


def cgats_blanks_and_quotes():
    """Runs of spaces, a format split over lines, single-quoted Latin-1 names."""
    names = ["SAMPLE_ID", "SAMPLE_NAME"] + [f"nm{nm}" for nm in B31]
    lines = ["CGATS.17", "ORIGINATOR   'M\u00fcller Druck'", f"NUMBER_OF_FIELDS  {len(names)}",
             "BEGIN_DATA_FORMAT", "  ".join(names[:12]), "   " + "  ".join(names[12:]),
             "END_DATA_FORMAT", "BEGIN_DATA"]
    lines += ["   ".join([str(p + 1), f"'Gr\u00fcn {p}'"] + [level(p, nm) for nm in B31])
              for p in range(2)]
    lines += ["END_DATA"]
    return encoded("\n".join(lines) + "\n", encoding="latin-1")


def cgats_long_line():
    names = ["SAMPLE_ID", "SAMPLE_NAME"] + [f"SPECTRAL_NM{nm}" for nm in B36]
    lines = ["CGATS.17", "BEGIN_DATA_FORMAT", " ".join(names), "END_DATA_FORMAT", "BEGIN_DATA"]
    lines += [" ".join([f"A{p}", '"' + "long name " * 3000 + '"'] + [level(p, nm) for nm in B36])
              for p in range(2)]
    return encoded("\n".join(lines + ["END_DATA"]) + "\n")


def cgats_fine_grid(step):
    bands = list(range(380, 731, step))
    names = ["SAMPLE_ID"] + [f"SPECTRAL_NM{nm}" for nm in bands]
    lines = ["CGATS.17", "BEGIN_DATA_FORMAT", "\t".join(names), "END_DATA_FORMAT", "BEGIN_DATA"]
    lines += ["\t".join([str(p + 1)] + [level(p, nm) for nm in bands]) for p in range(2)]
    return encoded("\n".join(lines + ["END_DATA"]) + "\n")


def cgats_transmittance():
    names = ["SAMPLE_ID"] + [f"SPECTRAL_NM{nm}" for nm in B36]
    lines = ["CGATS.17", 'DESCRIPTOR\t"Filter set, transmittance"', 'MEASUREMENT_MODE\t"transmittance"',
             "BEGIN_DATA_FORMAT", "\t".join(names), "END_DATA_FORMAT", "BEGIN_DATA"]
    lines += ["\t".join([str(p + 1)] + [level(p, nm) for nm in B36]) for p in range(2)]
    return encoded("\n".join(lines + ["END_DATA"]) + "\n")


def delimited(band_names, delimiter=",", after="", newline="\r\n", before="", percent=False,
              comma=False, quote_header=True, extra=(), preamble=()):
    """A patch a row: a quoted header, a name column holding the delimiter
    in quotes, `after` ending every line (trailing delimiters)."""
    q = (lambda s: f'"{s}"') if quote_header else (lambda s: s)
    lines = list(preamble) + [delimiter.join([q("Sample"), q("Name")] + [q(n) for n in band_names] + list(extra)) + after]
    for p in range(2):
        values = [level(p, nm, percent) for nm in B31]
        if comma:
            values = [v.replace(".", ",") for v in values]
        lines.append(delimiter.join([f"P{p + 1}", f'"Red{delimiter} dark {p}"'] + values
                                    + [""] * len(extra)) + after)
    return encoded("\n".join(lines) + "\n", newline, before)


PREAMBLE = ["Instrument,Spectro X", "Serial,SX-0042", "Date,2026-12-01 10:00", "", "Mode;reflectance"]


def wavelength_rows(step=10, delimiter="\t", unit_header="nm"):
    bands = list(range(380, 731, step))
    lines = [delimiter.join([unit_header, "P1", "P2"])]
    lines += [delimiter.join([str(nm), level(0, nm), level(1, nm)]) for nm in bands]
    return encoded("\n".join(lines) + "\n")


def cgats_plain(rows, head=(), names=None):
    names = names or ["SAMPLE_ID", "SAMPLE_NAME"] + [f"SPECTRAL_NM{nm}" for nm in B36]
    lines = ["CGATS.17", *head, "BEGIN_DATA_FORMAT", "\t".join(names), "END_DATA_FORMAT", "BEGIN_DATA"]
    return "\n".join(lines + rows + ["END_DATA"]) + "\n"


def cgats_hash_in_quotes():
    rows = ["\t".join([str(p + 1), f'"Patch #{p + 1}"'] + [level(p, nm) for nm in B36]) for p in range(2)]
    return encoded(cgats_plain(rows, ['DESCRIPTOR\t"Chart #3 of 4"']))


def cgats_indented_lowercase():
    """Rows indented and padded with blanks; section keywords in lower case."""
    rows = ["   " + "  ".join([str(p + 1), f'"P{p}"'] + [level(p, nm) for nm in B36]) + "   "
            for p in range(2)]
    text = cgats_plain(rows).replace("BEGIN_DATA", "begin_data").replace("END_DATA", "end_data")
    return encoded(text)


def wavelength_rows_with(header, first, delimiter=",", comma=False, percent=False, before=""):
    """A wavelength a row: `first(nm)` is the wavelength cell's text."""
    def value(p, nm):
        text = level(p, nm, percent)
        return text.replace(".", ",") if comma else text
    lines = [delimiter.join(header)]
    lines += [delimiter.join([first(nm), value(0, nm), value(1, nm)]) for nm in B36]
    return encoded(before + "\n".join(lines) + "\n")


def with_units_row(units, delimiter=","):
    """A patch a row with a row of units (or words) under the header."""
    lines = delimited([f"{nm}nm" for nm in B31], delimiter, newline="\n").decode().splitlines()
    lines.insert(1, delimiter.join(["", ""] + units))
    return encoded("\n".join(lines) + "\n")


def long_table(header, row, delimiter=",", step=10, by_wavelength=False, newline="\n", before=""):
    """One row a patch and wavelength: `row(patch, nm, value)` gives its cells."""
    bands = list(range(380, 731, step))
    pairs = [(p, nm) for nm in bands for p in range(2)] if by_wavelength else [
        (p, nm) for p in range(2) for nm in bands]
    lines = [delimiter.join(header)] + [delimiter.join(row(p, nm, level(p, nm))) for p, nm in pairs]
    return encoded(before + "\n".join(lines) + "\n", newline)


def layouts():
    ten = ("--grid", "10")
    return [
        Layout("instrument keywords.cgats", cgats_keywords(), "cgats"),
        Layout("two tables.cgats", cgats_keywords(tables=2), "cgats"),
        Layout("crlf.cgats", cgats_keywords("\r\n"), "cgats"),
        Layout("bom.cgats", cgats_keywords(before="\ufeff"), "cgats"),
        Layout("blanks and quotes.cgats", cgats_blanks_and_quotes(), "cgats"),
        Layout("long line.cgats", cgats_long_line(), "cgats"),
        Layout("5 nm.cgats", cgats_fine_grid(5), "cgats", options=ten),
        Layout("2 nm.cgats", cgats_fine_grid(2), "cgats", options=ten),
        Layout("transmittance.cgats", cgats_transmittance(), "cgats"),
        Layout("spaced nm.csv", delimited([f"{nm} nm" for nm in B31]), "delimited", ","),
        Layout("R prefix.csv", delimited([f"R{nm}" for nm in B31]), "delimited", ","),
        Layout("point zero.csv", delimited([f"{nm}.0" for nm in B31]), "delimited", ","),
        Layout("lambda.csv", delimited([f"\u03bb{nm}" for nm in B31]), "delimited", ","),
        Layout("trailing comma.csv", delimited([f"{nm}nm" for nm in B31], after=","), "delimited", ","),
        Layout("empty columns.csv", delimited([f"nm{nm}" for nm in B31], after=",,"), "delimited", ","),
        Layout("trailing tab.tsv", delimited([f"{nm}" for nm in B31], "\t", after="\t",
                                             quote_header=False), "delimited", "\t"),
        Layout("percent.csv", delimited([f"{nm}nm" for nm in B31], percent=True, newline="\n"),
               "delimited", ","),
        Layout("semicolons bom.csv", delimited([f"{nm}nm" for nm in B31], ";", before="\ufeff",
                                               comma=True), "delimited", ";", comma=True),
        Layout("notes column.csv", delimited([f"{nm}nm" for nm in B31], extra=("Notes",)),
               "delimited", ","),
        Layout("instrument preamble.csv", delimited([f"{nm} nm" for nm in B31], preamble=PREAMBLE),
               "delimited", ",", preamble=len(PREAMBLE)),
        Layout("preamble and comments.tsv",
               delimited([f"{nm}" for nm in B31], "\t", newline="\n", quote_header=False,
                         preamble=["# exported", "Instrument\tSpectro X", "Operator\t\"Kim, J.\""]),
               "delimited", "\t", preamble=3),
        Layout("hash in quotes.cgats", cgats_hash_in_quotes(), "cgats"),
        Layout("indented lower case.cgats", cgats_indented_lowercase(), "cgats"),
        Layout("padded header.csv", delimited([f"  {nm} nm " for nm in B31], quote_header=False),
               "delimited", ","),
        Layout("quoted decimal commas.csv",
               encoded("\n".join([";".join(['"id"'] + [f'"{nm}"' for nm in B31])]
                                 + [";".join([f'"P{p}"'] + ['"' + level(p, nm).replace(".", ",") + '"'
                                                            for nm in B31]) for p in range(2)]) + "\n"),
               "delimited", ";", comma=True),
        Layout("blank lines at the end.tsv",
               delimited([f"{nm}nm" for nm in B31], "\t", after="", quote_header=False) + b"\r\n\r\n",
               "delimited", "\t"),
        Layout("blank after comma.csv",
               encoded("\n".join([", ".join(["id"] + [f"{nm}nm" for nm in B31])]
                                 + [", ".join([f"P{p}"] + [level(p, nm) for nm in B31]) for p in range(2)])
                       + "\n"), "delimited", ","),
        Layout("exponents.csv",
               encoded("\n".join([",".join(["id"] + [f"{nm}nm" for nm in B31])]
                                 + [",".join([f"P{p}"] + [f"{float(level(p, nm)):.6E}" for nm in B31])
                                    for p in range(2)]) + "\n"), "delimited", ","),
        Layout("wavelength rows, semicolons.csv",
               wavelength_rows_with(["Wavelength [nm]", "Sample 1", "Sample 2"], str, ";", comma=True,
                                    percent=True), "wavelengths", ";", comma=True),
        Layout("wavelength rows, comments.tsv",
               wavelength_rows_with(["nm", "Filter A", "Filter B"], str, "\t",
                                    before="# Spectro X export\n# mode: transmittance\n"),
               "wavelengths", "\t", preamble=2),
        Layout("wavelength rows, 380 nm.csv", wavelength_rows_with(["wavelength", "P1", "P2"],
                                                                  lambda nm: f"{nm} nm"), "wavelengths", ","),
        Layout("wavelength rows, 380.0.csv", wavelength_rows_with(["lambda", "P1", "P2"],
                                                                 lambda nm: f"{nm}.0"), "wavelengths", ","),
        Layout("pandas to_csv.csv",
               encoded(",".join([""] + [str(nm) for nm in B36]) + "\n"
                       + "".join(",".join([str(p)] + [level(p, nm) for nm in B36]) + "\n"
                                 for p in range(2))), "delimited", ","),
        Layout("pandas transposed.csv", wavelength_rows_with(["", "0", "1"], lambda nm: f"{nm}.0"),
               "wavelengths", ","),
        Layout("units row.csv", with_units_row(["%"] * len(B31)), "delimited", ",", units=True),
        Layout("units row, some blank.tsv", with_units_row(["", " nm"] * 15 + ["fraction"], "\t"),
               "delimited", "\t", units=True),
        Layout("preamble and units row.csv",
               encoded("\n".join(PREAMBLE) + "\n" + with_units_row(["%"] * len(B31)).decode()),
               "delimited", ",", preamble=len(PREAMBLE), units=True),
        Layout("long.csv", long_table(["id", "wavelength", "value"], lambda p, nm, v: [f"P{p}", str(nm), v]),
               "long", ","),
        Layout("long, R.csv", long_table(['""', '"sample"', '"wavelength"', '"reflectance"'],
                                         lambda p, nm, v: [f'"{p * 36 + (nm - 380) // 10 + 1}"', f'"P{p}"',
                                                           str(nm), v]), "long", ","),
        Layout("long, semicolons.csv", long_table(["Sample", "Wavelength", "Value", "Note"],
                                                  lambda p, nm, v: [f"P{p}", str(nm), v.replace(".", ","), "x"],
                                                  ";"), "long", ";", comma=True),
        Layout("long, 380 nm, comment.csv",
               long_table(["id", "wavelength", "value"], lambda p, nm, v: [f"P{p}", f"{nm} nm", v],
                          before="# export\n"), "long", ",", preamble=1),
        Layout("long, by wavelength.tsv",
               long_table(["patch", "nm", "reflectance"], lambda p, nm, v: [f"P{p}", str(nm), v], "\t",
                          by_wavelength=True, newline="\r\n"), "long", "\t"),
        Layout("long, 5 nm.csv", long_table(["id", "wavelength", "value"],
                                            lambda p, nm, v: [f"P{p}", str(nm), v], step=5),
               "long", ",", options=ten),
        Layout("wavelength rows.tsv", wavelength_rows(), "wavelengths", "\t"),
        Layout("wavelength rows 5 nm.tsv", wavelength_rows(5), "wavelengths", "\t", options=ten),
        Layout("wavelength rows 2 nm.csv", wavelength_rows(2, ","), "wavelengths", ",", options=ten),
    ]


def cgats_start_keywords():
    """Bands named by SPECTRAL_START_NM-like keywords, not per field."""
    names = ["SAMPLE_ID"] + [f"SPECTRAL_{i}" for i in range(36)]
    lines = ["CGATS.17", "SPECTRAL_BANDS\t36", "SPECTRAL_START_NM\t380", "SPECTRAL_END_NM\t730",
             "BEGIN_DATA_FORMAT", " ".join(names), "END_DATA_FORMAT", "BEGIN_DATA"]
    lines += [" ".join([str(p + 1)] + [level(p, nm) for nm in B36]) for p in range(2)]
    return encoded("\n".join(lines + ["END_DATA"]) + "\n")


def refused():
    """(name, bytes, options, words the refusal holds): files the converter
    takes in no form, each refused for what it has."""
    wavelength_units = "Wavelength,Unit,P1\n" + "".join(f"{nm},nm,{level(0, nm)}\n" for nm in B36)
    return [
        ("ctrl-z.cgats", cgats_keywords("\r\n") + b"\x1a", (),
         ["binary file", "byte 26 at offset", "Ctrl-Z"]),
        ("nul padding.cgats", cgats_keywords() + b"\0" * 16, (), ["binary file", "byte 0 at offset"]),
        ("a row of words with a number under the header.csv",
         with_units_row(["per cent"] * 30 + ["1 %"]), (),
         [":2:", "field '400nm'", "'per cent' is not a number"]),
        ("wavelength units.csv", wavelength_units.encode(), (),
         [":2:", "column 2 (patch Unit)", "'nm' is not a number"]),
        ("start keywords.cgats", cgats_start_keywords(), (),
         ["no spectral fields", "no field name carries a wavelength", "SPECTRAL_NM380"]),
        ("5 nm without --grid.cgats", cgats_fine_grid(5), (), ["5 nm", "--grid 10"]),
        ("cr line endings.csv", delimited([f"{nm}nm" for nm in B31], newline="\r"), (),
         [":1:", "a carriage return alone at byte 264", "LF or CR LF"]),
        ("utf-16.csv", delimited([f"{nm}nm" for nm in B31]).decode().encode("utf-16"), (),
         ["UTF-16 text", "save it as UTF-8"]),
        # R's write.csv names a column "380" X380; X names no band (tests name
        # fields so that they carry none).
        ("R write.csv.csv", encoded(",".join(['""'] + [f'"X{nm}"' for nm in B36]) + "\n"
                                    + ",".join(['"1"'] + [level(0, nm) for nm in B36]) + "\n"), (),
         ["no spectral fields", "no field name carries a wavelength"]),
        ("long without a header.csv",
         long_table(["P9", "370", "0.5000"], lambda p, nm, v: [f"P{p}", str(nm), v]), (),
         [":1:", "no header row", "the value 0.5000"]),
        ("preamble above a header of no bands.csv",
         encoded("Instrument,Spectro X\n\nSample,Colour,Density\nP1,red,1.2\n"), (),
         ["no spectral fields"]),
    ]
