#!/usr/bin/env python3
"""What decimal commas cost: tarvik-convert on a semicolon-separated file of
36-band curves with decimal points, on its twin with decimal commas, and on
the comma-separated file of the same values.

    bench/decimal_commas_bench.py build/release/cli/tarvik-convert [--before OTHER_TOOL]
        [--rows 200000] [--threads 1] [--rounds 5]

Each round runs every command once, in turn, so the machine's drift falls on
all alike; prints the fastest round's seconds of each and its ratio to the
point file's (and, with --before, each file through the other build, an
earlier one, say: the point files' fast paths must stay as fast).
"""
import argparse
import pathlib
import random
import subprocess
import tempfile
import time


def write_files(directory, rows):
    rng = random.Random(rows)
    header = ["SampleID", "SampleName"] + [f"{nm}nm" for nm in range(380, 731, 10)]
    point, comma, csv = [";".join(header)], [";".join(header)], [",".join(header)]
    for r in range(rows):
        values = [f"{rng.uniform(0.02, 0.95):.6f}" for _ in range(36)]
        cells = [f"P{r + 1}", f"patch{r + 1}"]
        point.append(";".join(cells + values))
        comma.append(";".join(cells + [v.replace(".", ",") for v in values]))
        csv.append(",".join(cells + values))
    files = {}
    for name, lines in (("points.csv", point), ("commas.csv", comma), ("comma-separated.csv", csv)):
        path = directory / name
        path.write_text("\n".join(lines) + "\n")
        files[name] = path
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tool")
    parser.add_argument("--before")
    parser.add_argument("--rows", type=int, default=200000)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tarvik-commas-") as scratch:
        directory = pathlib.Path(scratch)
        files = write_files(directory, args.rows)
        tools = [("this", args.tool)] + ([("before", args.before)] if args.before else [])
        runs = [(label, tool, name) for label, tool in tools for name in files
                if not (label == "before" and name == "commas.csv")]
        best = {}
        for _ in range(args.rounds):
            for label, tool, name in runs:
                out = directory / "out.csv"
                start = time.perf_counter()
                subprocess.run([tool, "--from", "1", "--to", "2", "--threads", str(args.threads),
                                files[name], "-o", out], check=True, capture_output=True)
                seconds = time.perf_counter() - start
                key = (label, name)
                best[key] = min(best.get(key, seconds), seconds)
        reference = best[("this", "points.csv")]
        size = files["points.csv"].stat().st_size / 1e6
        print(f"{args.rows} rows ({size:.1f} MB), --threads {args.threads}, best of {args.rounds} rounds")
        for (label, name), seconds in best.items():
            print(f"  {label:6} {name:20} {seconds:7.3f} s  {size / seconds:7.1f} MB/s  "
                  f"x{seconds / reference:.3f} of this build's points.csv")


if __name__ == "__main__":
    main()
