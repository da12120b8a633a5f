"""Faults injected into the program's own calls (fault_shim.c): a run whose
report, plot or output cannot be synced or closed leaves every target as it
was; the directories are synced after the renames; an input changed between
its two readings is refused; a full spool names standard output."""
import errno
import os
import subprocess
import unittest

from cli_harness import (EXAMPLES, TOOL, ConverterTest, fault_environment, needs_fault_shim,
                         run, run_with_faults)
from fixtures import Measurement

SOURCE = EXAMPLES / "measurements_380_730.cgats"
CONVERT = ["--from", 1, "--to", 2, "-q"]


def shim_log(path):
    """The shim's log as (call, paths) pairs, paths made real."""
    entries = []
    for line in path.read_text().splitlines():
        call, *paths = line.split(" ")
        entries.append((call, [os.path.realpath(p) for p in paths]))
    return entries


def synced_temporaries(calls):
    """The temporary files that `calls` make durable after their last write:
    each fsynced, or waited for after a syncfs begun after that write and
    the fsync or fdatasync (its cache flush) that followed the syncfs."""
    wrote, synced = {}, set()
    syncfs, flushed = [], []  # indices: each syncfs, and the flush after it
    for i, (call, paths) in enumerate(calls):
        if call == "wrote":
            wrote[paths[0]] = i
            synced.discard(paths[0])
        elif call == "syncfs":
            syncfs.append(i)
        elif call == "fsync":
            flushed.extend(s for s in syncfs if s not in flushed)
            if ".tarvik-" in paths[0] and paths[0] in wrote:
                synced.add(paths[0])
        elif call == "waited" and paths[0] in wrote:
            if any(s > wrote[paths[0]] for s in flushed):
                synced.add(paths[0])
    return synced


@needs_fault_shim
class AllOrNothing(ConverterTest):
    """Every fallible step of every file the run writes comes before the first
    rename: a report or plot that cannot be synced or closed leaves the
    output (and an --in-place input) as it was, and the other way round."""

    def test_a_failing_file_leaves_every_target_as_it_was(self):
        cases = [  # (name, shim call, the file whose temporary fails, its options)
            ("report fsync", "fsync", "r.csv", ["--report", "r.csv"]),
            ("report close", "close", "r.csv", ["--report", "r.csv"]),
            ("report write", "write", "r.csv", ["--report", "r.csv"]),
            ("page fsync", "fsync", "r.html", ["--report", "r.html"]),
            ("plot fsync", "fsync", "p.svg", ["--plot", "p.svg"]),
            ("plot close", "close", "p.svg", ["--plot", "p.svg", "--report", "r.csv"]),
            ("output fsync", "fsync", "OUT", ["--report", "r.csv", "--plot", "p.svg"]),
        ]
        for name, call, failing, options in cases:
            for how in ["-o", "--in-place"]:
                with self.subTest(name, how=how):
                    self.fresh_dir()
                    source = self.write("in.cgats", SOURCE.read_bytes())
                    out = self.write("out.cgats", b"the output before\n")
                    target = out if how == "-o" else source
                    kept = {path.name: path.read_bytes() for path in (source, out)}
                    for other in ("r.csv", "r.html", "p.svg"):
                        kept[other] = self.write(other, f"the {other} before\n").read_bytes()
                    broken = target.name if failing == "OUT" else failing
                    where = ["-o", out] if how == "-o" else ["--in-place"]
                    done = run_with_faults(*CONVERT, source, *where, *options, cwd=self.dir,
                                           **{call: f"*/.{broken}.tarvik-*"})
                    self.assertEqual(done.returncode, 1, done.stderr.decode())
                    self.assertIn(f"{broken}: cannot write", done.stderr.decode())
                    for file, content in kept.items():
                        self.assertEqual((self.dir / file).read_bytes(), content,
                                         f"{file} changed although the run failed")
                    self.assertNoStrayFiles(*kept)

    def test_every_file_is_synced_and_closed_before_the_first_rename(self):
        for how in ["-o", "--in-place"]:
            with self.subTest(how):
                self.fresh_dir()
                source = self.write("in.cgats", SOURCE.read_bytes())
                log = self.dir / "shim.log"
                where = ["-o", self.dir / "out.cgats"] if how == "-o" else ["--in-place"]
                done = run_with_faults(*CONVERT, source, *where, "--report", self.dir / "r.csv",
                                       "--plot", self.dir / "p.svg", log=log)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                calls = shim_log(log)
                renames = [i for i, (call, _) in enumerate(calls) if call == "rename"]
                self.assertEqual(len(renames), 3)
                before = calls[:min(renames)]
                self.assertEqual(synced_temporaries(before), {paths[0] for _, paths in
                                                              (calls[i] for i in renames)}, calls)


@needs_fault_shim
class DirectorySync(ConverterTest):
    """After the renames each target's directory is synced, so that a power
    cut cannot lose the new names; a failure of that is reported, with the
    data in place."""

    def test_the_directory_of_each_target_is_synced_after_the_renames(self):
        for how in ["-o", "--in-place"]:
            with self.subTest(how):
                self.fresh_dir()
                for sub in ("a", "b", "c"):
                    (self.dir / sub).mkdir()
                source = self.write("a/in.cgats", SOURCE.read_bytes())
                log = self.dir / "shim.log"
                where = ["-o", self.dir / "a/out.cgats"] if how == "-o" else ["--in-place"]
                done = run_with_faults(*CONVERT, source, *where, "--report",
                                       self.dir / "b/r.csv", "--plot", self.dir / "c/p.svg",
                                       log=log)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                calls = shim_log(log)
                last_rename = max(i for i, (call, _) in enumerate(calls) if call == "rename")
                targets = [paths[1] for call, paths in calls if call == "rename"]
                synced = {paths[0] for call, paths in calls[last_rename + 1:] if call == "fsync"}
                self.assertEqual(synced, {os.path.dirname(t) for t in targets}, calls)
                self.assertEqual(len(targets), 3)

    def test_a_directory_that_cannot_be_synced_is_an_error_with_the_data_in_place(self):
        out = self.dir / "out.cgats"
        expected = run(*CONVERT, SOURCE).stdout
        done = run_with_faults(*CONVERT, SOURCE, "-o", out, fsync=os.path.realpath(self.dir))
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"{out}: written and in place, but its directory {self.dir} could not be "
                      "synced (Input/output error), so a power cut may yet lose its new name",
                      done.stderr.decode())
        self.assertEqual(out.read_bytes(), expected)
        self.assertNoStrayFiles("out.cgats")


@needs_fault_shim
class SharedSyncs(ConverterTest):
    """Small files are committed in batches that share their syncs: one
    syncfs for the data of all, one sync of a directory after the renames
    into it. Every file is still durable before its name appears, the names
    before the run ends, and a fault is reported against the file it hit."""

    FILES = 20

    def inputs(self):
        text = Measurement(380, 730, "nm{}".format, rows=3).delimited()
        (self.dir / "in").mkdir()
        (self.dir / "out").mkdir()
        return [self.write(f"in/f{i:02}.csv", text) for i in range(self.FILES)]

    def test_each_file_is_durable_before_its_rename_and_its_name_before_the_end(self):
        for jobs in (1, 4):
            with self.subTest(jobs=jobs):
                self.fresh_dir()
                inputs = self.inputs()
                log = self.dir / "shim.log"
                done = run_with_faults(*CONVERT, "-j", jobs, *inputs, "-o", f"{self.dir}/out/",
                                       log=log)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                calls = shim_log(log)
                out = os.path.realpath(self.dir / "out")
                renames = [i for i, (call, _) in enumerate(calls) if call == "rename"]
                self.assertEqual(len(renames), self.FILES)
                for i in renames:
                    temporary = calls[i][1][0]
                    self.assertIn(temporary, synced_temporaries(calls[:i]), calls)
                    later = [paths[0] for call, paths in calls[i + 1:] if call == "fsync"]
                    self.assertIn(out, later, f"{temporary}: its new name never synced")
                syncs = [call for call, _ in calls if call in ("syncfs", "fsync")]
                self.assertLess(len(syncs), self.FILES, "the files did not share their syncs")

    def test_a_fault_is_reported_against_its_file_and_the_others_converted(self):
        cases = [  # (name, shim faults, the files reported, their message)
            ("the first file's sync, which a shared syncfs uses",
             {"fsync": "*/.f00.csv.tarvik-*"}, ["f00.csv"], "cannot write: Input/output error"),
            ("a later file's sync",
             {"fsync": "*/.f07.csv.tarvik-*"}, ["f07.csv"], "cannot write: Input/output error"),
            ("a full disk on a later file",
             {"fsync": "*/.f13.csv.tarvik-*", "errno": errno.ENOSPC}, ["f13.csv"],
             "cannot write: No space left on device"),
        ]
        expected = None
        for name, faults, failing, message in cases:
            for jobs in (1, 3):
                with self.subTest(name, jobs=jobs):
                    self.fresh_dir()
                    inputs = self.inputs()
                    if expected is None:
                        expected = run(*CONVERT, inputs[0]).stdout
                    done = run_with_faults(*CONVERT, "-j", jobs, *inputs, "-o",
                                           f"{self.dir}/out/", **faults)
                    self.assertEqual(done.returncode, 1, done.stderr.decode())
                    errors = done.stderr.decode().splitlines()
                    self.assertEqual(errors, [f"tarvik-convert: {self.dir}/out/{file}: {message}"
                                              for file in failing])
                    made = sorted(path.name for path in (self.dir / "out").iterdir())
                    self.assertEqual(made, sorted(p.name for p in inputs if p.name not in failing))
                    for file in made:
                        self.assertEqual((self.dir / "out" / file).read_bytes(), expected)

    def test_a_directory_that_cannot_be_synced_is_reported_for_each_file_in_it(self):
        inputs = self.inputs()
        out = os.path.realpath(self.dir / "out")
        done = run_with_faults(*CONVERT, *inputs, "-o", f"{self.dir}/out/", fsync=out)
        self.assertEqual(done.returncode, 1)
        errors = done.stderr.decode().splitlines()
        self.assertEqual(len(errors), self.FILES, errors)
        for source, error in zip(inputs, errors):
            self.assertEqual(error, f"tarvik-convert: {self.dir}/out/{source.name}: written and in "
                             f"place, but its directory {self.dir}/out could not be synced "
                             "(Input/output error), so a power cut may yet lose its new name")
        self.assertEqual(len(list((self.dir / "out").iterdir())), self.FILES)


@needs_fault_shim
class InputChangedBetweenReadings(ConverterTest):
    """A report (or a table with colorimetry) reads the input twice, the
    check and then the conversion: a file changed between the two is
    refused, with nothing written, however it was changed."""

    def test_a_file_changed_at_the_rewind_is_refused(self):
        text = Measurement(380, 730, "nm{}".format, rows=40).delimited()
        rows_kept = len("".join(text.splitlines(keepends=True)[:11]))
        cases = [("truncated at a row", f"truncate {rows_kept}", "file"),
                 ("touched", "touch", "file"), ("replaced by a copy", "replace", "file"),
                 ("truncated, as standard input", f"truncate {rows_kept}", "stdin")]
        for name, change, given in cases:
            with self.subTest(name):
                self.fresh_dir()
                source = self.write("in.csv", text)
                out = self.dir / "out.csv"
                with open(source, "rb") as stdin:
                    done = subprocess.run(
                        [TOOL, *map(str, CONVERT), "-" if given == "stdin" else source, "-o", out,
                         "--report", self.dir / "r.csv"], stdin=stdin, capture_output=True,
                        timeout=120, env=fault_environment(rewind=source, rewind_do=change))
                self.assertEqual(done.returncode, 1, done.stderr.decode())
                shown = "standard input" if given == "stdin" else str(source)
                self.assertIn(f"{shown}: was changed by another program while it was read",
                              done.stderr.decode())
                self.assertIn("nothing written", done.stderr.decode())
                self.assertNoStrayFiles("in.csv")

    def test_an_unchanged_file_read_twice_converts(self):
        source = self.write("in.csv", Measurement(380, 730, "nm{}".format, rows=40).delimited())
        done = run_with_faults(*CONVERT, source, "--report", self.dir / "r.csv", "-o",
                               self.dir / "out.csv", rewind="/nothing/*", rewind_do="touch")
        self.assertEqual(done.returncode, 0, done.stderr.decode())


@needs_fault_shim
class FullSpool(ConverterTest):
    def test_a_full_spool_names_standard_output_and_its_directory(self):
        spool = self.dir / "spool"
        spool.mkdir()
        env = fault_environment(write=f"{spool}/*", errno=errno.ENOSPC)
        env["TMPDIR"] = str(spool)
        done = subprocess.run([TOOL, *map(str, CONVERT), SOURCE], capture_output=True,
                              env=env, timeout=120)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, b"")
        self.assertIn(f"tarvik-convert: standard output: cannot write its spool file in {spool}: "
                      "No space left on device", done.stderr.decode())


@needs_fault_shim
class RefusedThreads(ConverterTest):
    """Under a process limit the threads that start do the work: the output is
    the one a run with every thread gives, with one warning."""

    def test_jobs_and_row_threads_that_cannot_start_leave_the_same_outputs(self):
        big = self.write("big.csv", Measurement(380, 730, "nm{}".format, rows=30000).delimited())
        small = [self.write(f"s{i}.csv", Measurement(380, 730, "nm{}".format, rows=5).delimited())
                 for i in range(3)]
        cases = [  # (inputs, options, threads allowed, warning)
            ([big], ["--threads", 8], 2, "of 8 threads could be started for the rows"),
            ([big], ["--threads", 8], 0, "no thread could be started"),
            (small, ["-j", 3], 0, "only 1 of 3 jobs could be started"),
        ]
        for inputs, options, allowed, warning in cases:
            with self.subTest(options=options, allowed=allowed):
                free, limited = self.dir / "free", self.dir / "limited"
                for target in (free, limited):
                    target.mkdir(exist_ok=True)
                expected = run(*CONVERT, *options, *inputs, "-o", f"{free}/")
                self.assertEqual(expected.returncode, 0, expected.stderr.decode())
                done = run_with_faults(*CONVERT, *options, *inputs, "-o", f"{limited}/",
                                       threads=allowed)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertIn(warning, done.stderr.decode())
                self.assertEqual(done.stderr.decode().count("warning:"), 1, done.stderr.decode())
                for source in inputs:
                    self.assertEqual((limited / source.name).read_bytes(),
                                     (free / source.name).read_bytes())


if __name__ == "__main__":
    unittest.main()
