"""What replacing a file must not lose: another run's conversion, a change
made meanwhile, a hard link's other names, the file's set-id bits, group,
extended attributes and ACLs; names as long as the file system allows; and
the failures of standard output, which must never end in status 0."""
import errno
import fcntl
import grp
import os
import pathlib
import shutil
import signal
import stat
import subprocess
import struct
import time
import unittest

from cli_harness import EXAMPLES, TOOL, ConverterTest, posix_only, read_cgats, run, run_default
from fixtures import Measurement

SOURCE = EXAMPLES / "measurements_380_730.cgats"


def large_cgats(rows):
    """A CGATS file that takes the converter a good fraction of a second."""
    return Measurement(380, 730, "SPECTRAL_NM{}".format, rows=rows).cgats()


def start(*arguments):
    return subprocess.Popen([TOOL, *map(str, arguments)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def finish(process):
    out, err = process.communicate(timeout=300)
    return process.returncode, out, err.decode()


def records(path):
    return read_cgats(path.read_text()).records


# The lock held here is flock(2); test_platform.py runs two programs on Windows.
@posix_only
class ConcurrentInPlace(ConverterTest):
    def test_a_second_run_waits_for_the_first_and_converts_its_result(self):
        path = self.write("shared.cgats", large_cgats(20000))
        with open(path, "rb") as held:
            # Holding the lock as a run would: both must wait, then take turns.
            fcntl.flock(held, fcntl.LOCK_EX)
            first = start("--from", 1, "--to", 2, "-q", "--in-place", path)
            time.sleep(0.2)
            second = start("--from", 2, "--to", 0, "-q", "--in-place", path)
            time.sleep(0.3)
            self.assertIsNone(first.poll(), "a run went ahead without the lock")
            self.assertIsNone(second.poll(), "a run went ahead without the lock")
            fcntl.flock(held, fcntl.LOCK_UN)
        for process in (first, second):
            status, _, err = finish(process)
            self.assertEqual(status, 0, err)
            self.assertIn(f"{path}: waiting for another program that holds its lock", err)
        found = records(path)
        self.assertEqual(len(found), 1)
        self.assertRegex(found[0], "from=1 to=2.*; .*from=2 to=0")
        self.assertNoStrayFiles("shared.cgats")

    def test_an_input_changed_during_the_conversion_is_left_as_changed(self):
        def append(path):
            with open(path, "a") as out:
                out.write("# added by an editor\n")

        def replace(path):
            newer = path.with_name("newer")
            newer.write_text(path.read_text() + "# saved by an editor\n")
            os.rename(newer, path)

        for name, change in [("appended to", append), ("replaced", replace)]:
            with self.subTest(name):
                directory = self.fresh_dir()
                path = self.write("busy.cgats", large_cgats(40000))
                process = start("--from", 1, "--to", 2, "-q", "--threads", 1, "--in-place",
                                path)
                # The temporary file appears once the input is locked. The
                # run is stopped there, as the whole conversion takes less
                # time than the editor's change, and goes on after it.
                deadline = time.monotonic() + 60
                while not any(p.name.startswith(".busy") for p in directory.iterdir()):
                    self.assertIsNone(process.poll(), "the run ended before its output began")
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.001)
                process.send_signal(signal.SIGSTOP)
                try:
                    change(path)
                finally:
                    process.send_signal(signal.SIGCONT)
                changed = path.read_bytes()
                status, out, err = finish(process)
                self.assertEqual(status, 1, err)
                self.assertIn(str(path), err)
                self.assertIn("changed by another program", err)
                self.assertEqual(path.read_bytes(), changed)
                self.assertNoStrayFiles("busy.cgats")


class HardLinks(ConverterTest):
    def test_in_place_refuses_a_file_with_another_name_and_points_to_o(self):
        path = self.write("linked.cgats", SOURCE.read_bytes())
        other = self.dir / "other-name.cgats"
        os.link(path, other)
        done = run("--from", 1, "--to", 2, "--in-place", path)
        self.assertEqual(done.returncode, 1)
        message = done.stderr.decode()
        self.assertIn(f"{path}: has 2 hard links", message)
        self.assertIn("-o", message)
        self.assertEqual(path.read_bytes(), SOURCE.read_bytes())
        self.assertTrue(os.path.samefile(path, other))
        self.assertNoStrayFiles("linked.cgats", "other-name.cgats")

        converted = self.dir / "converted.cgats"
        done = run("--from", 1, "--to", 2, path, "-o", converted)
        self.assertEqual(done.returncode, 0, done.stderr.decode())


def other_group():
    """A group this user may give a file, other than its own where possible."""
    if os.geteuid() == 0:
        for entry in grp.getgrall():
            if entry.gr_gid != os.getegid():
                return entry.gr_gid
    groups = [g for g in os.getgroups() if g != os.getegid()]
    return groups[0] if groups else os.getegid()


def access_acl(user_id):
    """system.posix_acl_access granting `user_id` read, as setfacl writes it."""
    entries = [(0x01, 6, 0xFFFFFFFF), (0x02, 4, user_id), (0x04, 4, 0xFFFFFFFF),
               (0x10, 4, 0xFFFFFFFF), (0x20, 0, 0xFFFFFFFF)]  # user, named user, group, mask, other
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries)


# Owners, modes, set-id bits and xattrs are POSIX (docs/converter.md).
@posix_only
class KeptAttributes(ConverterTest):
    def replace(self, how, path):
        if how == "--in-place":
            return run("--from", 1, "--to", 2, "--in-place", path)
        return run("--from", 1, "--to", 2, SOURCE, "-o", path)

    def test_set_gid_bit_and_group_survive(self):
        # Group-executable: a chown clears set-gid then, and a run as root chowns.
        group = other_group()
        for how in ["--in-place", "-o"]:
            with self.subTest(how):
                self.fresh_dir()
                path = self.write("kept.cgats", SOURCE.read_bytes())
                os.chown(path, -1, group)
                os.chmod(path, 0o2750)
                done = self.replace(how, path)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertIn(b"TARVIK_CONVERSION", path.read_bytes())
                self.assertEqual(path.stat().st_gid, group)
                self.assertEqual(oct(stat.S_IMODE(path.stat().st_mode)), oct(0o2750))
                self.assertNoStrayFiles("kept.cgats")

    @unittest.skipUnless(os.geteuid() == 0, "only root can give a file to another user")
    def test_set_uid_bit_and_owner_survive_a_run_as_root(self):
        path = self.write("owned.cgats", SOURCE.read_bytes())
        os.chown(path, 65534, other_group())
        os.chmod(path, 0o4750)
        done = self.replace("--in-place", path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual((path.stat().st_uid, path.stat().st_gid), (65534, other_group()))
        self.assertEqual(oct(stat.S_IMODE(path.stat().st_mode)), oct(0o4750))

    def attribute_or_skip(self, path, name, value):
        try:
            os.setxattr(path, name, value)
        except OSError as error:
            if error.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
                self.skipTest(f"{self.dir} has no {name.split('.')[0]} extended attributes")
            raise

    def test_user_extended_attribute_survives(self):
        for how in ["--in-place", "-o"]:
            with self.subTest(how):
                self.fresh_dir()
                path = self.write("tagged.cgats", SOURCE.read_bytes())
                self.attribute_or_skip(path, "user.tarvik.origin", b"press 4, lab 2")
                done = self.replace(how, path)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertIn(b"TARVIK_CONVERSION", path.read_bytes())
                self.assertEqual(os.getxattr(path, "user.tarvik.origin"), b"press 4, lab 2")

    def test_access_control_list_survives(self):
        path = self.write("shared.cgats", SOURCE.read_bytes())
        os.chmod(path, 0o640)
        if shutil.which("setfacl"):
            subprocess.run(["setfacl", "-m", "u:65534:r", str(path)], check=True)
        else:  # the same list setfacl would write, set through its attribute
            self.attribute_or_skip(path, "system.posix_acl_access", access_acl(65534))
        acl = os.getxattr(path, "system.posix_acl_access")
        done = self.replace("--in-place", path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertIn(b"TARVIK_CONVERSION", path.read_bytes())
        self.assertEqual(os.getxattr(path, "system.posix_acl_access"), acl)
        self.assertEqual(oct(stat.S_IMODE(path.stat().st_mode)), oct(0o640))


class LongNames(ConverterTest):
    def test_names_of_255_bytes_are_written(self):
        expected = run("--from", 1, "--to", 2, SOURCE).stdout
        names = ["a" * 249 + ".cgats", "é" * 122 + "patch.cgats"]  # both 255 bytes
        for name in names:
            self.assertEqual(len(name.encode()), 255)
            for how in ["-o", "--in-place"]:
                with self.subTest(name=name[:8], how=how):
                    self.fresh_dir()
                    path = self.dir / name
                    if how == "-o":
                        done = run("--from", 1, "--to", 2, SOURCE, "-o", path)
                    else:
                        path.write_bytes(SOURCE.read_bytes())
                        done = run("--from", 1, "--to", 2, "--in-place", path)
                    self.assertEqual(done.returncode, 0, done.stderr.decode())
                    self.assertEqual(path.read_bytes(), expected)
                    self.assertNoStrayFiles(name)


@unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full to fill standard output")
class StandardOutputFailures(ConverterTest):
    def test_a_full_standard_output_exits_1_and_says_so(self):
        cases = [("help", ["--help"]), ("version", ["--version"]),
                 ("converted file", ["--from", 1, "--to", 2, SOURCE]),
                 ("shown patch", ["--from", 1, "--to", 2, "--show", SOURCE, "-o", "out.cgats"])]
        for name, arguments in cases:
            with self.subTest(name):
                self.fresh_dir()
                with open("/dev/full", "wb") as full:
                    done = subprocess.run([TOOL, *map(str, arguments)], stdout=full,
                                          stderr=subprocess.PIPE, cwd=self.dir, timeout=120)
                self.assertEqual(done.returncode, 1, name)
                self.assertIn(b"standard output: cannot write", done.stderr)

    def test_a_closed_standard_output_is_no_fault_when_nothing_goes_there(self):
        out = self.dir / "out.cgats"
        done = subprocess.run(["sh", "-c", 'exec "$0" "$@" >&-', TOOL, "--from", "1", "--to",
                               "2", str(SOURCE), "-o", str(out)], capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertIn(b"TARVIK_CONVERSION", out.read_bytes())

    def test_a_closed_standard_output_that_is_written_exits_1(self):
        # Closed from the start, descriptor 1 would go to the first file the
        # program opens (standard input's spool, the output's), and the
        # converted file would be written into that and lost.
        cases = [("file in, standard output", [str(SOURCE)], None),
                 ("standard input, standard output", ["-", "-o", "-"], SOURCE),
                 ("help", ["--help"], None)]
        for name, arguments, stdin in cases:
            with self.subTest(name):
                with open(stdin or os.devnull, "rb") as given:
                    done = subprocess.run(["sh", "-c", 'exec "$0" "$@" >&-', TOOL, "--from", "1",
                                           "--to", "2", *arguments], stdin=given,
                                          stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(done.returncode, 1, name)
                self.assertIn(b"standard output: cannot write", done.stderr)


# /dev/stdout, /dev/fd/N and /proc/self/fd/N, and sh redirections around them.
@posix_only
class DescriptorOutputs(ConverterTest):
    """An output path that names one of the program's own descriptors is
    written to that descriptor, where it stands: never the file behind it
    replaced, which would lose the log's earlier lines or a group's header."""

    def shell(self, script):
        return subprocess.run(["sh", "-c", script, TOOL, "--from", "1", "--to", "2", str(SOURCE)],
                              capture_output=True, cwd=self.dir, timeout=120)

    def test_what_else_goes_to_the_descriptor_is_kept(self):
        converted = run_default("--from", 1, "--to", 2, SOURCE).stdout
        cases = [  # (name, shell script, file it goes to, what else is there)
            ("appended log", 'exec "$0" "$@" -o /dev/stdout >> log', "log", (b"earlier\n", b"")),
            ("group", '{ echo header; "$0" "$@" -o /dev/stdout; echo footer; } > log', "log",
             (b"header\n", b"footer\n")),
            ("standard error", '{ echo header >&2; "$0" "$@" -o /dev/stderr; echo footer >&2; } 2> log',
             "log", (b"header\n", b"footer\n")),
            ("/proc/self/fd/1", 'exec "$0" "$@" -o /proc/self/fd/1 >> log', "log", (b"earlier\n", b"")),
            ("/dev/fd/3", 'exec "$0" "$@" -o /dev/fd/3 3>> log', "log", (b"earlier\n", b"")),
            ("a link to /dev/stdout", 'ln -s /dev/stdout out && exec "$0" "$@" -o out >> log', "log",
             (b"earlier\n", b"")),
            ("the log by its name", 'exec "$0" "$@" -o log >> log', "log", (b"earlier\n", b"")),
        ]
        for name, script, target, (before, after) in cases:
            with self.subTest(name):
                self.fresh_dir()
                log = self.write("log", b"earlier\n")
                inode = log.stat().st_ino
                done = self.shell(script)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertEqual((self.dir / target).read_bytes(), before + converted + after)
                self.assertEqual(log.stat().st_ino, inode, "the file behind it was replaced")
                self.assertFalse([p for p in self.dir.iterdir() if ".tarvik-" in p.name])

    def test_a_refused_file_writes_nothing_to_the_descriptor(self):
        self.write("bad.cgats", SOURCE.read_text().replace("END_DATA\n", ""))
        done = subprocess.run(["sh", "-c", '{ echo header; "$0" --from 1 --to 2 bad.cgats '
                               '-o /dev/stdout; echo footer; } > log', TOOL],
                              capture_output=True, cwd=self.dir, timeout=120)
        self.assertEqual(done.returncode, 0)  # the group's last command
        self.assertEqual((self.dir / "log").read_bytes(), b"header\nfooter\n")
        self.assertIn(b"bad.cgats", done.stderr)

    def test_a_descriptor_not_open_for_writing_is_refused(self):
        cases = [("closed descriptor", 'exec "$0" "$@" -o /dev/fd/7', "names descriptor 7"),
                 ("closed standard output", 'exec "$0" "$@" -o /dev/stdout >&-',
                  "names standard output"),
                 ("read-only descriptor", 'exec "$0" "$@" -o /dev/fd/5 5< log',
                  "names descriptor 5")]
        for name, script, message in cases:
            with self.subTest(name):
                self.fresh_dir()
                log = self.write("log", b"earlier\n")
                done = self.shell(script)
                self.assertEqual(done.returncode, 1, name)
                self.assertIn(message + ", which is not open for writing; nothing written",
                              done.stderr.decode())
                self.assertEqual(log.read_bytes(), b"earlier\n")
                self.assertNoStrayFiles("log")

    def test_show_goes_to_standard_error_when_the_output_is_standard_output(self):
        done = self.shell('exec "$0" "$@" --show -o /dev/stdout > log')
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual((self.dir / "log").read_bytes(),
                         run_default("--from", 1, "--to", 2, SOURCE).stdout)
        self.assertIn(b"patch", done.stderr.lower())

    def test_the_report_may_not_share_standard_output_with_the_output(self):
        done = run("--from", 1, "--to", 2, SOURCE, "--report", "/dev/stdout")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, b"")


class StandardCodes(ConverterTest):
    def test_codes_outside_the_library_are_refused_even_when_equal(self):
        for codes in [(7, 7, 0), (1, 1, 9), (3, 3, 0), (-1, -1, 0), (0, 0, 2), (0, 7, 0),
                      (2, 2, -1)]:
            with self.subTest(codes):
                self.fresh_dir()
                path = self.write("in.cgats", SOURCE.read_bytes())
                source, target, condition = codes
                arguments = ["--from", source, "--to", target, "--condition", condition]
                done = run(*arguments, path)
                self.assertEqual(done.returncode, 2, done.stderr.decode())
                self.assertEqual(done.stdout, b"")
                self.assertIn(f"from standard {source} to standard {target} under condition "
                              f"{condition} is not offered", done.stderr.decode())
                done = run(*arguments, "--in-place", path)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(path.read_bytes(), SOURCE.read_bytes())
                self.assertNoStrayFiles("in.cgats")

    def test_equal_known_codes_still_copy(self):
        for source, condition in [(0, 0), (1, 1), (2, 0)]:
            with self.subTest(standard=source, condition=condition):
                done = run("--from", source, "--to", source, "--condition", condition, SOURCE)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertRegex(read_cgats(done.stdout.decode()).records[0],
                                 f"from={source} to={source} condition={condition} ")


if __name__ == "__main__":
    unittest.main()
