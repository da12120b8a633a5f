#!/usr/bin/env bash
# Builds a fuzzer with clang and runs it: TARVIK_FUZZER=transform (the
# default) fuzzes TarvikCalTransform, TARVIK_FUZZER=convert the converter's
# file readers, conversion and writer.
#
#   fuzz/run.sh              a long run: 30 minutes
#   fuzz/run.sh 60           one minute (what CI runs, for each fuzzer)
#   fuzz/run.sh 3600 -fork=4 an hour on four processes; further arguments go
#                            to libFuzzer as they are
#
# Everything, the library included, is built with coverage, AddressSanitizer
# and UndefinedBehaviorSanitizer. New inputs collect in build/fuzz/corpus-$TARVIK_FUZZER
# (the committed seeds, fuzz/corpus and fuzz/convert_corpus, are only read);
# a failing input is saved as build/fuzz/artifacts/crash-* and can be replayed
# by passing that file to build/fuzz/fuzz/tarvik_transform_fuzzer (or
# tarvik_convert_fuzzer).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-1800}
shift || true
case $seconds in
    '' | *[!0-9]*) echo "run.sh: the run time must be a whole number of seconds" >&2; exit 2 ;;
esac
fuzzer=${TARVIK_FUZZER:-transform}
case $fuzzer in
    transform) seeds=$root/fuzz/corpus ;;
    convert) seeds=$root/fuzz/convert_corpus ;;
    *) echo "run.sh: TARVIK_FUZZER is transform or convert" >&2; exit 2 ;;
esac

build=${TARVIK_FUZZ_BUILD:-$root/build/fuzz}
ignore=$root/fuzz/loader_context.ignore
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
flags+=" -fsanitize-ignorelist=$ignore -fsanitize-coverage-ignorelist=$ignore"
# Only the fuzzer is built. The shared library is linked against the shared
# sanitizer runtime purely so that its -z defs link succeeds; the fuzzer
# carries the library's objects itself.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVIK_BUILD_FUZZERS=ON -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_EXAMPLES=OFF \
    -DTARVIK_BUILD_BENCHMARKS=OFF -DTARVIK_BUILD_CLI=ON -DTARVIK_BUILD_PYTHON=OFF \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$flags -shared-libasan" >/dev/null
cmake --build "$build" --target "tarvik_${fuzzer}_fuzzer"

mkdir -p "$build/corpus-$fuzzer" "$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$build/fuzz/tarvik_${fuzzer}_fuzzer" \
    -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" \
    "$@" "$build/corpus-$fuzzer" "$seeds"
