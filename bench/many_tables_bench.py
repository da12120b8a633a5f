#!/usr/bin/env python3
"""What threads and memory cost on a CGATS file of many small tables.

    bench/many_tables_bench.py build/release/cli/tarvik-convert [--tables 4000] [--rows 10]
    bench/many_tables_bench.py build/release/cli/tarvik-convert --memory [--tables 1000000] [--rows 1]

Each data section is far smaller than the chunk a thread is handed, so more
threads have nothing to share: converting with --threads 8 must take no
longer than with one thread. Prints the best wall time of a few runs for
--threads 1, 2, 4 and 8.

With --memory: the peak resident size (/usr/bin/time -f %M) of one
conversion without a report, with --report r.csv and with --report r.html,
and the size of each report. What a table holds must go when it ends: the
goal is at most 48 MB without a report and 64 MB with either, and an HTML
report of a few MB, at a million tables.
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


def write_many_tables(path, tables, rows):
    """The file of many_tables(), written as it is made: a million tables
    would not fit in memory as one string."""
    rng = random.Random(tables * rows)
    fields = ["SAMPLE_ID"] + [f"SPECTRAL_NM{nm}" for nm in BANDS]
    header = (f"NUMBER_OF_FIELDS {len(fields)}\nBEGIN_DATA_FORMAT\n{' '.join(fields)}\n"
              f"END_DATA_FORMAT\nNUMBER_OF_SETS {rows}\nBEGIN_DATA\n")
    # A few hundred distinct rows, each table's names its own.
    curves = [" ".join(f"{b + 0.05 * rng.random():.6f}" for _ in BANDS)
              for b in (rng.uniform(0.05, 0.9) for _ in range(257))]
    with open(path, "w") as out:
        out.write("CGATS.17\n")
        parts = []
        for t in range(tables):
            parts.append(header)
            for r in range(rows):
                parts.append(f"T{t}_{r} {curves[(t * rows + r) % len(curves)]}\n")
            parts.append("END_DATA\n")
            if len(parts) > 30000:
                out.write("".join(parts))
                parts.clear()
        out.write("".join(parts))


def peak_megabytes(command):
    """The peak resident size of `command`, in MB, as /usr/bin/time reports it."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stderr=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed:\n{result.stderr}")
    return int(result.stderr.strip().splitlines()[-1]) / 1024


def memory(convert, tables, rows, scratch):
    path = pathlib.Path(scratch) / "many_tables.cgats"
    write_many_tables(path, tables, rows)
    print(f"{tables} tables of {rows} rows, {path.stat().st_size / 1e6:.1f} MB; peak resident size:")
    base = [convert, "--from", "1", "--to", "2", "--threads", "1", "-q", str(path), "-o", "/dev/null"]
    for report in (None, "r.csv", "r.html"):
        command = base + (["--report", str(pathlib.Path(scratch) / report)] if report else [])
        peak = peak_megabytes(command)
        size = f", the report {(pathlib.Path(scratch) / report).stat().st_size / 1e6:.1f} MB" if report else ""
        print(f"  {'--report ' + report if report else 'no report':18s} {peak:7.1f} MB{size}")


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
    parser.add_argument("--memory", action="store_true", help="peak memory with and without reports")
    args = parser.parse_args()
    if args.memory:
        with tempfile.TemporaryDirectory() as scratch:
            memory(args.convert, args.tables, args.rows, scratch)
        return 0
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch) / "many_tables.cgats"
        path.write_text(many_tables(args.tables, args.rows))
        print(f"{args.tables} tables of {args.rows} rows, {path.stat().st_size / 1e6:.1f} MB")
        for threads in (1, 2, 4, 8):
            print(f"  --threads {threads}: {best_time(args.convert, path, threads, args.runs):.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
