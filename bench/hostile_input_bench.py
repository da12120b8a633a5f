#!/usr/bin/env python3
"""Time and peak memory of tarvik-convert on two files built to hurt it.

    bench/hostile_input_bench.py build/release/cli/tarvik-convert [--line-mb 200]

- a CSV data line of nothing but "0," (--line-mb of it, no line break): the
  converter must refuse it at the line limit, in memory bounded by the limit;
- a CSV record whose quoted field spans 40,000 lines (about 1 MB): its
  scanning must take time linear in its length.

Peak memory is the maximum resident set size that /usr/bin/time -v reports.
"""
import argparse
import pathlib
import re
import subprocess
import tempfile

BANDS = list(range(400, 701, 10))
HEADER = ",".join(map(str, BANDS))


def measure(tool, source, arguments):
    done = subprocess.run(["/usr/bin/time", "-v", tool, *arguments, str(source)],
                          capture_output=True, text=True)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    elapsed = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", done.stderr).group(1)
    first = done.stderr.splitlines()[0] if done.returncode else "converted"
    return done.returncode, elapsed, peak / 1024, first


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool")
    parser.add_argument("--line-mb", type=int, default=200, help="length of the long line in MiB")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        long_line = scratch / "long_line.csv"
        with long_line.open("w") as out:
            out.write("id," + HEADER + "\n")
            out.write("0," * (options.line_mb << 19) + "\n")
        quoted = scratch / "quoted.csv"
        quoted.write_text("note," + HEADER + "\n\"" + "\n".join(["a line of a long note"] * 40000) +
                          "\"," + ",".join(["0.5"] * len(BANDS)) + "\n")
        for name, source in (("long line", long_line), ("quoted field of 40,000 lines", quoted)):
            status, elapsed, peak, first = measure(
                options.tool, source, ["--from", "0", "--to", "1", "-o", str(scratch / "out.csv")])
            print(f"{name} ({source.stat().st_size / 1e6:.1f} MB): exit {status}, {elapsed} s, "
                  f"peak {peak:.0f} MiB; {first}")


if __name__ == "__main__":
    main()
