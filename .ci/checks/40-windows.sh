# Windows: the 64-bit DLL and the whole test suite cross-built with mingw-w64
# and run under wine, the dump host's output compared byte for byte with the
# Linux build's, then the 32-bit DLL built and its export and arithmetic
# checked (this machine has no 32-bit wine to run it).
set -euo pipefail
cd "$(dirname "$0")/../.."
# Cross options, and the Linux side of the comparison: the release build's dump.
source .ci/cross-common.sh

# A fresh, private wine prefix; no display, no prompts for Mono or Gecko.
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/tarvik-wine.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
    WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT
# One server for the whole run: ctest starts many wine processes at once, and
# on a busy machine some would otherwise meet a server that is just exiting
# after an idle moment and fail on its closed socket.
wineserver -p
if ! timeout 300 wine wineboot -i </dev/null >"$WINEPREFIX/wineboot.log" 2>&1; then
    cat "$WINEPREFIX/wineboot.log" >&2
    echo "windows: wine could not set up a prefix" >&2
    exit 1
fi

win64=build/windows-x64
cmake -S . -B "$win64" "${cross_options[@]}" \
    --toolchain cmake/toolchains/mingw-w64-x86_64.cmake
cmake --build "$win64" -j "$jobs"
# Runs everything under wine, among it the DLL's export and import tables
# and the dump host (LoadLibrary, GetProcAddress, a worker thread, FreeLibrary).
ctest --test-dir "$win64" --output-on-failure --no-tests=error --timeout 300 -j "$jobs"
cmp "$win64/tests/cross/transform_dump.txt" "$linux_dump"
echo "windows-x64: dump identical to Linux ($(wc -l <"$linux_dump") lines)"

win32=build/windows-x86
cmake -S . -B "$win32" "${cross_options[@]}" \
    --toolchain cmake/toolchains/mingw-w64-i686.cmake -DTARVIK_BUILD_TESTS=OFF
cmake --build "$win32" -j "$jobs" --target TarvikStandard
dll32=$win32/bin/TarvikStandard.dll
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DLIBRARY="$dll32" -P tests/cross/check_dll_tables.cmake
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DLIBRARY="$dll32" -P tests/cross/check_no_fma.cmake
# x87 arithmetic rounds to extended precision first; only SSE2 is exact.
compiles=$(ninja -C "$win32" -t commands TarvikStandard | grep -E ' -c ')
if grep -v -e '-mfpmath=sse' <<<"$compiles"; then
    echo "windows-x86: library sources compiled without -mfpmath=sse" >&2
    exit 1
fi
if i686-w64-mingw32-objdump -d --no-show-raw-insn "$dll32" |
    grep -E $'\t(fadd|faddp|fiadd|fsub|fsubp|fsubr|fsubrp|fmul|fmulp|fimul|fdiv|fdivp|fdivr|fdivrp)[ \t]'; then
    echo "windows-x86: the DLL uses x87 arithmetic" >&2
    exit 1
fi
echo "windows-x86: one undecorated export, SSE2 arithmetic"
