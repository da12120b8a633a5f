#!/usr/bin/env python3
"""How soon Ctrl-C stops tarvik_standard.convert_file and read_measurements.

    PYTHONPATH=build/release/bindings/python/stage-1 /usr/bin/python3 bench/python_interrupt_bench.py \\
        [--curves 1000000] [--kinds csv,cgats+lab] [--threads 1,8] [--rounds 3]

Writes the files convert_files_bench.py writes; for each, times a whole
conversion into a path, then sends this process SIGINT from a timer thread
halfway through and times the KeyboardInterrupt from the signal, and says
whether the target was left absent with no temporary beside it. The same
for read_measurements. Prints the slowest of --rounds. Not a test: nothing
is asserted.
"""
import argparse
import os
import shutil
import signal
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from convert_files_bench import write_file  # noqa: E402

import tarvik_standard  # noqa: E402


def interrupted(run, after):
    """Seconds from SIGINT, sent `after` seconds in, to KeyboardInterrupt; None when the run ended first."""
    sent = []

    def send():
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(after, send)
    timer.start()
    try:
        run()
    except KeyboardInterrupt:
        return time.perf_counter() - sent[0]
    finally:
        timer.cancel()
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--curves", type=int, default=1_000_000)
    parser.add_argument("--kinds", default="csv,cgats+lab")
    parser.add_argument("--threads", default="1,8")
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    signal.signal(signal.SIGINT, signal.default_int_handler)
    scratch = tempfile.mkdtemp(prefix="tarvik-interrupt-")
    try:
        print(f"{'file':<14}{'MB':>6}{'use':>26}{'whole s':>9}{'to KeyboardInterrupt s':>24}{'target left':>13}")
        for kind in arguments.kinds.split(","):
            source = os.path.join(scratch, "in." + kind.replace("+", "_"))
            target = os.path.join(scratch, "out")
            write_file(source, kind, arguments.curves)
            sources = sorted(os.listdir(scratch))
            megabytes = os.path.getsize(source) / 1e6
            uses = [(f"convert_file, {n} thread{'s' if n > 1 else ''}",
                     lambda n=n: tarvik_standard.convert_file(source, target, from_standard=1, to_standard=2,
                                                              threads=n))
                    for n in map(int, arguments.threads.split(","))]
            uses.append(("read_measurements", lambda: tarvik_standard.read_measurements(source)))
            for use, run in uses:
                start = time.perf_counter()
                run()
                whole = time.perf_counter() - start
                if os.path.exists(target):
                    os.remove(target)
                delays, untouched = [], True
                for _ in range(arguments.rounds):
                    delays.append(interrupted(run, whole / 2))
                    untouched = untouched and sorted(os.listdir(scratch)) == sources
                    if os.path.exists(target):
                        os.remove(target)
                slowest = "ran to its end" if None in delays else f"{max(delays):.3f}"
                print(f"{kind:<14}{megabytes:>6.0f}{use:>26}{whole:>9.2f}{slowest:>24}"
                      f"{'yes' if untouched else 'NO':>13}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
