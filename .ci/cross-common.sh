# Shared by the cross-build checks: run from the repository root; gives the
# cross builds their options and dumps the Linux release build's outputs for
# the byte-for-byte comparisons.
root=$(pwd)
jobs=$(nproc)
# The library, its tests and examples; the Linux tools around it stay out.
cross_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release
    -DTARVIK_BUILD_CLI=OFF -DTARVIK_BUILD_BENCHMARKS=OFF -DTARVIK_BUILD_PYTHON=OFF)

cmake --preset release >/dev/null
cmake --build --preset release --target TarvikStandard tarvik_dump_host
linux_dump=$root/build/release/tests/cross/transform_dump.txt
(cd build/release/tests/cross && ./tarvik_dump_host "$linux_dump")
