#!/usr/bin/env python3
"""Throughput and peak memory of tarvik-convert on generated files.

    bench/convert_files_bench.py build/release/cli/tarvik-convert [--sizes 1000,100000,1000000]

Writes CSV and CGATS files of 36-band curves (six significant digits, as
instruments export them; "cgats+lab" also carries CIELAB, which is checked
and recomputed) into a scratch directory, converts each from
standard 1 to 2 with one thread and with --threads N (default 4), and prints
input MB/s and peak resident memory beside a plain copy of the same file
through a 1 MiB buffer (what `cat` costs).
"""
import argparse
import os
import pathlib
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

BANDS = list(range(380, 731, 10))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "colorimetry"))


def lab_curves(count):
    """`count` random curves with their CIELAB (D50/2), for files with colorimetry."""
    import reference_colorimetry
    rng = random.Random(count)
    curves = []
    for _ in range(count):
        base = rng.uniform(0.05, 0.9)
        values = [f"{base + 0.05 * rng.random():.6f}" for _ in BANDS]
        c = reference_colorimetry.colour([float(v) for v in values], 380, "D50", "2")
        curves.append((values, [f"{c[q]:.2f}" for q in "Lab"]))
    return curves


def write_file(path, kind, curves):
    rng = random.Random(curves)
    with_lab = kind == "cgats+lab"
    repeated = lab_curves(min(curves, 1000)) if with_lab else None
    with open(path, "w", newline="") as out:
        if kind == "csv":
            out.write("SAMPLE_ID," + ",".join(f"{nm}nm" for nm in BANDS) + "\n")
        else:
            fields = ["SAMPLE_ID"] + [f"SPECTRAL_NM{nm}" for nm in BANDS]
            if with_lab:
                fields += ["LAB_L", "LAB_A", "LAB_B"]
            # Stated, as instruments state it, so the converter has nothing to warn about.
            source = 'MEASUREMENT_SOURCE "Illumination=D50 ObserverAngle=2"\n' if with_lab else ""
            out.write("CGATS.17\nORIGINATOR \"bench\"\n" + source +
                      f"NUMBER_OF_FIELDS {len(fields)}\nBEGIN_DATA_FORMAT\n"
                      + " ".join(fields) + f"\nEND_DATA_FORMAT\nNUMBER_OF_SETS {curves}\n"
                      "BEGIN_DATA\n")
        separator = "," if kind == "csv" else " "
        lines = []
        for row in range(curves):
            if with_lab:
                spectrum, lab = repeated[row % len(repeated)]
                values = spectrum + lab
            else:
                base = rng.uniform(0.05, 0.9)
                values = [f"{base + 0.05 * rng.random():.6f}" for _ in BANDS]
            lines.append(f"P{row + 1}" + separator + separator.join(values) + "\n")
            if len(lines) == 10000:
                out.writelines(lines)
                lines = []
        out.writelines(lines)
        if kind != "csv":
            out.write("END_DATA\n")


def measured(command):
    """Wall seconds and peak resident MB of one child process."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return seconds, usage.ru_maxrss / 1024


def copy_command(source, target):
    code = ("import sys\nwith open(sys.argv[1],'rb') as i, open(sys.argv[2],'wb') as o:\n"
            "    while b := i.read(1 << 20): o.write(b)\n")
    return [sys.executable, "-c", code, source, target]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--sizes", default="1000,100000,1000000")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, default=4)
    arguments = parser.parse_args()
    sizes = [int(s) for s in arguments.sizes.split(",")]
    scratch = tempfile.mkdtemp(prefix="tarvik-bench-")
    try:
        threads = arguments.threads
        print(f"{'file':<18}{'MB':>8}{'1 thread MB/s':>15}{'peak MB':>9}"
              f"{f'{threads} threads MB/s':>17}{'peak MB':>9}{'copy MB/s':>11}")
        for kind in ["csv", "cgats", "cgats+lab"]:
            for curves in sizes:
                suffix = kind.replace("+", "_")
                source = os.path.join(scratch, f"in_{curves}.{suffix}")
                target = os.path.join(scratch, f"out_{curves}.{suffix}")
                write_file(source, kind, curves)
                megabytes = os.path.getsize(source) / 1e6
                figures = []
                for count in (1, threads):
                    runs = [measured([arguments.tool, "--from", "1", "--to", "2", "--threads",
                                      str(count), source, "-o", target])
                            for _ in range(arguments.repeat)]
                    figures.append((min(r[0] for r in runs), max(r[1] for r in runs)))
                copies = [measured(copy_command(source, target))
                          for _ in range(arguments.repeat)]
                copy_seconds = min(c[0] for c in copies)
                (one, one_peak), (many, many_peak) = figures
                print(f"{kind + ' ' + format(curves, ','):<18}{megabytes:>8.1f}"
                      f"{megabytes / one:>15.1f}{one_peak:>9.1f}"
                      f"{megabytes / many:>17.1f}{many_peak:>9.1f}"
                      f"{megabytes / copy_seconds:>11.1f}")
                os.remove(source)
                os.remove(target)
        print(f"(one file at a time; {os.cpu_count()} cores on this machine; peak is the "
              "converter's resident memory)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
