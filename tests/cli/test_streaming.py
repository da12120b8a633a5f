"""Files of any size, many files at once, and the progress line."""
import os
import pty
import random
import re
import select
import subprocess
import threading
import time
import unittest

from cli_harness import (EXAMPLES, TOOL, ConverterTest, bits, library_convert, posix_only, read_cgats,
                         read_delimited, run)
from fixtures import Measurement


def big_cgats(sets, bands=range(400, 701, 10)):
    """A CGATS file with more sets than LittleCMS's IT8 reader takes."""
    rng = random.Random(sets)
    fields = ["SAMPLE_ID"] + [f"SPEC_{nm}" for nm in bands]
    lines = ["CTI3", 'DESCRIPTOR "large sheet"', f"NUMBER_OF_FIELDS {len(fields)}",
             "BEGIN_DATA_FORMAT", " ".join(fields), "END_DATA_FORMAT",
             f"NUMBER_OF_SETS {sets}", "BEGIN_DATA"]
    for row in range(sets):
        lines.append(f"S{row + 1} " + " ".join(f"{rng.uniform(0, 1.2):.{rng.randint(2, 17)}g}"
                                               for _ in bands))
    lines.append("END_DATA")
    return "\n".join(lines) + "\n"


class LargeFiles(ConverterTest):
    def test_more_sets_than_littlecms_takes_convert_bit_for_bit(self):
        text = big_cgats(40000)
        path = self.write("large.cgats", text)
        out = self.dir / "out.cgats"
        done = run("--from", 2, "--to", 1, "--condition", 1, path, "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        before, after = read_cgats(text), read_cgats(out.read_text())
        self.assertEqual(len(after.rows), 40000)
        curves = [[float(v) for v in row[1:]] for row in before.rows]
        expected = library_convert(curves, 2, 1, 1)
        for number, (row, want) in enumerate(zip(after.rows, expected), 1):
            self.assertEqual(row[0], f"S{number}")
            self.assertEqual([bits(float(v)) for v in row[1:]], [bits(v) for v in want],
                             f"set {number}")

    def test_an_error_at_the_end_of_a_streamed_file_leaves_standard_output_empty(self):
        text = big_cgats(5000).replace("END_DATA\n", "S5001 1 2\nEND_DATA\n")
        done = run("--from", 1, "--to", 2, "-", stdin=text.encode())
        self.assertEqual(done.returncode, 1)
        self.assertIn("standard input:5009: data row 5001 has 3 values", done.stderr.decode())
        self.assertEqual(done.stdout, b"")


    def test_threads_give_the_same_output_and_the_first_error_in_file_order(self):
        text = big_cgats(30000)
        path = self.write("large.cgats", text)
        outputs = [run("--from", 1, "--to", 0, "--threads", t, path).stdout for t in (1, 8)]
        self.assertTrue(outputs[0])
        self.assertEqual(outputs[0], outputs[1])
        # Into a file, the threads write their chunks at their places.
        out = self.dir / "out.cgats"
        done = run("--from", 1, "--to", 0, "--threads", 8, path, "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(out.read_bytes(), outputs[0])
        lines = text.split("\n")
        for number in (2000, 25000):  # rows far apart land in different chunks
            lines[7 + number] = lines[7 + number].replace(" ", " x", 1)
        broken = self.write("broken.cgats", "\n".join(lines))
        for threads in (1, 8):
            done = run("--from", 1, "--to", 0, "--threads", threads, broken)
            self.assertEqual(done.returncode, 1)
            self.assertIn(f"{broken}:{8 + 2000}: data row 2000 (patch S2000)",
                          done.stderr.decode())

    def test_quoted_line_breaks_in_the_header_and_the_last_record_read_back(self):
        bands = range(400, 701, 10)
        text = ('id,"note\nline",' + ",".join(f"{nm}nm" for nm in bands) + "\n"
                + 'a,"x\ny",' + ",".join("0.5" for _ in bands) + "\n")
        path = self.write("quoted.csv", text)
        first = run("--from", 2, "--to", 1, "--condition", 1, path, "-o", self.dir / "once.csv")
        self.assertEqual(first.returncode, 0, first.stderr.decode())
        # Longer values move the last record across the reader's buffer.
        again = run("--from", 1, "--to", 2, self.dir / "once.csv")
        self.assertEqual(again.returncode, 0, again.stderr.decode())
        table = read_delimited(again.stdout.decode(), ",")
        self.assertEqual(table.fields[:2], ["id", "note\nline"])
        self.assertEqual(table.rows[0][1], "x\ny")
        self.assertEqual(len(table.rows[0]), len(table.fields))


class ManyFiles(ConverterTest):
    def inputs(self):
        files = {
            "a.cgats": Measurement(380, 730, "SPECTRAL_NM{}".format).cgats(),
            "b.csv": Measurement(400, 700, "{}nm".format, scale=100).delimited(),
            "c.tsv": Measurement(360, 750, str).delimited("\t"),
            "broken.csv": Measurement(400, 700, "{}nm".format).delimited().replace(",0.", ",x", 1),
        }
        source = self.dir / "in"
        source.mkdir(exist_ok=True)
        for name, text in files.items():
            (source / name).write_text(text, newline="")
        return source, sorted(files)

    def single(self, path):
        done = run("--from", 1, "--to", 2, path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout

    def test_into_a_directory_one_broken_file_is_reported_and_the_others_convert(self):
        for jobs in ["1", "3"]:
            with self.subTest(jobs=jobs):
                self.fresh_dir()
                source, names = self.inputs()
                target = self.dir / "out"
                target.mkdir()
                done = run("--from", 1, "--to", 2, "-j", jobs,
                           *[source / n for n in names], "-o", target)
                self.assertEqual(done.returncode, 1)
                message = done.stderr.decode()
                self.assertEqual(len(message.splitlines()), 1, message)
                self.assertIn(f"{source / 'broken.csv'}:2:", message)
                self.assertEqual(sorted(p.name for p in target.iterdir()),
                                 ["a.cgats", "b.csv", "c.tsv"])
                for name in ["a.cgats", "b.csv", "c.tsv"]:
                    self.assertEqual((target / name).read_bytes(), self.single(source / name))

    def test_one_job_converts_files_of_very_different_sizes_each_as_alone(self):
        # One job takes them in turn and keeps its buffers between them: a
        # large file, tiny ones and one with a header line longer than a
        # tiny file's buffer, each converted as a run of its own converts it.
        long_line = big_cgats(3).replace('DESCRIPTOR "large sheet"',
                                         'DESCRIPTOR "' + "d" * 300000 + '"')
        files = {"1-large.cgats": big_cgats(12000), "2-tiny.cgats": big_cgats(1),
                 "3-long-line.cgats": long_line, "4-tiny.csv": Measurement(400, 700, "{}nm".format).delimited(),
                 "5-large.cgats": big_cgats(9000)}
        source = self.dir / "in"
        source.mkdir()
        for name, text in files.items():
            (source / name).write_text(text, newline="")
        target = self.dir / "out"
        target.mkdir()
        done = run("--from", 1, "--to", 2, "-j", 1, *[source / n for n in files], "-o", target)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        for name in files:
            self.assertEqual((target / name).read_bytes(), self.single(source / name), name)

    def test_in_place_replaces_each_good_file_and_leaves_the_broken_one(self):
        source, names = self.inputs()
        expected = {n: self.single(source / n) for n in names if n != "broken.csv"}
        broken = (source / "broken.csv").read_bytes()
        done = run("--from", 1, "--to", 2, "--in-place", "-j", 4, *[source / n for n in names])
        self.assertEqual(done.returncode, 1)
        for name, output in expected.items():
            self.assertEqual((source / name).read_bytes(), output)
        self.assertEqual((source / "broken.csv").read_bytes(), broken)
        self.dir = source
        self.assertNoStrayFiles(*names)

    def test_one_input_and_a_directory_keeps_the_name(self):
        source, _ = self.inputs()
        target = self.dir / "out"
        target.mkdir()
        done = run("--from", 1, "--to", 2, source / "a.cgats", "-o", target)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual((target / "a.cgats").read_bytes(), self.single(source / "a.cgats"))

    def test_paths_that_cannot_work_together_are_usage_errors(self):
        source, names = self.inputs()
        (self.dir / "other").mkdir()
        (self.dir / "other" / "a.cgats").write_text("x")
        cases = [
            ("several without -o", [source / "a.cgats", source / "b.csv"], "one INPUT"),
            ("-o not a directory", [source / "a.cgats", source / "b.csv", "-o",
                                    self.dir / "nothing"], "must be an existing directory"),
            ("-o a directory that is not there", [source / "a.cgats", "-o",
                                                  f"{self.dir / 'nothing'}/"],
             "must be an existing directory"),
            ("same names", [source / "a.cgats", self.dir / "other" / "a.cgats", "-o",
                            self.dir / "other"], "would collide"),
            ("into the inputs' own directory", [source / "a.cgats", source / "b.csv", "-o",
                                                source], "--in-place"),
            ("standard input among several", ["-", source / "a.cgats", "-o", self.dir],
             "standard input"),
            ("plot with several", [source / "a.cgats", source / "b.csv", "-o", self.dir,
                                   "--plot", self.dir / "p.svg"], "one INPUT"),
            ("jobs not a count", ["-j", "0", source / "a.cgats"], "-j takes"),
        ]
        for name, arguments, words in cases:
            with self.subTest(name):
                done = run("--from", 1, "--to", 2, *arguments)
                self.assertEqual(done.returncode, 2, done.stderr.decode())
                self.assertIn(words, done.stderr.decode())
        self.assertEqual(sorted(p.name for p in source.iterdir()), names)


def colorimetric_cgats(copies):
    """The example sheet, whose L*a*b* makes the run check it first, `copies` times over."""
    head, rest = (EXAMPLES / "measurements_380_730.cgats").read_text().split("BEGIN_DATA\n", 1)
    data, tail = rest.split("END_DATA", 1)
    rows = [line for line in data.splitlines() if line and not line.startswith("#")]
    out = []
    for copy in range(copies):
        for row in rows:
            patch, rest_of_row = row.split("\t", 1)
            out.append(f"{patch}_{copy}\t{rest_of_row}")
    head = re.sub(r"NUMBER_OF_SETS\t\d+", f"NUMBER_OF_SETS\t{len(out)}", head)
    return head + "BEGIN_DATA\n" + "\n".join(out) + "\nEND_DATA" + tail


def drain_into(master, received):
    """Reads the terminal's side until the program has gone."""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            return
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return
        if not chunk:
            return
        received.extend(chunk)


# One progress line as drawn: the pass, files, bytes, rate, time.
LINE = (rb"tarvik-convert: (checking colorimetry|converting), (\d+)/(\d+) files?, "
        rb"([0-9.]+)(?: of ([0-9.]+))? MB, [0-9.]+ MB/s, (\d+:\d\d) elapsed"
        rb"(?:, about (\d+:\d\d) left)?\x1b\[K")
SUMMARY = rb"tarvik-convert: (?:(\d+) of )?(\d+) files? converted, ([0-9.]+) MB in \d+:\d\d, [0-9.]+ MB/s\r?\n"


# A pseudo-terminal: the Windows console is for real Windows to prove (docs/hosts.md).
@posix_only
class ProgressLine(ConverterTest):
    """Work that outlasts the delay shows progress, only on a terminal."""

    def on_terminal(self, arguments, delay_ms=None, terminal=True, stdin=None):
        """Standard error and status of the program run with `arguments`, stderr a pty."""
        env = dict(os.environ)
        if delay_ms is not None:
            env["TARVIK_CONVERT_PROGRESS_MS"] = str(delay_ms)
        received = bytearray()
        if terminal:
            master, slave = pty.openpty()
            child = subprocess.Popen([str(a) for a in [TOOL, *arguments]], stdin=stdin,
                                     stderr=slave, env=env, cwd=self.dir)
            os.close(slave)
            reader = threading.Thread(target=drain_into, args=(master, received))
            reader.start()
            return child, reader, master, received
        child = subprocess.Popen([str(a) for a in [TOOL, *arguments]], stdin=stdin,
                                 stderr=subprocess.PIPE, env=env, cwd=self.dir)
        return child, None, None, received

    def finish(self, child, reader, master, received):
        if reader is not None:
            child.wait(timeout=120)
            reader.join()
            os.close(master)
        else:
            received.extend(child.stderr.read())
            child.wait(timeout=120)
        self.assertEqual(child.returncode, 0, bytes(received))
        return bytes(received)

    def run_on_terminal(self, arguments, **how):
        return self.finish(*self.on_terminal(arguments, **how))

    def slow_run(self, quiet=False, terminal=True):
        """A pipe's file with a pause well past the delay in the middle of it."""
        text = big_cgats(3000).encode()
        arguments = ["--from", 1, "--to", 2, "-", "-o", self.dir / "out.cgats"]
        if quiet:
            arguments.append("--quiet")
        started = self.on_terminal(arguments, terminal=terminal, stdin=subprocess.PIPE)
        child = started[0]
        child.stdin.write(text[:len(text) // 2])
        child.stdin.flush()
        time.sleep(2.0)
        child.stdin.write(text[len(text) // 2:])
        child.stdin.close()
        return self.finish(*started)

    def test_progress_shows_on_a_terminal_and_ends_in_one_line(self):
        shown = self.slow_run()
        lines = re.findall(b"\r" + LINE, shown)
        self.assertTrue(lines, shown)
        for label, done, files, _, total, elapsed, left in lines:
            # A pipe: no size, so no estimate; a file that needs no check.
            self.assertEqual((label, files, total, left), (b"converting", b"1", b"", b""))
        self.assertGreaterEqual(int(lines[-1][5].split(b":")[1]), 1, "the elapsed time stands still")
        # What stays on the screen: the line cleared, then the run's sum.
        self.assertRegex(shown, b"\r\x1b\\[K" + SUMMARY + b"\\Z")
        summary = re.search(SUMMARY, shown)
        self.assertEqual(summary.group(2), b"1")
        self.assertEqual(float(summary.group(3)), round(len(big_cgats(3000)) / 1e6, 1))

    def test_a_checked_file_says_each_pass_and_the_time_left_for_both(self):
        source = self.write("sheet.cgats", colorimetric_cgats(4000))
        size = source.stat().st_size
        shown = self.run_on_terminal(["--from", 1, "--to", 2, source, "-o", "out.cgats"],
                                     delay_ms=0)
        lines = re.findall(b"\r" + LINE, shown)
        labels = [line[0] for line in lines]
        # Each pass is drawn as it begins: the check, then the conversion (a
        # conversion that finds it needs the check may have begun before).
        self.assertIn(b"checking colorimetry", labels)
        first_conversion = len(labels) - labels[::-1].index(b"checking colorimetry")
        self.assertEqual(set(labels[first_conversion:]), {b"converting"})
        for label, done, files, at, total, elapsed, left in lines:
            self.assertEqual((files, float(total)), (b"1", round(size / 1e6, 1)))
            self.assertLessEqual(float(at), float(total))
            self.assertRegex(elapsed, rb"^\d+:\d\d$")
            if float(at) > 0:  # before a byte is read there is no rate to go by
                self.assertRegex(left, rb"^\d+:\d\d$")
        # The conversion's bytes start again from 0, under its own label.
        self.assertEqual(float(lines[first_conversion][3]), 0.0)
        self.assertTrue(shown.endswith(b"\n"))
        summary = re.fullmatch(b".*\r\x1b\\[K" + SUMMARY, shown, re.S)
        self.assertIsNotNone(summary, shown[-300:])
        self.assertEqual((summary.group(1), summary.group(2)), (None, b"1"))
        self.assertEqual(float(summary.group(3)), round(size / 1e6, 1))

    def test_the_estimate_counts_a_checked_files_second_reading(self):
        # Halfway through the check, the whole conversion is still ahead: the
        # time left is at least the time elapsed, less the rounding of both.
        source = self.write("sheet.cgats", colorimetric_cgats(20000))
        shown = self.run_on_terminal(["--from", 1, "--to", 2, source, "-o", "out.cgats"],
                                     delay_ms=0)
        seconds = lambda clock: int(clock.split(b":")[0]) * 60 + int(clock.split(b":")[1])
        checking = [line for line in re.findall(b"\r" + LINE, shown)
                    if line[0] == b"checking colorimetry" and float(line[3]) <= float(line[4]) / 2]
        self.assertTrue(checking)
        for line in checking:
            self.assertGreaterEqual(seconds(line[6]) + 1, seconds(line[5]), line)

    def test_several_files_count_and_a_failure_is_summed(self):
        good = [self.write(f"in{i}.cgats", colorimetric_cgats(300)) for i in range(3)]
        bad = self.write("bad.cgats", colorimetric_cgats(300).replace("0.8617", "0.86x7", 1))
        (self.dir / "out").mkdir()
        started = self.on_terminal(["--from", 1, "--to", 2, *good, bad, "-o", "out/"], delay_ms=0)
        child, reader, master, received = started
        child.wait(timeout=120)
        reader.join()
        os.close(master)
        self.assertEqual(child.returncode, 1, bytes(received))
        shown = bytes(received)
        self.assertRegex(shown, b"\r" + LINE.replace(rb"(\d+)/(\d+) files?", rb"(\d+)/(4) files"))
        summary = re.search(SUMMARY + b"\\Z", shown)
        self.assertIsNotNone(summary, shown[-300:])
        self.assertEqual((summary.group(1), summary.group(2)), (b"3", b"4"))
        self.assertIn(b"bad.cgats:", shown)

    def test_no_progress_on_a_pipe_or_when_quiet(self):
        self.assertEqual(self.slow_run(terminal=False), b"")
        self.assertEqual(self.slow_run(quiet=True), b"")
        source = self.write("sheet.cgats", colorimetric_cgats(300))
        for terminal, quiet in [(False, []), (True, ["-q"])]:
            with self.subTest(terminal=terminal, quiet=quiet):
                shown = self.run_on_terminal(["--from", 1, "--to", 2, source, "-o", "out.cgats",
                                              *quiet], delay_ms=0, terminal=terminal)
                self.assertEqual(shown, b"")

    def test_a_run_shorter_than_the_delay_leaves_nothing(self):
        source = self.write("sheet.cgats", colorimetric_cgats(1))
        self.assertEqual(self.run_on_terminal(["--from", 1, "--to", 2, source, "-o", "out.cgats"]), b"")


if __name__ == "__main__":
    unittest.main()
