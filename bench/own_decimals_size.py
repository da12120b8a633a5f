#!/usr/bin/env python3
"""The size of a converted file of 4-decimal data, by the default --decimals.

    bench/own_decimals_size.py build/release [--megabytes 20]

Writes a CSV and a CGATS file of 36-band curves with 4 decimals (as
instruments export them), and the CSV again as a spreadsheet saves it
(trailing zeros dropped: 0.8000 as 0.8), converts each from standard 1 to 2
with the default (own decimals) and with --decimals shortest, and prints each
output's size against its input's: whole, and less the conversion record
(what the converter adds by design). The goal: within 1% of the input, plus
the record. Sizes only, no timing: one run is enough.
"""
import argparse
import os
import pathlib
import random
import subprocess
import sys
import tempfile

BANDS = list(range(380, 731, 10))


def rows(count, resaved):
    rng = random.Random(4)
    for row in range(count):
        base = rng.uniform(0.05, 0.9)
        cells = [f"{min(1.0, max(0.0, base + rng.uniform(-0.05, 0.05))):.4f}" for _ in BANDS]
        if resaved:
            cells = [c.rstrip("0").rstrip(".") for c in cells]
        yield f"P{row + 1}", cells


def write(path, kind, megabytes, resaved=False):
    count = max(1, megabytes * 1_000_000 // (len(BANDS) * 7 + 8))
    with open(path, "w", encoding="ascii", newline="\n") as out:
        if kind == "cgats":
            out.write("CGATS.17\nNUMBER_OF_FIELDS {}\nBEGIN_DATA_FORMAT\nSAMPLE_ID {}\nEND_DATA_FORMAT\n"
                      "NUMBER_OF_SETS {}\nBEGIN_DATA\n".format(
                          len(BANDS) + 1, " ".join(f"SPECTRAL_NM{nm}" for nm in BANDS), count))
            for name, cells in rows(count, resaved):
                out.write(name + " " + " ".join(cells) + "\n")
            out.write("END_DATA\n")
        else:
            out.write("SampleID," + ",".join(f"{nm}nm" for nm in BANDS) + "\n")
            for name, cells in rows(count, resaved):
                out.write(name + "," + ",".join(cells) + "\n")


def record_bytes(output, kind):
    """What the conversion record adds: the CGATS keyword lines, or the CSV
    header's record cell (1.0.0's column on every row too), counted from the
    output itself."""
    text = output.read_text(encoding="ascii")
    if kind == "cgats":
        return sum(len(line) + 1 for line in text.split("\n") if "TARVIK_CONVERSION" in line)
    added = 0
    for line in text.split("\n"):
        at = line.find(",TARVIK_CONVERSION")
        at = line.find(',"tarvik-convert') if at < 0 else at
        if at >= 0:
            added += len(line) - at
    return added


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("--megabytes", type=int, default=20)
    args = parser.parse_args()
    tool = args.build / "cli" / "tarvik-convert"
    if not os.access(tool, os.X_OK):
        sys.exit(f"no {tool}: build the release preset first")
    print(f"{'file':<22} {'decimals':<10} {'input MB':>9} {'output MB':>10} {'ratio':>7} "
          f"{'less record':>12}")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        for kind, resaved in [("csv", False), ("cgats", False), ("csv", True)]:
            source = work / f"in{'-resaved' if resaved else ''}.{kind}"
            write(source, kind, args.megabytes, resaved)
            for decimals in [[], ["--decimals", "shortest"]]:
                output = work / f"out.{kind}"
                subprocess.run([tool, "-q", "--from", "1", "--to", "2", *decimals, source, "-o", output],
                               check=True)
                size_in, size_out = source.stat().st_size, output.stat().st_size
                added = record_bytes(output, kind)
                print(f"{source.name:<22} {(decimals or ['', 'own'])[1]:<10} {size_in / 1e6:9.2f} "
                      f"{size_out / 1e6:10.2f} {size_out / size_in:7.4f} "
                      f"{(size_out - added) / size_in:12.4f}")
                output.unlink()


if __name__ == "__main__":
    main()
