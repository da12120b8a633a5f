#!/usr/bin/env python3
"""Throughput of tarvik_standard.convert_file beside tarvik-convert on the same files.

    PYTHONPATH=build/release/bindings/python/stage-1 /usr/bin/python3 bench/python_file_bench.py \\
        build/release/cli/tarvik-convert [--sizes 100000,1000000] [--threads 1,4] [--kinds csv,cgats,cgats+lab]

Writes the files convert_files_bench.py writes, converts each from standard 1
to 2 into a file, by the program (its whole run, start-up included) and by
convert_file in this process (path in, path out, as the program does), on
each --threads count, and prints input MB/s of both and their ratio. Each
figure is the fastest of --repeat runs. Not a test: nothing is asserted.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from convert_files_bench import write_file  # noqa: E402  (the same files as the program's benchmark)

import tarvik_standard  # noqa: E402
from tarvik_standard import convert_file  # noqa: E402


def cpu_seconds():
    """User and system time of this process and of its children, so far."""
    own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def fastest(runs, repeat):
    """The fastest wall and CPU seconds of each of `runs`, taken in turn, so
    that a change in the machine's load falls on both alike."""
    wall = [float("inf")] * len(runs)
    cpu = [float("inf")] * len(runs)
    for _ in range(repeat):
        for i, run in enumerate(runs):
            start, start_cpu = time.perf_counter(), cpu_seconds()
            run()
            wall[i] = min(wall[i], time.perf_counter() - start)
            cpu[i] = min(cpu[i], cpu_seconds() - start_cpu)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool")
    parser.add_argument("--sizes", default="100000,1000000")
    parser.add_argument("--threads", default="1,4")
    parser.add_argument("--kinds", default="csv,cgats,cgats+lab")
    parser.add_argument("--repeat", type=int, default=3)
    arguments = parser.parse_args()
    counts = [int(t) for t in arguments.threads.split(",")]
    print(f"tarvik_standard {tarvik_standard.__version__} from {tarvik_standard.__file__}")
    scratch = tempfile.mkdtemp(prefix="tarvik-file-bench-")
    try:
        print(f"{'file':<22}{'MB':>7}{'threads':>9}{'program MB/s':>14}{'convert_file MB/s':>19}{'ratio':>8}"
              f"{'program CPU s':>15}{'convert_file CPU s':>20}{'ratio':>8}")
        for kind in arguments.kinds.split(","):
            for curves in (int(s) for s in arguments.sizes.split(",")):
                suffix = kind.replace("+", "_")
                source = os.path.join(scratch, f"in_{curves}.{suffix}")
                target = os.path.join(scratch, f"out_{curves}.{suffix}")
                write_file(source, kind, curves)
                megabytes = os.path.getsize(source) / 1e6
                for count in counts:
                    command = [arguments.tool, "--from", "1", "--to", "2", "--threads", str(count),
                               source, "-o", target]
                    subprocess.run(command, check=True)
                    with open(target, "rb") as file:
                        expected = file.read()
                    (program, python), (program_cpu, python_cpu) = fastest(
                        [lambda: subprocess.run(command, check=True),
                         lambda: convert_file(source, target, from_standard=1, to_standard=2, threads=count)],
                        arguments.repeat)
                    with open(target, "rb") as file:
                        if file.read() != expected:
                            sys.exit(f"convert_file and the program differ on {source}")
                    print(f"{kind + ' ' + format(curves, ','):<22}{megabytes:>7.1f}{count:>9}"
                          f"{megabytes / program:>14.1f}{megabytes / python:>19.1f}{program / python:>8.2f}"
                          f"{program_cpu:>15.2f}{python_cpu:>20.2f}{program_cpu / python_cpu:>8.2f}",
                          flush=True)
                os.remove(source)
                os.remove(target)
        print(f"(ratios: the program's seconds over convert_file's, wall and CPU (user and system, "
              f"all threads); {os.cpu_count()} cores on this machine)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
