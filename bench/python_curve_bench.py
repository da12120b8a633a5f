"""One curve a call from Python: tarvik_standard.convert() beside numpy.add.

The reference is numpy.add of two 36-sample float64 arrays, a call of about
the same size that any numpy user makes. Rounds interleave the three calls
(a numpy array curve, a list of floats, numpy.add), each timed over a batch
of calls, and the ratios are taken within each round; the figures are the
best round's, the ratios' medians over the rounds are printed beside them.
Not a test: nothing is asserted.

    PYTHONPATH=build/release/bindings/python/stage-1 /usr/bin/python3 bench/python_curve_bench.py
"""

import argparse
import statistics
import time

import numpy

import tarvik_standard
from tarvik_standard import _native, convert

BANDS = 36


def per_call_ns(function, calls):
    start = time.perf_counter_ns()
    for _ in range(calls):
        function()
    return (time.perf_counter_ns() - start) / calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--calls", type=int, default=20000)
    options = parser.parse_args()
    print(f"tarvik_standard {tarvik_standard.__version__} from {tarvik_standard.__file__}")
    print(f"compiled extension: {'yes' if _native.batch is not None else 'NO (ctypes path)'}; "
          f"numpy {numpy.__version__}")
    array = numpy.random.default_rng(1).uniform(0.02, 0.98, BANDS)
    other = array.copy()
    values = array.tolist()
    calls = {
        "ndarray": lambda: convert(array, 1, 2),
        "list": lambda: convert(values, 1, 2),
        "numpy.add": lambda: numpy.add(array, other),
    }
    for function in calls.values():
        per_call_ns(function, options.calls // 10)  # warm up, load the library
    rounds = []
    for _ in range(options.rounds):
        rounds.append({name: per_call_ns(function, options.calls)
                       for name, function in calls.items()})
    best = {name: min(r[name] for r in rounds) for name in calls}
    ratio = {name: statistics.median(r[name] / r["numpy.add"] for r in rounds)
             for name in ("ndarray", "list")}
    print(f"{options.rounds} interleaved rounds of {options.calls} calls each")
    print(f"{'':>10} {'best ns':>9} {'median ratio to numpy.add':>27} {'goal':>6}")
    print(f"{'numpy.add':>10} {best['numpy.add']:9.0f}")
    for name, goal in (("ndarray", 1.5), ("list", 2.0)):
        print(f"{name:>10} {best[name]:9.0f} {ratio[name]:27.2f} {goal:6.1f}")


if __name__ == "__main__":
    main()
