"""Nanoseconds per curve of tarvik_standard.convert() beside numpy.copy.

Runs the installed (or PYTHONPATH's) tarvik_standard package, compiled
extension included, on batches of 1, 10^3, 10^5 and 10^6 curves of 36 bands:
single-threaded, on every available core, and on every core into a
preallocated out=; and one 36-value list. Each figure is the fastest of
several repetitions. Not a test: nothing is asserted.

    PYTHONPATH=build/release/bindings/python/stage-1 /usr/bin/python3 bench/python_batch_bench.py
"""

import argparse
import time

import numpy

import tarvik_standard
from tarvik_standard import _native, available_cores, convert

BANDS = 36
SIZES = (1, 10**3, 10**5, 10**6)


def fastest_ns(function, calls, repetitions):
    """Nanoseconds per call, the fastest of `repetitions` runs of `calls` calls."""
    best = float("inf")
    for _ in range(repetitions):
        start = time.perf_counter_ns()
        for _ in range(calls):
            function()
        best = min(best, (time.perf_counter_ns() - start) / calls)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=5)
    options = parser.parse_args()
    threads = available_cores()
    print(f"tarvik_standard {tarvik_standard.__version__} from {tarvik_standard.__file__}")
    print(f"compiled extension: {'yes' if _native.batch is not None else 'NO (ctypes path)'}; "
          f"{threads} cores available; numpy {numpy.__version__}")

    curve = [0.2 + 0.01 * i for i in range(BANDS)]
    per_list = fastest_ns(lambda: convert(curve, 1, 2), 20000, options.repetitions)
    print(f"one list of {BANDS} floats: {per_list:,.0f} ns per call (goal: at most 2,000)")
    print()
    header = ("curves", "1 thread", f"{threads} threads", "into out=", "numpy.copy",
              "1 thread / copy")
    print("{:>9} {:>12} {:>12} {:>12} {:>12} {:>16}".format(*header))
    generator = numpy.random.default_rng(1)
    for size in SIZES:
        curves = generator.uniform(0.0, 1.0, size=(size, BANDS))
        out = numpy.empty_like(curves)
        calls = max(1, 10**6 // (size * 10)) if size > 1 else 20000

        def per_curve(function):
            return fastest_ns(function, calls, options.repetitions) / size

        single = per_curve(lambda: convert(curves, 1, 2))
        many = per_curve(lambda: convert(curves, 1, 2, threads=None))
        # A new result array is new memory, whose first touch costs page faults.
        into = per_curve(lambda: convert(curves, 1, 2, out=out, threads=None))
        copy = per_curve(lambda: numpy.copy(curves))
        print(f"{size:>9,} {single:>9,.1f} ns {many:>9,.1f} ns {into:>9,.1f} ns "
              f"{copy:>9,.1f} ns {single / copy:>16.2f}")
    print()
    print("ns per curve; goal: 10^5 curves on 1 thread at most 2 x numpy.copy")


if __name__ == "__main__":
    main()
