#!/usr/bin/env python3
"""tarvik-compare on two generated files of many patches, beside
tarvik-convert converting one of them (one thread), interleaved over rounds.

    bench/compare_files_bench.py build/release/cli [--patches 100000] [--rounds 5]

Writes two CGATS files of 36-band curves (six significant digits) with the
same patch names, the second a little off the first; times, in every round,
`tarvik-compare A B`, `tarvik-compare A B --convert B --from 1 --to 2` and
`tarvik-convert --from 1 --to 2 --threads 1 B -o OUT`, and prints each
command's fastest round and its ratio to the conversion.
"""
import argparse
import pathlib
import random
import subprocess
import sys
import tempfile
import time


def write(path, patches, seed):
    rng = random.Random(seed)
    fields = ["SAMPLE_ID"] + [f"SPECTRAL_NM{380 + 10 * i}" for i in range(36)]
    with open(path, "w") as out:
        out.write(f"CGATS.17\nNUMBER_OF_FIELDS\t{len(fields)}\nBEGIN_DATA_FORMAT\n" + "\t".join(fields) +
                  f"\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t{patches}\nBEGIN_DATA\n")
        base = random.Random(1)
        for p in range(patches):
            level = base.uniform(0.05, 0.9)
            slope = base.uniform(-0.001, 0.001)
            values = [max(0.001, level + slope * i + rng.gauss(0, 0.002)) for i in range(36)]
            out.write(f"P{p}\t" + "\t".join(f"{v:.6g}" for v in values) + "\n")
        out.write("END_DATA\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bin", type=pathlib.Path, help="the build's cli directory")
    parser.add_argument("--patches", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        a, b = scratch / "a.cgats", scratch / "b.cgats"
        write(a, args.patches, 2)
        write(b, args.patches, 3)
        compare, convert = str(args.bin / "tarvik-compare"), str(args.bin / "tarvik-convert")
        commands = {
            "compare": [compare, a, b, "--tolerance", "100"],
            "compare, B converted": [compare, a, b, "--convert", "B", "--from", "1", "--to", "2",
                                     "--tolerance", "100"],
            "convert B": [convert, "--from", "1", "--to", "2", "--threads", "1", b, "-o",
                          scratch / "out.cgats"],
        }
        best = {name: float("inf") for name in commands}
        for _ in range(args.rounds):
            for name, command in commands.items():
                start = time.perf_counter()
                done = subprocess.run(command, capture_output=True)
                elapsed = time.perf_counter() - start
                if done.returncode not in (0, 1):
                    sys.exit(f"{name}: {done.stderr.decode()}")
                best[name] = min(best[name], elapsed)
        print(f"{args.patches} patches a file, fastest of {args.rounds} rounds:")
        for name, seconds in best.items():
            print(f"  {name:22} {seconds:7.3f} s  {seconds / best['convert B']:5.2f} x converting B")


if __name__ == "__main__":
    main()
