# Windows: the 64-bit DLL, tarvik-convert.exe and the whole test suite
# cross-built with mingw-w64 under -Werror and run under wine (the program's
# Python suites through wrappers, POSIX-only cases skipped), the dump host's
# output and examples/convert_files.sh's every output compared byte for byte
# with the Linux build's, the zip for Windows users made with CPack and
# checked; then the 32-bit DLL built and its export and arithmetic checked
# (this machine has no 32-bit wine to run it).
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
cmake -S . -B "$win64" "${cross_options[@]}" -DTARVIK_BUILD_CLI=ON -DTARVIK_WERROR=ON \
    --toolchain cmake/toolchains/mingw-w64-x86_64.cmake
cmake --build "$win64" -j "$jobs"
# Runs everything under wine, among it the DLL's export and import tables,
# the dump host (LoadLibrary, GetProcAddress, a worker thread, FreeLibrary),
# the converter core's tests and the program's suites (tests/cli). On a
# loaded machine a wine process now and then ends before the program starts
# (no output, 0.00 s): a test that fails is run once more, and must pass then.
ctest --test-dir "$win64" --output-on-failure --no-tests=error --timeout 300 -j "$jobs" \
    --repeat until-pass:2
cmp "$win64/tests/cross/transform_dump.txt" "$linux_dump"
echo "windows-x64: dump identical to Linux ($(wc -l <"$linux_dump") lines)"

# The examples as a user runs them, once with the Linux program and once with
# the .exe under wine, into the same directory name (the HTML report names
# its output): every file the same bytes.
cmake --build --preset release --target tarvik-convert
examples=$(mktemp -d /tmp/tarvik-examples.XXXXXX)
trap 'stop_wine; rm -rf "$examples"' EXIT
mkdir "$examples/linux-bin" "$examples/windows-bin"
ln -s "$root/build/release/cli/tarvik-convert" "$examples/linux-bin/tarvik-convert"
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$root/$win64/bin/tarvik-convert.exe" >"$examples/windows-bin/tarvik-convert"
chmod +x "$examples/windows-bin/tarvik-convert"
for system in linux windows; do
    PATH="$examples/$system-bin:$PATH" SOURCE_DATE_EPOCH=1700000000 \
        sh examples/convert_files.sh "$examples/out" 2>"$examples/$system.log"
    mv "$examples/out" "$examples/$system"
done
diff -r "$examples/linux" "$examples/windows"
echo "windows-x64: examples/convert_files.sh gives the same $(find "$examples/linux" -type f | wc -l) files as on Linux"

# The zip for Windows users, made from scratch as docs/hosts.md shows, and what it holds.
rm -rf build/windows-zip
cmake --workflow --preset windows-zip >/dev/null
zip=$(ls build/windows-zip/package/tarvik-convert-*-windows-x64.zip)
listing=$(unzip -Z1 "$zip")
for member in bin/tarvik-convert.exe bin/tarvik-compare.exe bin/TarvikStandard.dll \
              include/TarvikStandard.h lib/libTarvikStandard.dll.a README.txt doc/converter.txt doc/hosts.txt; do
    if ! grep -q "/$member\$" <<<"$listing"; then
        echo "windows-x64: $zip lacks $member" >&2
        exit 1
    fi
done
# The unpacked program runs with nothing but its folder.
unpacked=$(mktemp -d /tmp/tarvik-zip.XXXXXX)
unzip -q "$zip" -d "$unpacked"
wine "$unpacked"/*/bin/tarvik-convert.exe --version
rm -rf "$unpacked"
echo "windows-x64: $(basename "$zip") holds the programs, the DLL, the header, the import library and the docs"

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
