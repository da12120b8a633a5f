#!/bin/sh
# tarvik-convert on the measurement files in examples/, run from the
# repository root with the program on PATH; the outputs go to the directory
# given (build/examples by default). The tests run this script as it stands.
set -eu
out=${1:-build/examples}
mkdir -p "$out"

# One file from standard 1 to standard 2, with how far each patch's colour moved.
tarvik-convert --from 1 --to 2 examples/measurements_380_730.cgats \
    -o "$out/converted.cgats" --report "$out/report.csv"

# A report to hand on: one self-contained page with pictures.
tarvik-convert --from 1 --to 2 examples/measurements_380_730.cgats \
    -o "$out/kept_decimals.cgats" --decimals keep --report "$out/report.html"

# Several files into a directory, two at a time; each keeps its name.
tarvik-convert --from 1 --to 2 -j 2 -o "$out" \
    examples/measurements_400_700.csv examples/measurements_360_750.tsv

# Bands up to 780 nm: convert 380-730 nm, carry the rest through.
tarvik-convert --from 1 --to 2 --range 380-730 examples/measurements_380_780.cgats \
    -o "$out/wide.cgats"

# Standard input to standard output, under condition 1.
tarvik-convert --from 0 --to 2 --condition 1 - \
    <examples/measurements_400_700.csv >"$out/condition_1.csv"

# A copy replaced in place, then converted back to standard 1 (near the
# original, not equal to it: see docs/conversions.md), its patch P03 drawn.
cp examples/measurements_400_700.csv "$out/in_place.csv"
tarvik-convert --from 1 --to 2 --in-place "$out/in_place.csv"
tarvik-convert --from 2 --to 1 "$out/in_place.csv" -o "$out/back_to_standard_1.csv" \
    --plot "$out/P03.svg" --patch P03
