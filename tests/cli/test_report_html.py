"""--report FILE.html: one self-contained page with the summary, the ΔE2000
histogram, the patches moved furthest with their colours, and the worst one's
plot; checked against the CSV report of the same run and against an sRGB
reference written here from the published matrices."""
import csv
import datetime
import hashlib
import os
import io
import math
import re
import unittest
import unittest.mock

from cli_harness import EXAMPLES, ConverterTest, run
from html_check import read_page

XHTML = "{http://www.w3.org/1999/xhtml}"
SVG = "{http://www.w3.org/2000/svg}"
WAVELENGTHS = list(range(380, 731, 10))

# Bradford cone response and the sRGB encoding matrix (IEC 61966-2-1), D65.
BRADFORD = [[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]]
XYZ_TO_LINEAR_SRGB = [[3.2406, -1.5372, -0.4986], [-0.9689, 1.8758, 0.0415], [0.0557, -0.2040, 1.0570]]
D65 = [0.95047, 1.0, 1.08883]


def times(matrix, vector):
    return [sum(m * v for m, v in zip(row, vector)) for row in matrix]


def inverse(m):
    cofactors = [[m[(r + 1) % 3][(c + 1) % 3] * m[(r + 2) % 3][(c + 2) % 3]
                  - m[(r + 1) % 3][(c + 2) % 3] * m[(r + 2) % 3][(c + 1) % 3] for c in range(3)] for r in range(3)]
    determinant = sum(m[0][c] * cofactors[0][c] for c in range(3))
    return [[cofactors[c][r] / determinant for c in range(3)] for r in range(3)]


BRADFORD_INVERSE = inverse(BRADFORD)


def reference_srgb(xyz, white):
    """XYZ relative to `white` (both Y of the white = 100) as sRGB: the
    linear values before clipping, and the 8-bit colour after it."""
    source = times(BRADFORD, [w / 100 for w in white])
    target = times(BRADFORD, D65)
    cones = times(BRADFORD, [v / 100 for v in xyz])
    adapted = times(BRADFORD_INVERSE, [c * t / s for c, t, s in zip(cones, target, source)])
    linear = times(XYZ_TO_LINEAR_SRGB, adapted)

    def encode(v):
        v = min(max(v, 0.0), 1.0)
        return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return linear, tuple(round(encode(v) * 255) for v in linear)


def summary_figures(summary_line):
    """The figures of a program summary line, as the page words them."""
    return summary_line.rsplit("): ", 1)[1]


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def patch_spectra(count):
    """Made-up reflectances from near grey to single narrow peaks, whose
    colours lie well outside sRGB."""
    spectra = []
    for k in range(count):
        centre = 420 + (k * 37) % 300
        width = 12 + (k * 13) % 90
        height = 0.1 + 0.8 * ((k * 7) % 10) / 10
        base = 0.02 + 0.03 * (k % 4)
        spectra.append([base + height * math.exp(-((nm - centre) / width) ** 2) for nm in WAVELENGTHS])
    return spectra


def csv_file(spectra, names=None):
    names = names or [f"P{k + 1}" for k in range(len(spectra))]
    lines = ["SAMPLE_ID," + ",".join(f"nm{nm}" for nm in WAVELENGTHS)]
    lines += [f"{name}," + ",".join(f"{v:.5f}" for v in values) for name, values in zip(names, spectra)]
    return "\n".join(lines) + "\n"


class HtmlReport(ConverterTest):
    def convert(self, source, *extra, report="report.html"):
        path = self.dir / report
        done = run("--from", 1, "--to", 2, source, "-o", self.dir / "out", "--report", path, *extra)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return path, done.stderr.decode()

    def csv_rows(self, source):
        path, _ = self.convert(source, report="report.csv")
        return list(csv.DictReader(io.StringIO(path.read_text())))

    def page(self, path):
        return read_page(self, path)

    def test_the_page_holds_the_summary_histogram_worst_patches_and_plot(self):
        source = self.write("in.csv", csv_file(patch_spectra(30)))
        path, stderr = self.convert(source)
        text, root = self.page(path)
        summary = stderr.strip().removeprefix("tarvik-convert: ")
        self.assertEqual(f"\u0394E2000 between the original and the converted spectra: {summary_figures(summary)}.",
                         root.find(f".//{XHTML}p[@class='summary']").text)
        self.assertNotRegex(text, r"https?://(?!www\.w3\.org/)")

        # The 20 worst, worst first, as the CSV of the same run has them.
        rows = self.csv_rows(source)
        worst = sorted(rows, key=lambda r: (-float(r["DE2000"]), int(r["data_row"])))[:20]
        table = root.find(f".//{XHTML}table[@class='worst']")
        shown = [[cell.text for cell in tr.findall(f"{XHTML}td")[1:5]] for tr in table.iter(f"{XHTML}tr")
                 if tr.find(f"{XHTML}td") is not None]
        self.assertEqual(len(shown), 20)
        self.assertEqual([float(s[3]) for s in shown], [float(r["DE2000"]) for r in worst])
        by_row = {r["data_row"]: r for r in rows}
        for patch, row, de76, de2000 in shown:
            self.assertEqual((by_row[row]["patch"], float(by_row[row]["DE76"]), float(by_row[row]["DE2000"])),
                             (patch, float(de76), float(de2000)))

        # The histogram: every patch in a bar, the summary's figures marked.
        histogram = root.find(f".//{SVG}svg[@class='histogram']")
        counts = [int(bar.get("data-count")) for bar in histogram.iter(f"{SVG}rect") if bar.get("data-count")]
        self.assertEqual(sum(counts), 30)
        figures = dict(zip(("mean", "p95", "max"),
                           re.search(r"mean (\S+), 95th percentile (\S+), max (\S+) over", summary).groups()))
        for kind, figure in figures.items():
            mark = histogram.find(f"{SVG}g[@class='mark {kind}']")
            self.assertEqual(f"{float(mark.get('data-value')):.2f}", figure, kind)
            self.assertTrue(mark.find(f"{SVG}text").text.endswith(figure), kind)
        above = sum(float(r["DE2000"]) > 1.0 for r in rows)
        self.assertEqual(histogram.get("data-above"), str(above))
        self.assertIn(f": {above} of 30 patches above", histogram.find(f"{SVG}g[@class='mark threshold']/{SVG}text").text)

        # The worst patch's plot, its swatches in the legend.
        plot = root.find(f".//{XHTML}figure[@class='plot']/{SVG}svg")
        self.assertIn(f"patch {worst[0]['patch']} (data row {worst[0]['data_row']})", plot.find(f"{SVG}title").text)
        self.assertEqual(len(plot.findall(f"{SVG}polyline")), 3)
        self.assertEqual(len(plot.findall(f".//{SVG}g[@class='swatches']/{SVG}g")), 2)

    def test_swatches_are_the_colours_in_srgb_clipped_and_marked_where_outside(self):
        source = self.write("in.csv", csv_file(patch_spectra(30)))
        _, root = self.page(self.convert(source)[0])
        white = [float(v) for v in root.find(f".//{XHTML}section").get("data-white").split()]
        self.assertAlmostEqual(white[1], 100, places=6)
        seen = {True: 0, False: 0}
        for tr in root.iter(f"{XHTML}tr"):
            if tr.get("data-xyz") is None:
                continue
            xyz = [float(v) for v in tr.get("data-xyz").split()]
            swatches = tr.findall(f".//{SVG}g")
            self.assertEqual([s.get("class").split()[1] for s in swatches], ["before", "after"])
            for swatch, colour in zip(swatches, (xyz[:3], xyz[3:])):
                linear, expected = reference_srgb(colour, white)
                got = hex_colour(swatch.get("data-colour"))
                self.assertTrue(all(abs(g - e) <= 1 for g, e in zip(got, expected)), (tr.get("data-row"), got, expected))
                margin = min(min(v, 1 - v) for v in linear)
                if abs(margin) > 0.01:  # clearly inside or outside
                    outside = margin < 0
                    self.assertEqual("clipped" in swatch.get("class"), outside, (tr.get("data-row"), linear))
                    seen[outside] += 1
        self.assertTrue(seen[True] and seen[False], "the fixture has colours inside and outside sRGB")

    def test_the_same_page_from_any_number_of_threads(self):
        source = self.write("in.csv", csv_file(patch_spectra(600)))
        pages = []
        for threads in (1, 4):
            path, _ = self.convert(source, "--threads", threads, report=f"report{threads}.html")
            pages.append(path.read_text())
        self.assertEqual(pages[0], pages[1])

    def test_the_extension_chooses_the_format(self):
        source = EXAMPLES / "measurements_380_730.cgats"
        # Any other name is refused: test_failures.WrongUse.
        for name, html_page in [("r.html", True), ("R.HTML", True), ("r.csv", False), ("R.Csv", False)]:
            with self.subTest(name):
                self.fresh_dir()
                path, _ = self.convert(source, report=name)
                text = path.read_text()
                self.assertEqual(text.startswith("<!DOCTYPE html>"), html_page)
                if not html_page:
                    self.assertTrue(text.startswith("patch,data_row,DE76,DE2000,TARVIK_REPORT "), text[:80])

    def test_names_from_the_file_are_escaped(self):
        names = ['<script>x</script>', 'a&b', '"q"', "\u00e9t\u00e9"]
        source = self.write("in.csv", csv_file(patch_spectra(4), names=[f'"{n.replace(chr(34), 2 * chr(34))}"'
                                                                         for n in names]))
        text, root = self.page(self.convert(source)[0])
        cells = {tr.findall(f"{XHTML}td")[1].text for tr in root.iter(f"{XHTML}tr") if tr.get("data-row")}
        self.assertEqual(cells, set(names))
        self.assertNotIn("<script>", text)

    def test_the_header_names_the_files_with_their_hashes_the_time_and_the_conditions(self):
        source = self.write("in.csv", csv_file(patch_spectra(12)))
        cases = [("SOURCE_DATE_EPOCH", "1700000000", "2023-11-14 22:13:20 UTC"),
                 ("SOURCE_DATE_EPOCH", "0", "1970-01-01 00:00:00 UTC"),
                 ("no SOURCE_DATE_EPOCH", None, None),
                 ("SOURCE_DATE_EPOCH not a number", "soon", None)]
        pages = []
        for name, epoch, shown in cases:
            with self.subTest(name):
                environment = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
                if epoch is not None:
                    environment["SOURCE_DATE_EPOCH"] = epoch
                before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
                with unittest.mock.patch.dict(os.environ, environment, clear=True):
                    path, _ = self.convert(source)
                after = datetime.datetime.now(datetime.timezone.utc)
                text, root = self.page(path)
                facts = root.find(f".//{XHTML}dl[@class='facts']")
                terms = [dt.text for dt in facts.findall(f"{XHTML}dt")]
                values = facts.findall(f"{XHTML}dd")
                by_term = dict(zip(terms, values))
                self.assertEqual(terms, ["input", "output", "written", "tool", "conversion", "colours under"])
                for term, file in (("input", source), ("output", self.dir / "out")):
                    self.assertEqual(by_term[term].find(f"{XHTML}span[@class='name']").text, str(file))
                    self.assertEqual(by_term[term].find(f"{XHTML}span[@class='hash']").text,
                                     hashlib.sha256(file.read_bytes()).hexdigest())
                written = by_term["written"].text
                if shown:
                    self.assertEqual(written, shown)
                    pages.append(text)
                else:
                    when = datetime.datetime.strptime(written, "%Y-%m-%d %H:%M:%S UTC").replace(
                        tzinfo=datetime.timezone.utc)
                    self.assertTrue(before <= when <= after, written)
                version = run("--version").stdout.decode().strip()
                self.assertEqual(by_term["tool"].text, version)
                self.assertEqual(by_term["conversion"].text, "from standard 1 to standard 2, condition 0")
                self.assertEqual(by_term["colours under"].text, "D50 and the 2\u00B0 observer")
                # The file's path once in the page's text, in the header.
                body = "".join(root.find(f"{XHTML}body").itertext())
                self.assertEqual(body.count(str(source)), 1)
        # A reproducible report: the same run at the same SOURCE_DATE_EPOCH, the same bytes.
        with unittest.mock.patch.dict(os.environ, {"SOURCE_DATE_EPOCH": "1700000000"}):
            path, _ = self.convert(source)
        self.assertEqual(path.read_text(), pages[0])

    def test_a_from_left_to_the_record_is_the_one_the_page_names(self):
        once = self.dir / "once.csv"
        done = run("--from", 1, "--to", 2, self.write("in.csv", csv_file(patch_spectra(6))), "-o", once)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        path = self.dir / "again.html"
        done = run("--to", 0, once, "-o", self.dir / "again.csv", "--report", path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        text, root = self.page(path)
        self.assertEqual(root.find(f".//{XHTML}dd[@class='conversion']").text,
                         "from standard 2 to standard 0, condition 0")
        # The worst patch's plot is titled by the same conversion.
        self.assertIn("): standard 2 to 0, condition 0", text)
        self.assertNotIn("): standard 0 to 0", text)

    def test_the_first_sentence_counts_the_patches_past_the_threshold_and_names_the_largest(self):
        for count in (1, 5, 40):
            with self.subTest(patches=count):
                source = self.write("in.csv", csv_file(patch_spectra(count)))
                rows = self.csv_rows(source)
                path, _ = self.convert(source)
                _, root = self.page(path)
                verdict = root.find(f".//{XHTML}p[@class='verdict']").text
                above = sum(float(r["DE2000"]) > 1.0 for r in rows)
                worst = sorted(rows, key=lambda r: (-float(r["DE2000"]), int(r["data_row"])))[0]
                said = "None" if above == 0 and count > 1 else str(above)
                patches = "patch" if count == 1 else "patches"
                self.assertEqual(verdict, f"{said} of the {count} {patches} moved by more than 1.00 \u0394E2000; "
                                          f"the largest move is {float(worst['DE2000']):.2f} \u0394E2000, "
                                          f"patch {worst['patch']} (data row {worst['data_row']}).")

    def test_a_small_table_is_drawn_a_dot_a_patch_and_a_large_one_as_bars(self):
        for count, dots in ((1, True), (6, True), (29, True), (30, False)):
            with self.subTest(patches=count):
                source = self.write("in.csv", csv_file(patch_spectra(count)))
                rows = self.csv_rows(source)
                _, root = self.page(self.convert(source)[0])
                histogram = root.find(f".//{SVG}svg[@class='histogram']")
                circles = histogram.findall(f"{SVG}g[@class='dots']/{SVG}circle")
                bars = [bar for bar in histogram.iter(f"{SVG}rect") if bar.get("data-count")]
                if dots:
                    self.assertEqual(bars, [])
                    drawn = sorted(float(c.get("data-value")) for c in circles)
                    wanted = sorted(float(r["DE2000"]) for r in rows)
                    self.assertEqual(len(drawn), count)
                    for d, w in zip(drawn, wanted):
                        self.assertAlmostEqual(d, w, delta=0.0011)
                    # Dots at one place stack rather than hide each other.
                    places = {(c.get("cx"), c.get("cy")) for c in circles}
                    self.assertEqual(len(places), count)
                else:
                    self.assertEqual(circles, [])
                    self.assertEqual(sum(int(b.get("data-count")) for b in bars), count)

    def test_each_table_of_a_file_has_its_own_section(self):
        # The check reads every table before the first is converted.
        text = (EXAMPLES / "measurements_380_730.cgats").read_text()
        body = text[text.index("NUMBER_OF_FIELDS"):].replace("\nA", "\nB")
        source = self.write("two.cgats", text + body)
        path, stderr = self.convert(source)
        _, root = self.page(path)
        sections = root.findall(f".//{XHTML}section")
        summaries = [summary_figures(line) for line in stderr.splitlines()]
        self.assertEqual([s.find(f"{XHTML}p[@class='summary']").text.rsplit(": ", 1)[1] for s in sections],
                         [f"{f}." for f in summaries])
        for section, letter in zip(sections, "AB"):
            names = {tr.findall(f"{XHTML}td")[1].text for tr in section.iter(f"{XHTML}tr") if tr.get("data-row")}
            self.assertEqual(names, {f"{letter}{n}" for n in range(1, 7)})

    def test_a_file_of_many_tables_shows_the_worst_tables_and_all_together_in_a_bounded_page(self):
        # 400 tables of 3 patches: every table's section would make some 4 MB.
        spectra = patch_spectra(1200)
        fields = "SAMPLE_ID " + " ".join(f"SPECTRAL_NM{nm}" for nm in WAVELENGTHS)
        parts = ["CGATS.17\n"]
        for t in range(400):
            parts.append(f"NUMBER_OF_FIELDS {len(WAVELENGTHS) + 1}\nBEGIN_DATA_FORMAT\n{fields}\nEND_DATA_FORMAT\n"
                         "NUMBER_OF_SETS 3\nBEGIN_DATA\n")
            for r in range(3):
                parts.append(f"T{t}_{r} " + " ".join(f"{v:.5f}" for v in spectra[3 * t + r]) + "\n")
            parts.append("END_DATA\n")
        source = self.write("many.cgats", "".join(parts))
        path, stderr = self.convert(source)
        self.assertLess(path.stat().st_size, 600_000)
        _, root = self.page(path)
        rows = self.csv_rows(source)
        self.assertEqual(len(rows), 1200)
        patch_table = {r["patch"]: int(r["patch"][1:].split("_")[0]) for r in rows}
        worst = sorted(rows, key=lambda r: (-float(r["DE2000"]), patch_table[r["patch"]], int(r["data_row"])))

        sections = root.findall(f".//{XHTML}section")
        everything, shown = sections[0], sections[1:]
        self.assertEqual(everything.get("class"), "all-tables")
        self.assertEqual(len(shown), 20)
        # All together: every patch in the histogram, the worst of any table.
        counts = [int(bar.get("data-count")) for bar in everything.iter(f"{SVG}rect") if bar.get("data-count")]
        self.assertEqual(sum(counts), 1200)
        listed = [tr.findall(f"{XHTML}td")[1].text for tr in everything.iter(f"{XHTML}tr") if tr.get("data-row")]
        self.assertEqual(listed, [r["patch"] for r in worst[:20]])
        self.assertIn(f"patch {worst[0]['patch']} ", everything.find(f".//{XHTML}figure[@class='plot']/{SVG}svg")
                      .find(f"{SVG}title").text)
        summary = everything.find(f"{XHTML}p[@class='summary']").text
        self.assertIn(f"max {float(worst[0]['DE2000']):.2f} over 1200 patches", summary)
        # The 20 tables whose worst patch is worst, in the file's order.
        table_worst = {}
        for r in rows:
            table_worst.setdefault(patch_table[r["patch"]], []).append(float(r["DE2000"]))
        expected = sorted(sorted(table_worst, key=lambda t: (-max(table_worst[t]), t))[:20])
        summaries = [summary_figures(line) + "." for line in stderr.splitlines()]
        self.assertEqual(len(summaries), 400)
        for section, table in zip(shown, expected):
            names = {tr.findall(f"{XHTML}td")[1].text for tr in section.iter(f"{XHTML}tr") if tr.get("data-row")}
            self.assertEqual(names, {f"T{table}_{r}" for r in range(3)})
            self.assertIn(section.find(f"{XHTML}p[@class='summary']").text.rsplit(": ", 1)[1], summaries)

    def test_the_warnings_head_the_page(self):
        path, stderr = self.convert(EXAMPLES / "measurements_380_780.cgats", "--range", "380-730")
        _, root = self.page(path)
        warning = next(line for line in stderr.splitlines() if "warning:" in line)
        self.assertEqual(root.find(f".//{XHTML}pre[@class='warnings']").text.strip(), warning)

    def test_equal_standards_measure_nothing_and_say_so(self):
        path = self.dir / "r.html"
        done = run("--from", 1, "--to", 1, EXAMPLES / "measurements_380_730.cgats", "-o", self.dir / "out",
                   "--report", path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        _, root = self.page(path)
        self.assertIsNone(root.find(f".//{XHTML}table"))
        self.assertIn("equal standards", "".join(root.itertext()))


if __name__ == "__main__":
    unittest.main()
