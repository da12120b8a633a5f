"""Files of any size, many files at once, and the progress line."""
import os
import pty
import random
import select
import subprocess
import threading
import time
import unittest

from cli_harness import (TOOL, ConverterTest, bits, library_convert, read_cgats,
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


class ProgressLine(ConverterTest):
    """Work that outlasts a second shows progress, only on a terminal."""

    def slow_run(self, quiet=False, terminal=True):
        text = big_cgats(3000).encode()
        arguments = [TOOL, "--from", 1, "--to", 2, "-", "-o", self.dir / "out.cgats"]
        if quiet:
            arguments.append("--quiet")
        if terminal:
            master, slave = pty.openpty()
            stderr = slave
        else:
            stderr = subprocess.PIPE
        child = subprocess.Popen([str(a) for a in arguments], stdin=subprocess.PIPE,
                                 stderr=stderr)
        received = bytearray()
        if terminal:
            os.close(slave)

            def drain():
                while True:
                    ready, _, _ = select.select([master], [], [], 10)
                    if not ready:
                        return
                    try:
                        chunk = os.read(master, 4096)
                    except OSError:
                        return
                    if not chunk:
                        return
                    received.extend(chunk)
            reader = threading.Thread(target=drain)
            reader.start()
        # Half the file, a pause well past the delay, then the rest.
        child.stdin.write(text[:len(text) // 2])
        child.stdin.flush()
        time.sleep(2.0)
        child.stdin.write(text[len(text) // 2:])
        child.stdin.close()
        if terminal:
            child.wait(timeout=60)
            reader.join()
            os.close(master)
        else:
            received.extend(child.stderr.read())
            child.wait(timeout=60)
        self.assertEqual(child.returncode, 0, bytes(received))
        return bytes(received)

    def test_progress_shows_on_a_terminal(self):
        shown = self.slow_run()
        self.assertRegex(shown, rb"\rtarvik-convert: 0/1 file, [0-9.]+ MB, [0-9.]+ MB/s")
        self.assertTrue(shown.endswith(b"\r\x1b[K"), "the line is not cleared at the end")

    def test_no_progress_on_a_pipe_or_when_quiet(self):
        self.assertEqual(self.slow_run(terminal=False), b"")
        self.assertEqual(self.slow_run(quiet=True), b"")


if __name__ == "__main__":
    unittest.main()
