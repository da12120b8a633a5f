"""--grid 10: a file on a finer grid converts its 10 nm bands, bit for bit
as direct library calls, and leaves the other bands out of every part of the
output; without it the refusal names the option, and a coarser grid stays
refused."""
import unittest

from cli_harness import (ConverterTest, bits, library_convert, read_cgats, read_delimited, run,
                         wavelength)
from fixtures import Measurement

DELIMITERS = {"csv": ",", "tsv": "\t"}


def spectral_keywords(first, last, step, bands):
    return [f"SPECTRAL_BANDS\t{bands}", f"SPECTRAL_START_NM\t{first}",
            f'SPECTRAL_END_NM\t"{last}"', f"SPECTRAL_DELTA_NM\t{step}"]


def with_keywords(text, lines):
    """CGATS text with `lines` after its ORIGINATOR line."""
    return text.replace('ORIGINATOR\t"tests"\n', 'ORIGINATOR\t"tests"\n' + "".join(
        line + "\n" for line in lines), 1)


def spectral_first(measurement):
    """The same patches with the spectral fields first, so that the first
    cells of every row are dropped ones."""
    order = sorted(range(len(measurement.fields)),
                   key=lambda i: (wavelength(measurement.fields[i]) is None, i))
    measurement.fields = [measurement.fields[i] for i in order]
    measurement.rows = [[row[i] for i in order] for row in measurement.rows]
    return measurement


def on_grid(name):
    nm = wavelength(name)
    return nm is None or nm % 10 == 0


class FinerGrids(ConverterTest):
    CASES = [
        # name, kind, measurement, range option, conversion, text edit
        ("cgats 5 nm 380-780", "cgats", Measurement(380, 780, "SPECTRAL_NM{}".format, step=5),
         "widest", (1, 2, 0), None),
        ("cgats 1 nm 380-730 shuffled", "cgats",
         Measurement(380, 730, "SPECTRAL_NM_{}".format, step=1, shuffle_seed=4, rows=3),
         None, (0, 1, 1), None),
        ("cgats 5 nm 360-830, a field a line", "cgats",
         Measurement(360, 830, "nm{}".format, step=5), "360-750", (2, 0, 0), "one-per-line"),
        ("cgats 5 nm 380-730, spectral fields first", "cgats",
         spectral_first(Measurement(380, 730, "SPECTRAL_NM{}".format, step=5)), None, (1, 0, 0),
         None),
        ("csv 5 nm 360-830 shuffled", "csv",
         Measurement(360, 830, "{}nm".format, step=5, shuffle_seed=2), "widest", (1, 2, 1), None),
        ("csv 1 nm 380-730, spectral fields first", "csv",
         spectral_first(Measurement(380, 730, str, step=1, rows=3)), None, (2, 1, 0), None),
        ("tsv 2 nm 400-700", "tsv", Measurement(400, 700, "nm{}".format, step=2), None, (0, 2, 1),
         None),
        ("csv 5 nm 380-730, equal codes", "csv", Measurement(380, 730, str, step=5), None,
         (1, 1, 0), None),
    ]

    def source_text(self, kind, measurement, edit):
        if kind != "cgats":
            return measurement.delimited(DELIMITERS[kind])
        nm = measurement.bands
        text = with_keywords(measurement.cgats(), spectral_keywords(
            nm[0], nm[-1], nm[1] - nm[0], len(nm)))
        if edit == "one-per-line":
            text = text.replace("\t".join(measurement.fields), "\n".join(measurement.fields))
        return text

    def test_converts_the_10_nm_bands_and_drops_the_others(self):
        for name, kind, measurement, range_option, conversion, edit in self.CASES:
            with self.subTest(name):
                self.fresh_dir()
                text = self.source_text(kind, measurement, edit)
                path = self.write(f"in.{kind}", text)
                out = self.dir / f"out.{kind}"
                extra = ["--range", range_option] if range_option else []
                done = run("--from", conversion[0], "--to", conversion[1], "--condition",
                           conversion[2], "--grid", 10, *extra, path, "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                dropped = sum(not on_grid(f) for f in measurement.fields)
                self.assertIn(f"dropped {dropped} bands off the 10 nm grid", done.stderr.decode())
                self.check(kind, measurement, text, out.read_bytes().decode(), conversion,
                           range_option)

    def test_names_holding_another_delimiter_do_not_change_the_tables_delimiter(self):
        # Names with more semicolons than the header has commas: the file
        # reads as comma-separated, and so does its output, whose header has
        # lost the dropped bands' commas.
        measurement = Measurement(380, 730, str, step=1, rows=3)
        measurement.fields = [name + ";" * 400 if name == "NOTE" else name
                              for name in measurement.fields]
        text = measurement.delimited(",")
        self.assertGreater(text.split("\n")[0].count(";"), text.split("\n")[0].count(","))
        for name, source in (("patches", text), ("the header alone", text.split("\n")[0] + "\n")):
            with self.subTest(name):
                path = self.write("in.csv", source)
                out = self.dir / "out.csv"
                done = run("--from", 1, "--to", 2, "--grid", 10, path, "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                if source == text:
                    self.check("csv", measurement, text, out.read_bytes().decode(), (1, 2, 0), None)
                header = out.read_text().split("\n")[0]
                self.assertGreater(header.count(";"), header.count(","))
                self.assertIn(",730,", header)
                again = run("--from", 2, "--to", 2, out, "-o", self.dir / "again.csv")
                self.assertEqual(again.returncode, 0, again.stderr.decode())

    def check(self, kind, measurement, source_text, output_text, conversion, range_option):
        if kind == "cgats":
            before, after = read_cgats(source_text), read_cgats(output_text)
            self.assertNotIn("\n\n", output_text, "a line of dropped fields left blank")
        else:
            before = read_delimited(source_text, DELIMITERS[kind])
            after = read_delimited(output_text, DELIMITERS[kind])
            self.assertEqual(len(after.records), 1)
        kept = [i for i, f in enumerate(before.fields) if on_grid(f)]
        self.assertEqual(after.fields, [before.fields[i] for i in kept])
        self.assertTrue(after.records, "the conversion is not recorded")
        step = measurement.bands[1] - measurement.bands[0]
        for record in after.records:
            self.assertIn(f" grid={step} ", record)
        self.assertEqual(len(after.rows), len(before.rows))
        bands = sorted(wavelength(before.fields[i]) for i in kept
                       if wavelength(before.fields[i]) is not None)
        if kind == "cgats":
            stated = {f"SPECTRAL_BANDS\t{len(measurement.bands)}":
                      f"SPECTRAL_BANDS\t{len(bands)}",
                      f"SPECTRAL_DELTA_NM\t{measurement.bands[1] - measurement.bands[0]}":
                      "SPECTRAL_DELTA_NM\t10",
                      f"NUMBER_OF_FIELDS\t{len(before.fields)}":
                      f"NUMBER_OF_FIELDS\t{len(after.fields)}"}
            expected = [stated.get(line, line) for line in before.other_lines]
            self.assertEqual(after.other_lines, expected, "keywords stating the fields")

        first, last = (bands[0], bands[-1])
        if range_option == "widest" or range_option is None:
            widest = [r for r in ((400, 700), (380, 730), (360, 750))
                      if r[0] >= first and r[1] <= last]
            first, last = widest[-1] if range_option else (first, last)
        elif range_option:
            first, last = map(int, range_option.split("-"))
        converted = sorted((i for i in kept if wavelength(before.fields[i]) is not None
                            and first <= wavelength(before.fields[i]) <= last),
                           key=lambda i: wavelength(before.fields[i]))
        source, target, condition = conversion
        curves = [[float(row[i].strip('"')) for i in converted] for row in before.rows]
        library = library_convert(curves, source, target, condition)
        for r, (old, new) in enumerate(zip(before.rows, after.rows)):
            for column, i in enumerate(kept):
                if i not in converted or source == target:
                    self.assertEqual(new[column], old[i], f"row {r + 1}, {before.fields[i]}")
                    continue
                want = library[r][converted.index(i)]
                self.assertEqual(bits(float(new[column])), bits(want),
                                 f"row {r + 1}, {before.fields[i]}: {new[column]} != {want!r}")


class Refusals(ConverterTest):
    """Without --grid a finer grid is refused naming it; with it a coarser
    grid is refused still, and nothing is written."""

    CASES = [
        # name, kind, bands, grid given, words the refusal holds, words it must not
        ("5 nm CGATS", "cgats", list(range(380, 781, 5)), False,
         ["5 nm apart (380-780 nm)", "5 nm grid; --grid 10 converts its 10 nm bands and drops "
          "the others"], []),
        ("1 nm CSV", "csv", list(range(380, 731)), False,
         ["1 nm grid; --grid 10 converts its 10 nm bands"], []),
        ("10 nm with a few 5 nm bands", "csv", sorted(set(range(380, 731, 10)) | {385, 395}),
         False, ["2 of the spectral bands", "such as 385 nm", "--grid 10 converts"], []),
        ("20 nm with --grid 10", "cgats", list(range(380, 731, 20)), True,
         ["20 nm apart", "invents none"], []),
        ("20 nm without", "csv", list(range(380, 731, 20)), False, ["20 nm apart"], ["--grid"]),
        ("no band on the 10 nm grid", "csv", list(range(385, 736, 10)), True, ["none of the 36 spectral bands"], []),
    ]

    def test_refusals(self):
        for name, kind, bands, grid, words, absent in self.CASES:
            with self.subTest(name):
                self.fresh_dir()
                if kind == "cgats":
                    fields = ["SAMPLE_ID"] + [f"SPECTRAL_NM{nm}" for nm in bands]
                    text = ("CGATS.17\nBEGIN_DATA_FORMAT\n" + " ".join(fields) +
                            "\nEND_DATA_FORMAT\nBEGIN_DATA\nA " + " ".join("0.5" for _ in bands) +
                            "\nEND_DATA\n")
                else:
                    text = ",".join(["id"] + [str(nm) for nm in bands]) + "\nA," + ",".join(
                        "0.5" for _ in bands) + "\n"
                path = self.write(f"in.{kind}", text)
                out = self.dir / "out"
                done = run("--from", 1, "--to", 2, *(["--grid", 10] if grid else []), path,
                           "-o", out)
                self.assertEqual(done.returncode, 1, done.stderr.decode())
                message = done.stderr.decode()
                for word in words:
                    self.assertIn(word, message)
                for word in absent:
                    self.assertNotIn(word, message)
                self.assertFalse(out.exists(), "output written for a refused file")

    def test_grid_takes_10_alone(self):
        done = run("--from", 1, "--to", 2, "--grid", 5, "-")
        self.assertEqual(done.returncode, 2)
        self.assertIn("--grid takes 10", done.stderr.decode())


if __name__ == "__main__":
    unittest.main()
