#!/usr/bin/env python3
"""What threads cost on a CGATS file of many small tables.

    bench/many_tables_bench.py build/release/cli/tarvik-convert [--tables 4000] [--rows 10]

Each data section is far smaller than the chunk a thread is handed, so more
threads have nothing to share: converting with --threads 8 must take no
longer than with one thread. Prints the best wall time of a few runs for
--threads 1, 2, 4 and 8.
"""
import argparse
import pathlib
import random
import subprocess
import sys
import tempfile
import time

BANDS = list(range(380, 731, 10))


def many_tables(tables, rows):
    rng = random.Random(tables * rows)
    fields = ["SAMPLE_ID"] + [f"SPECTRAL_NM{nm}" for nm in BANDS]
    parts = ["CGATS.17\n"]
    for t in range(tables):
        parts.append(f"NUMBER_OF_FIELDS {len(fields)}\nBEGIN_DATA_FORMAT\n{' '.join(fields)}\n"
                     f"END_DATA_FORMAT\nNUMBER_OF_SETS {rows}\nBEGIN_DATA\n")
        for r in range(rows):
            base = rng.uniform(0.05, 0.9)
            values = " ".join(f"{base + 0.05 * rng.random():.6f}" for _ in BANDS)
            parts.append(f"T{t}_{r} {values}\n")
        parts.append("END_DATA\n")
    return "".join(parts)


def best_time(convert, path, threads, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([convert, "--from", "1", "--to", "2", "--threads", str(threads), "-q",
                        str(path), "-o", "/dev/null"], check=True)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("convert")
    parser.add_argument("--tables", type=int, default=4000)
    parser.add_argument("--rows", type=int, default=10)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch) / "many_tables.cgats"
        path.write_text(many_tables(args.tables, args.rows))
        print(f"{args.tables} tables of {args.rows} rows, {path.stat().st_size / 1e6:.1f} MB")
        for threads in (1, 2, 4, 8):
            print(f"  --threads {threads}: {best_time(args.convert, path, threads, args.runs):.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
