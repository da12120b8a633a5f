"""tarvik-compare --report FILE.html: a page an XML parser reads, whose facts,
first sentence and pictures say what the CSV report says, made again byte for
byte under SOURCE_DATE_EPOCH, and never written under a refused name."""
import csv
import hashlib
import io
import os
import subprocess
import unittest
import unittest.mock

from cli_harness import TOOL
from html_check import read_page
from test_compare import CompareTest, cgats, compare, example_rows

XHTML = "{http://www.w3.org/1999/xhtml}"
SVG = "{http://www.w3.org/2000/svg}"


def noisy_rows(count, seed=3):
    """`count` patches, each an example curve with a small tilt of its own."""
    rows = example_rows()
    out = []
    for i in range(count):
        name, curve = rows[i % len(rows)]
        tilt = ((i * 7919 + seed) % 13 - 6) * 0.004
        out.append((f"P{i + 1}", [max(0.0, v * (1 + tilt * k / len(curve))) for k, v in enumerate(curve)]))
    return out


class CompareHtmlReport(CompareTest):
    def page(self, *arguments, name="report.html", status=None):
        path = self.directory / name
        done = compare(*arguments, "--report", path)
        if status is not None:
            self.assertEqual(done.returncode, status, done.stderr.decode())
        self.assertIn(done.returncode, (0, 1), done.stderr.decode())
        return read_page(self, path)

    def csv(self, *arguments):
        rows, _ = self.report(*arguments, status=None)
        return rows

    def facts(self, root):
        facts = root.find(f".//{XHTML}dl[@class='facts']")
        return dict(zip([dt.text for dt in facts.findall(f"{XHTML}dt")], facts.findall(f"{XHTML}dd")))

    def test_a_file_against_itself_says_nothing_differs(self):
        a = self.write("a.cgats", cgats(example_rows()))
        with unittest.mock.patch.dict(os.environ, {"SOURCE_DATE_EPOCH": "1700000000"}):
            _, root = self.page(a, a, status=0)
        facts = self.facts(root)
        self.assertEqual(list(facts), ["A", "B", "written", "tool", "conversion", "colours under", "tolerance"])
        digest = hashlib.sha256(a.read_bytes()).hexdigest()
        for term in ("A", "B"):
            self.assertEqual(facts[term].find(f"{XHTML}span[@class='name']").text, str(a))
            self.assertEqual(facts[term].find(f"{XHTML}span[@class='hash']").text, digest)
        self.assertEqual(facts["written"].text, "2023-11-14 22:13:20 UTC")
        version = subprocess.run([TOOL, "--version"], capture_output=True).stdout.decode().split()[-1]
        self.assertEqual(facts["tool"].text, f"tarvik-compare {version}")
        self.assertEqual(facts["conversion"].text, "none: both files as they stand")
        self.assertEqual(facts["colours under"].text,
                         "D50 and the 2\u00B0 observer, on the bands both share (380-730 nm)")
        self.assertEqual(facts["tolerance"].text, "\u0394E2000 1")
        verdict = root.find(f".//{XHTML}p[@class='verdict']")
        self.assertEqual(verdict.text, "None of the 6 patches differ by more than 1 \u0394E2000; "
                                       "the largest difference is 0.00 \u0394E2000, patch A1.")
        self.assertEqual((verdict.get("data-above"), verdict.get("data-agree")), ("0", "yes"))
        # No "after" anything without a conversion.
        self.assertEqual(len(root.findall(f".//{SVG}svg[@class='histogram']")), 1)
        rows = root.findall(f".//{XHTML}table[@class='worst']/{XHTML}tbody/{XHTML}tr")
        self.assertEqual(len(rows), 6)
        for row in rows:
            cells = row.findall(f"{XHTML}td")
            self.assertEqual(len(cells), 5)
            self.assertEqual(cells[3].text, "0.0000")
            a_swatch, b_swatch = cells[4].findall(f".//{SVG}g")
            self.assertEqual(a_swatch.get("data-colour"), b_swatch.get("data-colour"))
        # Every difference at the origin: one point drawn for the six.
        points = root.find(f".//{SVG}g[@class='points before']")
        self.assertEqual((points.get("data-points"), points.get("data-drawn")), ("6", "1"))

    def test_before_and_after_conversion_as_the_csv_says(self):
        rows = noisy_rows(12)
        a = self.write("a.cgats", cgats(rows))
        b = self.write("b.cgats", cgats(noisy_rows(12, seed=8)))
        for tolerance in ("0.475", "1"):  # one pair above 0.475 before conversion, none above 1
            with self.subTest(tolerance=tolerance):
                options = [a, b, "--convert", "B", "--from", "1", "--to", "0", "--tolerance", tolerance]
                report = self.csv(*options)
                _, root = self.page(*options)
                before = [float(r["DE2000"]) for r in report]
                after = [float(r["DE2000_converted"]) for r in report]
                verdict = root.find(f".//{XHTML}p[@class='verdict']")
                limit = float(tolerance)
                self.assertEqual(int(verdict.get("data-above")), sum(v > limit for v in before))
                self.assertEqual(int(verdict.get("data-above-converted")), sum(v > limit for v in after))
                above = sum(v > limit for v in before)
                said = ("none" if above == 0 else str(above)) + (" differs" if above == 1 else " differ")
                self.assertTrue(verdict.text.startswith(f"Of the 12 patches, {said} by more than {tolerance} "
                                                        f"\u0394E2000 before conversion and "), verdict.text)
                worst_before = report[max(range(len(report)), key=lambda i: (before[i], -i))]
                worst_after = report[max(range(len(report)), key=lambda i: (after[i], -i))]
                self.assertIn(f"the largest difference is {max(before):.2f} \u0394E2000, patch "
                              f"{worst_before['patch']}, before and {max(after):.2f} \u0394E2000, patch "
                              f"{worst_after['patch']}, after.", verdict.text)
                conversion = self.facts(root)["conversion"].text
                self.assertEqual(conversion, f"{b} from standard 1 to standard 0, condition 0")
                histograms = root.findall(f".//{SVG}svg[@class='histogram']")
                self.assertEqual(len(histograms), 2)
                # On one scale: the same ticks under both.
                ticks = [[t.text for t in h.findall(f"{SVG}text[@text-anchor='middle']")
                          if t.text and t.text[0].isdigit()] for h in histograms]
                self.assertEqual(ticks[0], ticks[1])
                self.assertGreater(len(ticks[0]), 2)
                # The worst table ranks by the difference after conversion.
                shown = [r.findall(f"{XHTML}td") for r in
                         root.findall(f".//{XHTML}table[@class='worst']/{XHTML}tbody/{XHTML}tr")]
                self.assertEqual([float(c[5].text) for c in shown], sorted((round(v, 4) for v in after),
                                                                            reverse=True))
                for series in ("before", "after"):
                    points = root.find(f".//{SVG}g[@class='points {series}']")
                    self.assertEqual(points.get("data-points"), "12")

    def test_a_file_against_its_own_conversion_agrees_after(self):
        a = self.write("a.cgats", cgats(example_rows()))
        converted = self.directory / "b.cgats"
        done = subprocess.run([TOOL, "--from", "0", "--to", "2", a, "-o", converted, "--decimals", "shortest"],
                              capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        _, root = self.page(a, converted, "--convert", "A", "--from", "0", "--to", "2", status=0)
        verdict = root.find(f".//{XHTML}p[@class='verdict']")
        self.assertEqual(verdict.get("data-above-converted"), "0")
        self.assertTrue(verdict.text.endswith("and 0.00 \u0394E2000, patch A1, after."), verdict.text)

    def test_small_sets_are_dots_and_large_ones_bars(self):
        for count, dots in ((29, True), (30, False), (400, False)):
            with self.subTest(patches=count):
                a = self.write("a.cgats", cgats(noisy_rows(count)))
                b = self.write("b.cgats", cgats(noisy_rows(count, seed=5)))
                _, root = self.page(a, b)
                histogram = root.find(f".//{SVG}svg[@class='histogram']")
                self.assertEqual(histogram.find(f".//{SVG}g[@class='dots']") is not None, dots)
                self.assertEqual(histogram.find(f".//{SVG}g[@class='bars']") is not None, not dots)
                # At most 20 patches listed, however many compared.
                self.assertEqual(len(root.findall(f".//{XHTML}table[@class='worst']/{XHTML}tbody/{XHTML}tr")),
                                 min(count, 20))

    def test_reproducible_byte_for_byte_from_a_file_or_a_pipe(self):
        a = self.write("a.cgats", cgats(noisy_rows(8)))
        b = self.write("b.cgats", cgats(noisy_rows(8, seed=4)))
        with unittest.mock.patch.dict(os.environ, {"SOURCE_DATE_EPOCH": "1234567890"}):
            first, _ = self.page(a, b, "--convert", "A", "--from", "0", "--to", "1")
            second, _ = self.page(a, b, "--convert", "A", "--from", "0", "--to", "1")
            path = self.directory / "piped.html"
            done = subprocess.run([os.environ["TARVIK_COMPARE"], a, "-", "--report", path],
                                  input=b.read_bytes(), capture_output=True)
            self.assertIn(done.returncode, (0, 1), done.stderr.decode())
        self.assertEqual(first, second)
        self.assertIn(hashlib.sha256(b.read_bytes()).hexdigest(), path.read_text())

    def test_names_from_the_files_are_escaped(self):
        a = self.write("a.cgats", cgats([(f"{n}<i>&amp;", c) for n, c in example_rows()]))
        text, root = self.page(a, a)
        self.assertNotIn("<i>", text)
        cells = root.findall(f".//{XHTML}table[@class='worst']/{XHTML}tbody/{XHTML}tr/{XHTML}td[2]")
        self.assertEqual(cells[0].text, "A1<i>&amp;")

    def test_refused_names_write_nothing(self):
        a = self.write("a.cgats", cgats(example_rows()))
        b = self.write("b.cgats", cgats(noisy_rows(6)))
        kept = a.read_bytes()
        cases = [("A itself", a, "would replace"), ("B itself", b, "would replace"),
                 ("text", self.directory / "r.txt", "FILE.csv or FILE.html"),
                 ("htm", self.directory / "r.htm", "FILE.csv or FILE.html"),
                 ("no extension", self.directory / "report", "FILE.csv or FILE.html"),
                 ("standard output", "-", "not -")]
        for name, report, words in cases:
            with self.subTest(name):
                done = compare(a, b, "--report", report)
                self.assertEqual(done.returncode, 2, done.stderr.decode())
                self.assertIn(words, done.stderr.decode())
        self.assertEqual(a.read_bytes(), kept)
        self.assertEqual(sorted(p.name for p in self.directory.iterdir()), ["a.cgats", "b.cgats"])
        # A named like A, but as the page: A is left as it was.
        html_a = self.write("a.html", "<p>mine</p>")
        done = compare(html_a, b, "--report", html_a)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(html_a.read_text(), "<p>mine</p>")


if __name__ == "__main__":
    unittest.main()
