#!/usr/bin/env python3
"""tarvik-convert beside the text floor and a plain copy, in one run.

    bench/text_floor_bench.py build/release [--megabytes 100] [--threads 1,2,4,8]
        [--decimals shortest,own,keep,4]

Writes a CSV and a CGATS file of 36-band curves with 4 to 6 decimals (as
instruments export them), then converts each from standard 1 to 2 with every
thread count asked for, and runs build/release/bench/tarvik_text_floor over
the same file: "std" reads every number with std::from_chars and writes it
with std::to_chars, "fast" does the same with fast_float and Dragonbox, and
"copy" copies the file through a 1 MiB buffer. Prints input MB/s (the fastest
of --repeat rounds, wall time of the whole process; a round runs every
command once, so that the machine's drift falls on all alike; each replaces
its own last output, after a sync), the
converter's one-thread ratio to the std floor and its eight-thread ratio to
the copy. Each --decimals choice (shortest, keep, N) is a row of its own,
run in the same rounds; a row other than shortest also gives its one-thread
speed against shortest's. --before OTHER_TOOL adds rows for another
tarvik-convert (an earlier build, say), measured in the same run.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

BANDS = list(range(380, 731, 10))


def write_file(path, kind, megabytes):
    rng = random.Random(36)
    separator = "," if kind == "csv" else " "
    rows = []
    for row in range(2000):
        base = rng.uniform(0.05, 0.9)
        values = []
        for _ in BANDS:
            decimals = rng.randint(4, 6)
            values.append(f"{base + 0.05 * rng.random():.{decimals}f}")
        rows.append(separator + separator.join(values) + "\n")
    size = sum(len(r) + 8 for r in rows)
    count = max(1, int(megabytes * 1e6 / size) * len(rows))
    with open(path, "w", newline="") as out:
        if kind == "csv":
            out.write("SAMPLE_ID," + ",".join(f"{nm}nm" for nm in BANDS) + "\n")
        else:
            fields = ["SAMPLE_ID"] + [f"SPECTRAL_NM{nm}" for nm in BANDS]
            out.write("CGATS.17\nORIGINATOR \"bench\"\n"
                      f"NUMBER_OF_FIELDS {len(fields)}\nBEGIN_DATA_FORMAT\n"
                      + " ".join(fields) + f"\nEND_DATA_FORMAT\nNUMBER_OF_SETS {count}\n"
                      "BEGIN_DATA\n")
        out.writelines(f"P{row + 1}{rows[row % len(rows)]}" for row in range(count))
        out.write("END_DATA\n" if kind != "csv" else "")


def seconds(command):
    # No earlier run's writes still pending: otherwise one command pays for
    # writing back another's output.
    os.sync()
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", help="the release build directory")
    parser.add_argument("--megabytes", type=float, default=100)
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--scratch", help="where to write the files (default: a temporary directory)")
    parser.add_argument("--before", help="another tarvik-convert to measure beside this one")
    parser.add_argument("--decimals", default="shortest,own,keep,4",
                        help="the --decimals choices to run, comma-separated (shortest, keep, N)")
    arguments = parser.parse_args()
    tool = os.path.join(arguments.build, "cli", "tarvik-convert")
    floor = os.path.join(arguments.build, "bench", "tarvik_text_floor")
    for program in (tool, floor):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is not built")
    threads = [int(t) for t in arguments.threads.split(",")]
    choices = arguments.decimals.split(",")
    scratch = tempfile.mkdtemp(prefix="tarvik-floor-", dir=arguments.scratch)
    try:
        header = f"{'file':<18}{'MB':>7}" + "".join(f"{f'{t} thr':>9}" for t in threads)
        print(header + f"{'std':>9}{'fast':>9}{'copy':>9}{'1 thr/std':>11}{'8 thr/copy':>11}"
              f"{'1 thr/shortest':>16}   (input MB/s)")
        for kind in ("csv", "cgats"):
            source = os.path.join(scratch, f"in.{kind}")
            target = os.path.join(scratch, f"out.{kind}")
            write_file(source, kind, arguments.megabytes)
            megabytes = os.path.getsize(source) / 1e6
            programs = [("", tool)] + ([("<", arguments.before)] if arguments.before else [])
            rows = [(f"{kind} {choice}{mark}", program, choice)
                    for mark, program in programs for choice in choices]
            # Each command replaces its own last output, as a rerun does.
            commands = {("floor", mode): [floor, mode, source, f"{target}.{mode}"]
                        for mode in ("std", "fast", "copy")}
            for number, (label, program, choice) in enumerate(rows):
                for count in threads:
                    commands[(label, count)] = [program, "--from", "1", "--to", "2", "--threads",
                                                str(count), "--decimals", choice, source,
                                                "-o", f"{target}.{number}.{count}"]
            # Rounds of every command, not every command's runs in a row: the
            # machine's drift then falls on all of them alike.
            best = {}
            for _ in range(arguments.repeat):
                for key, command in commands.items():
                    elapsed = seconds(command)
                    best[key] = min(best.get(key, elapsed), elapsed)
            rate = {key: megabytes / elapsed for key, elapsed in best.items()}
            floors = {mode: rate[("floor", mode)] for mode in ("std", "fast", "copy")}
            for label, program, choice in rows:
                rates = {count: rate[(label, count)] for count in threads}
                line = f"{label:<18}{megabytes:>7.0f}" + "".join(f"{rates[t]:>9.1f}" for t in threads)
                line += f"{floors['std']:>9.1f}{floors['fast']:>9.1f}{floors['copy']:>9.1f}"
                line += f"{rates[1] / floors['std']:>10.2f}x" if 1 in rates else " " * 11
                line += f"{rates[8] / floors['copy']:>10.2f}x" if 8 in rates else " " * 11
                shortest = label.replace(f" {choice}", " shortest", 1)
                if choice != "shortest" and 1 in rates and (shortest, 1) in rate:
                    line += f"{rates[1] / rate[(shortest, 1)]:>15.2f}x"
                print(line, flush=True)
            os.remove(source)
            for command in commands.values():
                if os.path.exists(command[-1]):
                    os.remove(command[-1])
        note = "; a row ending in < is --before" if arguments.before else ""
        print(f"({os.cpu_count()} cores on this machine; the floor runs on one thread{note})")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
