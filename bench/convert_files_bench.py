#!/usr/bin/env python3
"""Throughput and peak memory of tarvik-convert on generated files.

    bench/convert_files_bench.py build/release/cli/tarvik-convert [--sizes 1000,100000,1000000]
        [--threads 1,4] [--kinds csv,cgats,cgats+lab,cgats-tab,reference+lab,rows] [--repeat 3]
        [--step 5]

Writes CSV and CGATS files of 36-band curves (six significant digits, as
instruments export them; "cgats+lab" also carries CIELAB, which is checked
and recomputed; "cgats-tab" is tab-separated with names holding spaces;
"reference+lab" is a target's reference file: a bare tab-separated header
row and space-padded values, CIELAB among them) into a scratch directory, converts each from standard 1 to 2
with each --threads count, and prints input MB/s and the converter's peak
resident memory beside a plain copy of the same file through a 1 MiB buffer
(what `cat` costs). "rows" is a CSV with a wavelength a row and a column a
curve, which the converter holds whole (up to 16 MiB: 40,000 curves or so).
--step 5 (or 2, 1) writes the bands of that grid, converted with --grid 10.

    bench/convert_files_bench.py TOOL --files 10000 [--patches 24] [--jobs 1,8] [--rounds 5]
        [--before OTHER_TOOL] [--kinds csv]

Many small files instead: writes --files files of --patches curves each and,
in every round, converts them all in one run of TOOL (-j for each --jobs
count, into an empty directory) beside the durable copy: one `cp` of the
same files into an empty directory followed by `sync`, and the same `cp`
followed by `sync` of the copied files and their directory alone (an fsync
of each, untouched by other programs' dirty data).
The commands of a round run in turn and the rounds repeat, so the machine's
drift falls on all alike; prints the fastest round's seconds and each
run's ratio to the copy followed by `sync`. --before adds the same runs of
another tarvik-convert (an earlier build, say). --floor adds, for each -j
count, what the file system alone costs for writing file by file, as the
converter did before it shared its syncs: as many processes, each file's
bytes twice over (about the converted text's size) written into a new file
beside the target, fsynced and renamed into place, with no conversion.

The peak is the converter's own: /usr/bin/time's maximum resident set size
(its fork, before the exec, is a small C program), else VmHWM polled from
/proc. The ru_maxrss that wait4 returns here would not do: it counts the
forked copy of this Python process before the exec, some 10 MB, which is
more than the converter on one thread uses.
"""
import argparse
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time

BANDS = list(range(380, 731, 10))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "colorimetry"))


def lab_curves(count):
    """`count` random curves with their CIELAB (D50/2), for files with colorimetry."""
    import reference_colorimetry
    rng = random.Random(count)
    curves = []
    for _ in range(count):
        base = rng.uniform(0.05, 0.9)
        values = [f"{base + 0.05 * rng.random():.6f}" for _ in BANDS]
        # The 10 nm bands are what the converter checks the colorimetry against.
        tens = [float(v) for v, nm in zip(values, BANDS) if nm % 10 == 0]
        c = reference_colorimetry.colour(tens, 380, "D50", "2")
        curves.append((values, [f"{c[q]:.2f}" for q in "Lab"]))
    return curves


def write_file(path, kind, curves):
    rng = random.Random(curves)
    with_lab = kind.endswith("+lab")
    reference = kind == "reference+lab"
    repeated = lab_curves(min(curves, 1000)) if with_lab else None
    if kind == "rows":
        write_rows(path, rng, curves)
        return
    with open(path, "w", newline="") as out:
        if kind == "csv":
            out.write("SAMPLE_ID," + ",".join(f"{nm}nm" for nm in BANDS) + "\n")
        elif reference:
            out.write("IT8.7/1\nORIGINATOR\t\"bench\"\n"
                      "MEASUREMENT_SOURCE\t\"Illumination=D50 ObserverAngle=2\"\nNote: L a b for D50/2\n"
                      + "\t".join(["ID", "Name", "L", "a", "b"] + [f"{nm}nm" for nm in BANDS]) + "\n")
        else:
            fields = ["SAMPLE_ID"] + (["SAMPLE_NAME"] if kind == "cgats-tab" else [])
            fields += [f"SPECTRAL_NM{nm}" for nm in BANDS]
            if with_lab:
                fields += ["LAB_L", "LAB_A", "LAB_B"]
            # Stated, as instruments state it, so the converter has nothing to warn about.
            source = 'MEASUREMENT_SOURCE "Illumination=D50 ObserverAngle=2"\n' if with_lab else ""
            out.write("CGATS.17\nORIGINATOR \"bench\"\n" + source +
                      f"NUMBER_OF_FIELDS {len(fields)}\nBEGIN_DATA_FORMAT\n"
                      + ("\t" if kind == "cgats-tab" else " ").join(fields)
                      + f"\nEND_DATA_FORMAT\nNUMBER_OF_SETS {curves}\nBEGIN_DATA\n")
        separator = {"csv": ",", "cgats-tab": "\t", "reference+lab": "\t"}.get(kind, " ")
        lines = []
        for row in range(curves):
            if reference:
                spectrum, lab = repeated[row % len(repeated)]
                values = [f"patch {row + 1}"] + [v.rjust(7) for v in lab] + [v.rjust(10) for v in spectrum]
            elif with_lab:
                spectrum, lab = repeated[row % len(repeated)]
                values = spectrum + lab
            else:
                base = rng.uniform(0.05, 0.9)
                values = [f"{base + 0.05 * rng.random():.6f}" for _ in BANDS]
                if kind == "cgats-tab":
                    values = [f"patch {row + 1}"] + values
            lines.append(f"P{row + 1}" + separator + separator.join(values) + "\n")
            if len(lines) == 10000:
                out.writelines(lines)
                lines = []
        out.writelines(lines)
        if kind != "csv" and not reference:
            out.write("END_DATA\n")


def write_rows(path, rng, curves):
    """A wavelength a row, a column a curve."""
    bases = [rng.uniform(0.05, 0.9) for _ in range(curves)]
    with open(path, "w", newline="") as out:
        out.write("wavelength," + ",".join(f"P{c + 1}" for c in range(curves)) + "\n")
        for nm in BANDS:
            out.write(f"{nm}," + ",".join(f"{b + 0.05 * rng.random():.6f}" for b in bases) + "\n")


TIME = "/usr/bin/time"


def peak_from_proc(child):
    """VmHWM of a running child, sampled until it exits; MB."""
    peak = 0
    status_path = f"/proc/{child.pid}/status"
    while child.poll() is None:
        try:
            with open(status_path) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except (FileNotFoundError, ProcessLookupError):
            pass
        time.sleep(0.002)
    return child.returncode, peak / 1024


def measured(command):
    """Wall seconds and peak resident MB of one run of `command`."""
    start = time.perf_counter()
    if os.access(TIME, os.X_OK):
        with tempfile.NamedTemporaryFile("r") as report:
            status = subprocess.run([TIME, "-f", "%M", "-o", report.name, *command],
                                    stdout=subprocess.DEVNULL).returncode
            seconds = time.perf_counter() - start
            peak = int(report.read().split()[-1]) / 1024
    else:
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
        status, peak = peak_from_proc(child)
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return seconds, peak


def copy_command(source, target):
    code = ("import sys\nwith open(sys.argv[1],'rb') as i, open(sys.argv[2],'wb') as o:\n"
            "    while b := i.read(1 << 20): o.write(b)\n")
    return [sys.executable, "-c", code, source, target]


def durable_writes(target, jobs, sources):
    """The file system's part of a conversion into `target`: --floor."""
    import multiprocessing

    def write(first):
        for source in sources[first::jobs]:
            with open(source, "rb") as given:
                data = given.read() * 2
            final = os.path.join(target, os.path.basename(source))
            temporary = os.path.join(target, "." + os.path.basename(source) + ".floor")
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            os.write(fd, data)
            os.fsync(fd)
            os.close(fd)
            os.rename(temporary, final)

    workers = [multiprocessing.Process(target=write, args=(first,)) for first in range(jobs)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
        if worker.exitcode != 0:
            sys.exit("the floor's writes failed")


def many_files(arguments, grid):
    """Seconds of converting --files small files in one run against durable copies of them."""
    kind = arguments.kinds.split(",")[0]
    scratch = tempfile.mkdtemp(prefix="tarvik-bench-", dir=arguments.scratch)
    try:
        inputs = os.path.join(scratch, "in")
        os.mkdir(inputs)
        suffix = kind.replace("+", "_")
        sources = []
        for number in range(arguments.files):
            source = os.path.join(inputs, f"f{number:05}.{suffix}")
            write_file(source, kind, arguments.patches)
            sources.append(source)
        megabytes = sum(os.path.getsize(s) for s in sources) / 1e6
        outputs = os.path.join(scratch, "out")
        copied = [os.path.join(outputs, os.path.basename(s)) for s in sources]
        commands = {
            "cp + sync": [["cp", "--", *sources, outputs], ["sync"]],
            "cp + sync FILES": [["cp", "--", *sources, outputs], ["sync", "--", *copied, outputs]],
        }
        tools = [("", arguments.tool)] + ([("before ", arguments.before)] if arguments.before else [])
        for label, tool in tools:
            for jobs in [int(j) for j in arguments.jobs.split(",")]:
                commands[f"{label}-j {jobs}"] = [[tool, "--from", "1", "--to", "2", "-q", "-j",
                                                  str(jobs), *grid, *sources, "-o", outputs + "/"]]
        if arguments.floor:
            for jobs in [int(j) for j in arguments.jobs.split(",")]:
                commands[f"floor -j {jobs}"] = [[sys.executable, os.path.abspath(__file__),
                                                 "--durable-writes", outputs, str(jobs), *sources]]
        times = {name: [] for name in commands}
        for _ in range(arguments.rounds):
            for name, steps in commands.items():
                shutil.rmtree(outputs, ignore_errors=True)
                os.mkdir(outputs)
                os.sync()  # no earlier run's writes left for this one to pay for
                start = time.perf_counter()
                for step in steps:
                    subprocess.run(step, stdout=subprocess.DEVNULL, check=True)
                times[name].append(time.perf_counter() - start)
        reference = min(times["cp + sync"])
        print(f"{arguments.files:,} {kind} files of {arguments.patches} curves, {megabytes:.1f} MB; "
              f"fastest of {arguments.rounds} interleaved rounds, on {os.cpu_count()} cores")
        print(f"{'run':<18}{'seconds':>9}{'/ cp+sync':>11}   each round / cp+sync")
        for name, seconds in times.items():
            rounds = " ".join(f"{s / r:.2f}" for s, r in zip(seconds, times["cp + sync"]))
            print(f"{name:<18}{min(seconds):>9.3f}{min(seconds) / reference:>11.2f}   {rounds}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--sizes", default="1000,100000,1000000")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", default="1,4", help="thread counts, e.g. 1,8,15")
    parser.add_argument("--kinds", default="csv,cgats,cgats+lab,cgats-tab,reference+lab")
    parser.add_argument("--step", type=int, default=10, choices=(1, 2, 5, 10),
                        help="the bands' grid in nm; below 10 converted with --grid 10")
    parser.add_argument("--files", type=int, help="many small files: how many")
    parser.add_argument("--patches", type=int, default=24, help="curves in each of --files")
    parser.add_argument("--jobs", default="1,8", help="-j counts for --files")
    parser.add_argument("--rounds", type=int, default=5, help="interleaved rounds for --files")
    parser.add_argument("--before", help="another tarvik-convert to run beside TOOL (--files)")
    parser.add_argument("--floor", action="store_true",
                        help="with --files: the file system's part alone, for each -j count")
    parser.add_argument("--scratch", help="where to write the files (default: a temporary directory)")
    if len(sys.argv) > 2 and sys.argv[1] == "--durable-writes":
        durable_writes(sys.argv[2], int(sys.argv[3]), sys.argv[4:])
        return
    arguments = parser.parse_args()
    global BANDS
    BANDS = list(range(380, 731, arguments.step))
    grid = ["--grid", "10"] if arguments.step != 10 else []
    if arguments.files:
        many_files(arguments, grid)
        return
    sizes = [int(s) for s in arguments.sizes.split(",")]
    counts = [int(t) for t in arguments.threads.split(",")]
    scratch = tempfile.mkdtemp(prefix="tarvik-bench-", dir=arguments.scratch)
    try:
        header = f"{'file':<20}{'MB':>8}"
        for count in counts:
            header += f"{f'{count} thr MB/s':>14}{'peak MB':>9}"
        print(header + f"{'copy MB/s':>11}")
        for kind in arguments.kinds.split(","):
            for curves in sizes:
                suffix = kind.replace("+", "_")
                source = os.path.join(scratch, f"in_{curves}.{suffix}")
                target = os.path.join(scratch, f"out_{curves}.{suffix}")
                write_file(source, kind, curves)
                megabytes = os.path.getsize(source) / 1e6
                line = f"{kind + ' ' + format(curves, ','):<20}{megabytes:>8.1f}"
                for count in counts:
                    runs = [measured([arguments.tool, "--from", "1", "--to", "2", "--threads",
                                      str(count), *grid, source, "-o", target])
                            for _ in range(arguments.repeat)]
                    seconds, peak = min(r[0] for r in runs), max(r[1] for r in runs)
                    line += f"{megabytes / seconds:>14.1f}{peak:>9.1f}"
                copies = [measured(copy_command(source, target))
                          for _ in range(arguments.repeat)]
                copy_seconds = min(c[0] for c in copies)
                print(line + f"{megabytes / copy_seconds:>11.1f}", flush=True)
                os.remove(source)
                os.remove(target)
        print(f"(one file at a time; {os.cpu_count()} cores on this machine; peak is the "
              "converter's resident memory)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
