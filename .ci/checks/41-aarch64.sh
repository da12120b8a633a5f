# aarch64: the library and the whole test suite cross-built and run under
# qemu-user. GCC fuses multiply-adds on this CPU unless told not to, so the
# suite, the no-fused-instruction check and a byte-for-byte comparison of the
# dump host's output with the x86-64 Linux build's show the results hold.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Cross options, and the Linux side of the comparison: the release build's dump.
source .ci/cross-common.sh

arm=build/aarch64
cmake -S . -B "$arm" "${cross_options[@]}" \
    --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
cmake --build "$arm" -j "$jobs"
ctest --test-dir "$arm" --output-on-failure --no-tests=error --timeout 300 -j "$jobs"
# The control: at its default settings the same compiler does fuse, and the
# check sees it, so the library's clean result means something.
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
printf 'double f(double a, double b, double c) { return a * b + c; }\n' >"$control/fused.c"
aarch64-linux-gnu-gcc -O2 -c "$control/fused.c" -o "$control/fused.o"
if cmake -DOBJDUMP=aarch64-linux-gnu-objdump -DLIBRARY="$control/fused.o" \
    -P tests/cross/check_no_fma.cmake >/dev/null 2>&1; then
    echo "aarch64: the fused multiply-add check missed a fused instruction" >&2
    exit 1
fi

cmp "$arm/tests/cross/transform_dump.txt" "$linux_dump"
echo "aarch64: dump identical to x86-64 Linux ($(wc -l <"$linux_dump") lines)"
