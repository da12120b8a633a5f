"""Converted values equal direct library calls bit for bit, and nothing else
in the file changes."""
import os
import stat
import threading
import unittest

from cli_harness import (EXAMPLES, ConverterTest, bits, library_convert, posix_only, read_cgats,
                         read_delimited, run, significant_digits, wavelength)
from fixtures import Measurement


class ConversionCheck(ConverterTest):
    def check(self, source_text, output_text, kind, conversion, converted_range=None):
        """Compares every value of the output with the input and the library."""
        source, target, condition = conversion
        if kind == "cgats":
            before, after = read_cgats(source_text), read_cgats(output_text)
            self.assertEqual(after.other_lines, before.other_lines,
                             "keywords or comments changed")
            fields_after = after.fields
        else:
            delimiter = {"csv": ",", "tsv": "\t", "ssv": ";"}[kind]
            before, after = read_delimited(source_text, delimiter), read_delimited(
                output_text, delimiter)
            # Once, in the header's last cell: the rows keep their cells.
            self.assertEqual(len(after.records), 1)
            fields_after = after.fields
        self.assertEqual(fields_after, before.fields)
        self.assertEqual(len(after.rows), len(before.rows))
        self.assertTrue(after.records, "the conversion is not recorded")
        for record in after.records:
            self.assertIn(f"from={source} to={target} condition={condition}", record)

        spectral = sorted((wavelength(f), i) for i, f in enumerate(before.fields)
                          if wavelength(f) is not None)
        first, last = converted_range or (spectral[0][0], spectral[-1][0])
        converted = [i for nm, i in spectral if first <= nm <= last]
        curves = [[float(row[i].strip('"')) for i in converted] for row in before.rows]
        expected = library_convert(curves, source, target, condition)
        # Colorimetric fields follow the converted spectra; their own tests check them.
        colorimetric = {i for i, f in enumerate(before.fields)
                        if f.upper().startswith(("LAB_", "XYZ_", "XYY_"))}
        for r, (old, new) in enumerate(zip(before.rows, after.rows)):
            for i, (was, now) in enumerate(zip(old, new)):
                if i in colorimetric and source != target:
                    continue
                if i not in converted or source == target:
                    self.assertEqual(now, was, f"row {r + 1}, field {before.fields[i]} changed")
                    continue
                want = expected[r][converted.index(i)]
                self.assertEqual(bits(float(now)), bits(want),
                                 f"row {r + 1}, field {before.fields[i]}: {now} != {want!r}")
                self.assertEqual(significant_digits(now), significant_digits(repr(want)),
                                 f"{now} is not the shortest form of {want!r}")


class FormatsAndRanges(ConversionCheck):
    """Both formats, all three ranges, shuffled fields, percent data, CRLF."""

    CASES = [
        # name, kind, measurement, conversion, newline
        ("cgats 380-730", "cgats", Measurement(380, 730, "SPECTRAL_NM{}".format), (1, 2, 0), "\n"),
        ("cgats 400-700 shuffled", "cgats",
         Measurement(400, 700, "SPECTRAL_NM_{}".format, shuffle_seed=3), (0, 1, 1), "\n"),
        ("cgats 360-750 percent crlf", "cgats",
         Measurement(360, 750, "spec_{}".format, scale=100), (2, 0, 0), "\r\n"),
        ("cgats 380-730 SPECTRAL_", "cgats",
         Measurement(380, 730, "SPECTRAL_{}".format, shuffle_seed=8), (1, 0, 1), "\n"),
        ("csv 400-700 percent", "csv",
         Measurement(400, 700, "{}nm".format, scale=100), (2, 1, 1), "\n"),
        ("csv 380-730 shuffled", "csv",
         Measurement(380, 730, "nm{}".format, shuffle_seed=5), (1, 0, 0), "\r\n"),
        ("tsv 360-750", "tsv", Measurement(360, 750, str), (0, 2, 1), "\n"),
        ("semicolon csv 380-730", "ssv",
         Measurement(380, 730, "{}".format, shuffle_seed=1, scale=100), (1, 2, 1), "\n"),
    ]

    def test_converts_every_case_bit_for_bit(self):
        for name, kind, measurement, conversion, newline in self.CASES:
            with self.subTest(name):
                if kind == "cgats":
                    text = measurement.cgats(newline)
                else:
                    delimiter = {"csv": ",", "tsv": "\t", "ssv": ";"}[kind]
                    text = measurement.delimited(delimiter, newline)
                suffix = {"ssv": "csv"}.get(kind, kind)
                path = self.write(f"in.{suffix}", text)
                out = self.dir / f"out.{suffix}"
                done = run("--from", conversion[0], "--to", conversion[1], "--condition",
                           conversion[2], path, "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertEqual(done.stderr, b"")
                output = out.read_bytes().decode()
                self.check(text, output, kind, conversion)
                if newline == "\r\n":
                    self.assertEqual(output.count("\n"), output.count("\r\n"))
                self.assertEqual(path.read_bytes().decode(), text, "input changed")
                out.unlink()
                path.unlink()

    def test_shipped_examples_convert(self):
        for name, kind, extra in [("measurements_380_730.cgats", "cgats", []),
                                  ("measurements_400_700.csv", "csv", []),
                                  ("measurements_360_750.tsv", "tsv", [])]:
            with self.subTest(name):
                text = (EXAMPLES / name).read_text()
                done = run("--from", 1, "--to", 2, *extra, EXAMPLES / name)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.check(text, done.stdout.decode(), kind, (1, 2, 0))

    def test_equal_codes_copy_the_values_as_written(self):
        text = Measurement(380, 730, "SPECTRAL_NM{}".format).cgats()
        path = self.write("in.cgats", text)
        done = run("--from", 2, "--to", 2, "--condition", 1, path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.check(text, done.stdout.decode(), "cgats", (2, 2, 1))


class PartOfTheBands(ConversionCheck):
    """Files whose bands reach beyond a supported range."""

    CASES = [
        # file, option, converted range
        ("measurements_380_780.cgats", "380-730", (380, 730)),
        ("measurements_380_780.cgats", "widest", (380, 730)),
        ("measurements_380_780.cgats", "400-700", (400, 700)),
        ("measurements_360_750.tsv", "380-730", (380, 730)),
    ]

    def test_range_option_converts_inside_and_carries_the_rest(self):
        for name, option, converted in self.CASES:
            with self.subTest(f"{name} --range {option}"):
                text = (EXAMPLES / name).read_text()
                done = run("--from", 1, "--to", 2, "--range", option, EXAMPLES / name)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.check(text, done.stdout.decode(), name.rsplit(".", 1)[1], (1, 2, 0),
                           converted)
                self.assertIn(b"warning", done.stderr)
                self.assertIn(f"converted {converted[0]}-{converted[1]} nm only".encode(),
                              done.stderr)

    def test_range_option_on_an_exact_file_is_quiet(self):
        done = run("--from", 1, "--to", 2, "--range", "380-730",
                   EXAMPLES / "measurements_380_730.cgats")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(done.stderr, b"")


class InputsAndOutputs(ConversionCheck):
    def test_standard_input_to_standard_output_matches_file_output(self):
        for name in ["measurements_380_730.cgats", "measurements_400_700.csv"]:
            with self.subTest(name):
                source = EXAMPLES / name
                piped = run("--from", 0, "--to", 1, "-", stdin=source.read_bytes())
                self.assertEqual(piped.returncode, 0, piped.stderr.decode())
                out = self.dir / name
                to_file = run("--from", 0, "--to", 1, source, "-o", out)
                self.assertEqual(to_file.returncode, 0, to_file.stderr.decode())
                self.assertEqual(piped.stdout, out.read_bytes())
                self.assertEqual(to_file.stdout, b"")

    @posix_only  # a mode
    def test_in_place_replaces_the_file_and_keeps_its_mode(self):
        path = self.example("measurements_380_730.cgats")
        os.chmod(path, 0o640)
        expected = run("--from", 1, "--to", 0, path).stdout
        done = run("--from", 1, "--to", 0, "--in-place", path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(path.read_bytes(), expected)
        self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o640)
        self.assertNoStrayFiles("measurements_380_730.cgats")

    @posix_only  # a symbolic link made here is no link under wine
    def test_existing_output_is_replaced_and_a_link_to_it_kept(self):
        target = self.write("result.cgats", "old content\n")
        os.chmod(target, 0o600)
        link = self.dir / "link.cgats"
        link.symlink_to(target.name)
        done = run("--from", 1, "--to", 2, EXAMPLES / "measurements_380_730.cgats", "-o", link)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertTrue(link.is_symlink())
        self.assertIn(b"TARVIK_CONVERSION", target.read_bytes())
        self.assertEqual(stat.S_IMODE(target.stat().st_mode), 0o600)
        self.assertNoStrayFiles("result.cgats", "link.cgats")

    def test_byte_order_mark_is_kept(self):
        text = Measurement(400, 700, "{}nm".format, rows=2).delimited()
        path = self.write("bom.csv", "\ufeff" + text)
        done = run("--from", 1, "--to", 2, path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertTrue(done.stdout.startswith(b"\xef\xbb\xbfSAMPLE_ID,"))
        self.check(text, done.stdout.decode("utf-8-sig"), "csv", (1, 2, 0))

    def test_a_byte_order_mark_stays_in_front_of_the_same_conversion_in_every_format(self):
        rows = "wavelength,A1,B2\n" + "".join(f"{nm},0.{nm % 7 + 1},0.5\n" for nm in range(380, 731, 10))
        cases = [(name, (EXAMPLES / name).read_bytes(), ()) for name in
                 ("measurements_380_730.cgats", "measurements_400_700.csv", "measurements_360_750.tsv")]
        cases += [("rows.csv", rows.encode(), ()), ("rows.csv", rows.encode(), ("--format", "wavelengths")),
                  ("crlf.cgats", cases[0][1].replace(b"\n", b"\r\n"), ("--format", "cgats"))]
        for name, data, extra in cases:
            with self.subTest(name=name, extra=extra):
                plain = run("--from", 1, "--to", 2, *extra, self.write(name, data))
                marked = run("--from", 1, "--to", 2, *extra, self.write("bom-" + name, b"\xef\xbb\xbf" + data))
                self.assertEqual(plain.returncode, 0, plain.stderr.decode())
                self.assertEqual(marked.returncode, 0, marked.stderr.decode())
                self.assertEqual(marked.stdout, b"\xef\xbb\xbf" + plain.stdout)
                self.assertEqual(marked.stderr.replace(b"bom-", b""), plain.stderr)

    def test_only_tables_with_spectral_fields_are_converted(self):
        lab_table = ("CGATS.17\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L\n"
                     "END_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\nB1 50.123456789012345\n"
                     "END_DATA\n")
        spectral = Measurement(400, 700, "SPEC_{}".format, rows=2)
        path = self.write("two.cgats", lab_table + spectral.cgats())
        done = run("--from", 0, "--to", 2, "--condition", 1, path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        output = done.stdout.decode()
        self.assertTrue(output.startswith(lab_table), "the table without a curve changed")
        self.assertEqual(output.count("TARVIK_CONVERSION \""), 1)
        converted = read_cgats(output[len(lab_table):])
        names = spectral.spectral
        columns = [spectral.fields.index(n) for n in names]
        curves = [[float(row[i]) for i in columns] for row in spectral.rows]
        expected = library_convert(curves, 0, 2, 1)
        for row, want in zip(converted.rows, expected):
            self.assertEqual([bits(float(row[i])) for i in columns], [bits(v) for v in want])

    def test_a_pipe_as_output_is_written_not_replaced(self):
        fifo = self.dir / "pipe"
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
        reader.start()
        source = EXAMPLES / "measurements_380_730.cgats"
        done = run("--from", 1, "--to", 2, source, "-o", fifo)
        try:  # when the converter never opened the pipe, this releases the reader
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:  # no reader left: it already has its data
            pass
        reader.join()
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertTrue(stat.S_ISFIFO(fifo.stat().st_mode))
        self.assertEqual(received, [run("--from", 1, "--to", 2, source).stdout])
        self.assertNoStrayFiles("pipe")

    def test_converting_twice_keeps_both_records(self):
        for name in ["measurements_380_730.cgats", "measurements_400_700.csv"]:
            with self.subTest(name):
                path = self.example(name)
                for source, target in [(1, 2), (2, 0)]:
                    done = run("--from", source, "--to", target, "--in-place", path)
                    self.assertEqual(done.returncode, 0, done.stderr.decode())
                text = path.read_text()
                if name.endswith(".cgats"):
                    records = read_cgats(text).records
                    self.assertEqual(text.count('KEYWORD "TARVIK_CONVERSION"'), 1)
                    self.assertEqual(len(records), 1)
                else:
                    records = read_delimited(text, ",").records
                    self.assertEqual(len(records), 1)
                    self.assertEqual(text.count("TARVIK_CONVERSION"), 1)
                for record in records:
                    self.assertRegex(record, "from=1 to=2.*; .*from=2 to=0")


if __name__ == "__main__":
    unittest.main()
