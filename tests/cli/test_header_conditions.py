"""What a header says about the illuminant, observer and spectral scale:
the options override it, and a statement the converter cannot read blocks
only what is computed for it."""
import pathlib
import re
import sys

from cli_harness import ConverterTest, read_cgats, run

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "colorimetry"))
import reference_colorimetry as reference  # noqa: E402

# The layout of published data whose instrument did not record the conditions.
UNKNOWN = ['MEASUREMENT_SOURCE "Illumination=Unknown\tObserverAngle=Unknown\tWhiteBase=Abs\tFilter=Unknown"',
           'WEIGHTING_FUNCTION "ILLUMINANT, Unknown"']


def with_header(lines, fields=(), illuminant="D50", observer="2"):
    """A reference file (values for the conditions given) with `lines` after its ORIGINATOR."""
    magic, originator, rest = reference.make_file("cgats17", 36, illuminant, observer, fields, 2).split("\n", 2)
    return "\n".join([magic, originator, *lines, rest])


class UnreadConditions(ConverterTest):
    def convert(self, text, *extra):
        path = self.write("in.txt", text)
        return run("--from", 1, "--to", 2, *extra, path, "-o", self.dir / "out")

    def test_a_warning_when_nothing_is_computed_for_them(self):
        cases = [("no colorimetric fields", (), ()),
                 ("fields carried through unchanged", ("LAB",), ("--keep-colorimetry",))]
        for name, fields, extra in cases:
            with self.subTest(name):
                self.fresh_dir()
                done = self.convert(with_header(UNKNOWN, fields), *extra)
                message = done.stderr.decode()
                self.assertEqual(done.returncode, 0, message)
                self.assertIn("warning", message)
                self.assertIn('MEASUREMENT_SOURCE names illuminant "Unknown"', message)
                self.assertIn('WEIGHTING_FUNCTION names illuminant "Unknown"', message)
                self.assertEqual(len(read_cgats((self.dir / "out").read_text()).rows), 26)

    def test_what_needs_them_is_refused_and_the_suggested_options_work(self):
        cases = [("colorimetric fields", ("LAB",), ()),
                 ("--report", (), ("--report", "report.csv")),
                 ("--plot", (), ("--plot", "plot.svg")),
                 ("--show", (), ("--show",))]
        for name, fields, extra in cases:
            with self.subTest(name):
                self.fresh_dir()
                extra = [self.dir / a if a.endswith((".csv", ".svg")) else a for a in extra]
                done = self.convert(with_header(UNKNOWN, fields), *extra)
                message = done.stderr.decode()
                self.assertEqual(done.returncode, 1, message)
                self.assertEqual(len(message.splitlines()), 1, message)
                self.assertIn(str(self.dir / "in.txt"), message)
                self.assertIn("WEIGHTING_FUNCTION", message)
                self.assertFalse((self.dir / "out").exists())
                suggested = re.search(r"state them with (.*?) \(NAME", message)
                self.assertIsNotNone(suggested, message)
                options = suggested.group(1).replace("NAME", "D50").replace("2|10", "2").split()
                self.assertEqual(options, ["--illuminant", "D50", "--observer", "2"])
                done = self.convert(with_header(UNKNOWN, fields), *options, *extra)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertNotIn(b"Unknown", done.stderr)

    def test_one_option_leaves_the_other_condition_asked_for(self):
        done = self.convert(with_header(UNKNOWN, ("LAB",)), "--illuminant", "D50")
        message = done.stderr.decode()
        self.assertEqual(done.returncode, 1, message)
        self.assertIn("state it with --observer 2|10", message)
        self.assertNotIn("names illuminant", message)


class Overrides(ConverterTest):
    """--illuminant and --observer override whatever the header says, read or not."""

    def test_options_override_the_header(self):
        cases = [
            ("a name it cannot compute for", ['MEASUREMENT_SOURCE "Illumination=D93 ObserverAngle=5"']),
            ("keywords that contradict each other",
             ['MEASUREMENT_SOURCE "Illumination=D50 ObserverAngle=2"', 'ILLUMINANT "D65"']),
            ("conditions the values were not computed for",
             ['WEIGHTING_FUNCTION "ILLUMINANT, D65"', 'WEIGHTING_FUNCTION "OBSERVER, 10 degree"']),
        ]
        for name, lines in cases:
            with self.subTest(name):
                self.fresh_dir()
                path = self.write("in.txt", with_header(lines, ("XYZ", "LAB")))
                refused = run("--from", 1, "--to", 2, path, "-o", self.dir / "out")
                self.assertEqual(refused.returncode, 1, refused.stderr.decode())
                done = run("--from", 1, "--to", 2, "--illuminant", "D50", "--observer", "2", path,
                           "-o", self.dir / "out")
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertIn(" colorimetry=D50/2",
                              read_cgats((self.dir / "out").read_text()).records[0])

    def test_the_weighting_function_states_the_conditions(self):
        lines = ['WEIGHTING_FUNCTION "ILLUMINANT, D65"', 'WEIGHTING_FUNCTION "OBSERVER, 10 degree"']
        path = self.write("in.txt", with_header(lines, ("LAB",), "D65", "10"))
        done = run("--from", 1, "--to", 2, path, "-o", self.dir / "out")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertNotIn(b"states no illuminant", done.stderr)
        self.assertIn(" colorimetry=D65/10",
                      read_cgats((self.dir / "out").read_text()).records[0])
