"""The SVG plot, the printed patch, --help and --version."""
import re
import unittest
import xml.etree.ElementTree as ElementTree

from cli_harness import EXAMPLES, ConverterTest, bits, library_convert, run
from fixtures import Measurement

SVG = "{http://www.w3.org/2000/svg}"


def polyline_points(element):
    return [tuple(map(float, pair.split(","))) for pair in element.get("points").split()]


class Plot(ConverterTest):
    def plot(self, source, *extra):
        svg = self.dir / "patch.svg"
        done = run("--from", 1, "--to", 2, source, "-o", self.dir / "out", "--plot", svg, *extra)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return ElementTree.parse(svg).getroot(), svg.read_text()

    def test_plot_is_a_self_contained_svg_of_the_chosen_patch(self):
        source = EXAMPLES / "measurements_380_730.cgats"
        cases = [([], "patch A1"), (["--patch", "A3"], "patch A3"),
                 (["--patch", "4"], "patch A4 (data row 4)")]
        for extra, title in cases:
            with self.subTest(extra):
                self.fresh_dir()
                root, text = self.plot(source, *extra)
                self.assertEqual(root.tag, SVG + "svg")
                self.assertIn(title, root.find(SVG + "title").text)
                lines = root.findall(SVG + "polyline")
                self.assertEqual(len(lines), 3, "before, after and their difference")
                for line in lines:
                    self.assertEqual(len(polyline_points(line)), 36)
                self.assertNotRegex(text, r"href|<script|url\(")
                xs = [x for x, _ in polyline_points(lines[0])]
                self.assertEqual(xs, sorted(xs), "wavelength must run left to right")

    def test_patch_names_are_escaped(self):
        m = Measurement(400, 700, "{}nm".format, rows=2)
        m.rows[0][m.fields.index("SAMPLE_ID")] = '<b>&"x"'
        source = self.write("in.csv", m.delimited())
        root, _ = self.plot(source)
        self.assertIn('patch <b>&"x"', root.find(SVG + "title").text)

    def test_a_quoted_patch_name_is_picked_as_it_reads(self):
        m = Measurement(400, 700, "{}nm".format, rows=2)
        m.rows[1][m.fields.index("SAMPLE_ID")] = 'P ""2""'  # written "P ""2""", read P "2"
        root, _ = self.plot(self.write("in.csv", m.delimited()), "--patch", 'P "2"')
        self.assertIn('patch P "2"', root.find(SVG + "title").text)


class ShowPatch(ConverterTest):
    def test_show_prints_the_patch_before_and_after(self):
        source = EXAMPLES / "measurements_400_700.csv"
        done = run("--from", 2, "--to", 0, "--condition", 1, source, "-o", self.dir / "out.csv",
                   "--show", "--patch", "P03")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        lines = done.stdout.decode().splitlines()
        self.assertIn("patch P03", lines[0])
        rows = [line.split() for line in lines[2:]]
        self.assertEqual([int(r[0]) for r in rows], list(range(400, 701, 10)))
        written = source.read_text().splitlines()[3].split(",")[2:]
        self.assertEqual([float(r[1]) for r in rows], [float(v) for v in written])
        expected = library_convert([[float(v) for v in written]], 2, 0, 1)[0]
        self.assertEqual([bits(float(r[2])) for r in rows], [bits(v) for v in expected])

    def test_show_goes_to_standard_error_when_the_file_goes_to_standard_output(self):
        done = run("--from", 1, "--to", 2, EXAMPLES / "measurements_380_730.cgats", "--show")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith(b"CGATS.17"))
        self.assertIn(b"patch A1", done.stderr)


class HelpAndVersion(unittest.TestCase):
    def test_help_and_version(self):
        for flag, pattern in [("--help", r"Usage: tarvik-convert \[--from A\] --to B"),
                              ("-h", r"--in-place"),
                              ("--version", r"^tarvik-convert \d+\.\d+\.\d+$")]:
            with self.subTest(flag):
                done = run(flag)
                self.assertEqual(done.returncode, 0)
                self.assertRegex(done.stdout.decode().strip(), re.compile(pattern, re.M))


if __name__ == "__main__":
    unittest.main()
