"""What differs between the systems the program runs on: line ends, paths
and names, the null device, a file another program holds, concurrent runs
in place, and the temporary files a run leaves (none). The Windows cases run
against the cross-built program under wine; the rest run everywhere."""
import os
import pathlib
import subprocess
import threading
import unittest

from cli_harness import (EXAMPLES, ON_WINDOWS, TOOL, ConverterTest, read_delimited, run,
                         windows_only)

CONVERT = ["--from", "1", "--to", "2"]
SOURCE = EXAMPLES / "measurements_400_700.csv"
NULL_DEVICE = "NUL" if ON_WINDOWS else "/dev/null"


def windows_path(path):
    """The Windows name of a path on this machine, as wine maps it (Z: is /)."""
    return "Z:" + str(path).replace("/", "\\")


def wine_temporary_directory():
    """The folder GetTempPathW gives programs under wine, as a path here."""
    shown = subprocess.run(["wine", "cmd", "/c", "echo %TEMP%"], capture_output=True, text=True,
                           timeout=60).stdout.strip()
    return pathlib.Path(subprocess.run(["winepath", "-u", shown], capture_output=True, text=True,
                                       timeout=60).stdout.strip())


class LineEnds(ConverterTest):
    def test_crlf_input_converts_as_lf_and_keeps_its_line_ends(self):
        lf = SOURCE.read_bytes()
        crlf = self.write("crlf.csv", lf.replace(b"\n", b"\r\n"))
        plain = self.write("lf.csv", lf)
        for given in ("file", "stdin"):
            with self.subTest(given=given):
                if given == "file":
                    from_crlf = run(*CONVERT, crlf, "-o", self.dir / "from_crlf.csv")
                    self.assertEqual(from_crlf.returncode, 0, from_crlf.stderr)
                    converted = (self.dir / "from_crlf.csv").read_bytes()
                else:
                    from_crlf = run(*CONVERT, "-", stdin=crlf.read_bytes())
                    self.assertEqual(from_crlf.returncode, 0, from_crlf.stderr)
                    converted = from_crlf.stdout
                from_lf = run(*CONVERT, plain)
                self.assertEqual(from_lf.returncode, 0, from_lf.stderr)
                # Each line as the input ended it; no CR added or dropped on the way.
                self.assertEqual(converted.count(b"\r\n"), converted.count(b"\n"))
                self.assertEqual(converted.replace(b"\r\n", b"\n"), from_lf.stdout)

    def test_standard_output_gets_no_cr_added(self):
        done = run(*CONVERT, SOURCE)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn(b"\r", done.stdout)
        self.assertEqual(read_delimited(done.stdout.decode(), ",").fields[0], "SampleID")


class Names(ConverterTest):
    def test_non_ascii_names_keep_their_names_in_an_output_directory(self):
        names = ["λ測.csv", "mätning.csv"]
        for name in names:
            self.write(name, SOURCE.read_bytes())
        out = self.dir / "out"
        out.mkdir()
        done = run(*CONVERT, "-o", out, *(self.dir / name for name in names))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(p.name for p in out.iterdir()), sorted(names))
        expected = run(*CONVERT, SOURCE).stdout
        for name in names:
            self.assertEqual((out / name).read_bytes(), expected, name)
        # A report's kind is read from a name of any characters.
        for report in ("överblick-λ.csv", "överblick-λ.html"):
            done = run(*CONVERT, self.dir / names[0], "-o", out / "with_report.csv", "--report", out / report)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue((out / report).is_file(), report)
        # A message names the file as it is called, not with '?' for what the code page lacks.
        missing = run(*CONVERT, self.dir / "ölçüm-λ.csv")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("ölçüm-λ.csv", missing.stderr.decode())
        # A pipe gets the UTF-8 bytes as they are (only a console is written in UTF-16).
        self.assertTrue(missing.stderr.startswith(b"tarvik-convert: "), missing.stderr)
        self.assertIn("ölçüm-λ.csv".encode("utf-8"), missing.stderr)
        self.assertNotIn(b"\0", missing.stderr)
        self.assertTrue(missing.stderr.endswith(b"\n") and not missing.stderr.endswith(b"\r\n"))

    @windows_only
    def test_drive_letter_and_backslash_paths(self):
        source = self.write("in.csv", SOURCE.read_bytes())
        out = self.dir / "out"
        out.mkdir()
        expected = run(*CONVERT, SOURCE).stdout
        # A name ending in a backslash is a directory to write into.
        done = run(*CONVERT, windows_path(source), "-o", windows_path(out) + "\\")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((out / "in.csv").read_bytes(), expected)
        # Written, then replaced: a file that exists is not taken for the input.
        for _ in range(2):
            done = run(*CONVERT, windows_path(source), "-o", windows_path(self.dir) + "\\single.csv")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual((self.dir / "single.csv").read_bytes(), expected)
        # The same file by two spellings is still the input.
        same = run(*CONVERT, source, "-o", windows_path(source))
        self.assertEqual(same.returncode, 2)
        self.assertIn(b"is the input file", same.stderr)
        missing = self.dir / "missing"
        refused = run(*CONVERT, source, "-o", windows_path(missing) + "\\")
        self.assertEqual(refused.returncode, 2)
        self.assertIn(b"must be an existing directory", refused.stderr)
        self.assertNoStrayFiles("in.csv", "out", "single.csv")


class NullDevice(ConverterTest):
    def test_the_null_device_is_written_never_replaced(self):
        names = [NULL_DEVICE, NULL_DEVICE.lower()] if ON_WINDOWS else [NULL_DEVICE]
        for name in names:
            with self.subTest(name=name):
                done = run(*CONVERT, SOURCE, "-o", name)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, b"")
                self.assertNoStrayFiles()


class Concurrent(ConverterTest):
    def test_two_runs_in_place_convert_one_after_the_other(self):
        # Long enough that the two runs overlap. Whichever goes first, the
        # second waits for it and then reads its result, which it refuses to
        # convert from standard 1 again; had both read the original, one
        # conversion would have been lost without a word.
        lines = SOURCE.read_text().splitlines(keepends=True)
        header, rows = lines[0], lines[1:]
        big = header + "".join(f"R{i}{row[row.index(','):]}" for i in range(400) for row in rows)
        target = self.write("shared.csv", big)
        once = self.write("once.csv", big)
        converted = run(*CONVERT, once)
        self.assertEqual(converted.returncode, 0, converted.stderr)
        results = []

        def convert():
            results.append(run(*CONVERT, "--in-place", target))

        threads = [threading.Thread(target=convert) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        results.sort(key=lambda done: done.returncode)
        self.assertEqual([done.returncode for done in results], [0, 1], [d.stderr for d in results])
        self.assertIn(b"was converted to standard 2 already", results[1].stderr)
        self.assertEqual(target.read_bytes(), converted.stdout)
        self.assertNoStrayFiles("shared.csv", "once.csv")


class ConsoleInterrupt(ConverterTest):
    @windows_only
    def test_ctrl_c_removes_the_temporary_and_fails(self):
        # Under a pseudo-terminal wine gives the program a console, and a
        # typed ^C reaches it as CTRL_C_EVENT.
        import pty
        import time
        header, *rows = (EXAMPLES / "measurements_360_750.tsv").read_text().splitlines(True)
        source = self.write("big.tsv", header + "".join(f"R{i}_{row}" for i in range(60000) for row in rows))
        target = self.dir / "out.tsv"
        pid, terminal = pty.fork()
        if pid == 0:
            os.execvp(TOOL, [TOOL, *CONVERT, str(source), "-o", str(target)])
        deadline = time.monotonic() + 60
        while not list(self.dir.glob(".out.tsv.tarvik-*")) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(list(self.dir.glob(".out.tsv.tarvik-*")), "no temporary seen")
        os.write(terminal, b"\x03")
        try:
            while os.read(terminal, 4096):
                pass
        except OSError:
            pass
        _, status = os.waitpid(pid, 0)
        os.close(terminal)
        self.assertNotEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["big.tsv"])


@windows_only
class WindowsFiles(ConverterTest):
    HOLD = os.environ.get("TARVIK_HOLD_FILE")

    def hold(self, path):
        """Another Windows program with `path` open, until the test ends."""
        holder = subprocess.Popen([self.HOLD, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(holder.wait, timeout=60)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline().strip(), b"held")

    def test_a_target_held_open_elsewhere_is_left_as_it_is(self):
        target = self.write("out.csv", "kept\n")
        self.hold(target)
        done = run(*CONVERT, SOURCE, "-o", target)
        self.assertEqual(done.returncode, 1)
        message = done.stderr.decode()
        self.assertIn("out.csv: cannot replace: another program has it open", message)
        self.assertEqual(target.read_bytes(), b"kept\n")
        self.assertNoStrayFiles("out.csv")

    def test_an_input_held_open_by_a_reader_still_converts_in_place(self):
        # A reader that shares the file (a viewer, another run waiting for
        # the lock) does not keep it from being replaced.
        target = self.write("in.csv", SOURCE.read_bytes())
        reader = open(target, "rb")
        self.addCleanup(reader.close)
        done = run(*CONVERT, "--in-place", target)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(target.read_bytes(), run(*CONVERT, SOURCE).stdout)

    def test_the_temporary_folder_is_empty_afterwards(self):
        temporary = wine_temporary_directory()
        before = set(temporary.iterdir()) if temporary.is_dir() else set()
        source = self.write("in.csv", SOURCE.read_bytes())
        runs = [
            run(*CONVERT, source),                                  # spooled to standard output
            run(*CONVERT, "-", stdin=SOURCE.read_bytes()),          # a pipe spooled in and out
            run(*CONVERT, source, "-o", NULL_DEVICE),               # a device
            run("--from", "9", "--to", "2", source),                # refused
            run(*CONVERT, "-", "-o", self.dir / "bad.csv", stdin=b"not a measurement file\n"),
        ]
        self.assertEqual([done.returncode for done in runs], [0, 0, 0, 2, 1])
        after = set(temporary.iterdir()) if temporary.is_dir() else set()
        self.assertEqual(sorted(map(str, after - before)), [])
        self.assertNoStrayFiles("in.csv")


if __name__ == "__main__":
    unittest.main()
