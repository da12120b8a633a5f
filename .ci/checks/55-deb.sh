# Debian packages: cmake --workflow --preset deb, then each package's name,
# version, dependencies and files (dpkg-deb), the library's SONAME and its
# shlibs and symbols files. As root (CI), the packages are then installed
# with apt as a user would, a C host is built through pkg-config and a C++
# host through find_package, tarvik-convert converts a file as the release
# build does, man finds its page and bash its completion; the packages are
# removed again afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

rm -f build/deb/*.deb
cmake --workflow --preset deb
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/deb/CMakeCache.txt)
[ -n "$version" ] || { echo "deb: no project version in build/deb/CMakeCache.txt" >&2; exit 1; }
soversion=${version%%.*}
runtime=libtarvikstandard$soversion
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch

failures=0
fail() { echo "deb: $*" >&2; failures=$((failures + 1)); }
deb_of() { echo "build/deb/$1_$version-1_$arch.deb"; }
field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }
has_file() { dpkg-deb -c "$(deb_of "$1")" | awk '{print $6}' | grep -qx "./$2" || fail "$1 lacks /$2"; }
depends_on() { # package, dependency as dpkg-deb prints it (a fixed string)
    field "$1" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$2" ||
        fail "$1 does not depend on '$2' (Depends: $(field "$1" Depends))"
}

packages=("$runtime" libtarvikstandard-dev tarvik-convert)
for package in "${packages[@]}"; do
    [ -f "$(deb_of "$package")" ] || { echo "deb: no $(deb_of "$package")" >&2; exit 1; }
    [ "$(field "$package" Package)" = "$package" ] || fail "$package: wrong Package field"
    [ "$(field "$package" Version)" = "$version-1" ] || fail "$package: version $(field "$package" Version), not $version-1"
    [ "$(field "$package" Architecture)" = "$arch" ] || fail "$package: not for $arch"
done
[ "$(ls build/deb/*.deb | wc -l)" -eq ${#packages[@]} ] || fail "other packages in build/deb: $(ls build/deb/*.deb)"

# The runtime: the library under its SONAME, exporting what its symbols file lists.
has_file "$runtime" "$libdir/libTarvikStandard.so.$version"
has_file "$runtime" "$libdir/libTarvikStandard.so.$soversion"
scratch=$(mktemp -d)
installed=()
cleanup() {
    if [ ${#installed[@]} -gt 0 ]; then
        dpkg --purge "${installed[@]}" >/dev/null || echo "deb: could not remove ${installed[*]}" >&2
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
dpkg-deb -x "$(deb_of "$runtime")" "$scratch/runtime"
dpkg-deb -e "$(deb_of "$runtime")" "$scratch/runtime-control"
library=$scratch/runtime/$libdir/libTarvikStandard.so.$version
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libTarvikStandard.so.$soversion" ] || fail "SONAME is '$soname'"
grep -qxF "libTarvikStandard $soversion $runtime (>= $version-1)" "$scratch/runtime-control/shlibs" ||
    fail "shlibs: $(cat "$scratch/runtime-control/shlibs")"
exported=$(readelf --dyn-syms -W "$library" | awk '$7 != "UND" && $5 == "GLOBAL" {print $8}' | sort)
listed=$(sed -n 's/^ \([^@]*\)@Base .*/\1/p' "$scratch/runtime-control/symbols" | sort)
[ "$exported" = "TarvikCalTransform" ] || fail "the library exports: $exported"
[ "$listed" = "$exported" ] || fail "the symbols file lists '$listed', the library exports '$exported'"
head -n 1 "$scratch/runtime-control/symbols" | grep -qxF "libTarvikStandard.so.$soversion $runtime #MINVER#" ||
    fail "symbols: $(head -n 1 "$scratch/runtime-control/symbols")"
grep -q ldconfig "$scratch/runtime-control/postinst" || fail "$runtime runs no ldconfig"

# The development files, for exactly this runtime.
depends_on libtarvikstandard-dev "$runtime (= $version-1)"
for file in usr/include/TarvikStandard.h "$libdir/libTarvikStandard.so" \
    "$libdir/pkgconfig/TarvikStandard.pc" \
    "$libdir/cmake/TarvikStandard/TarvikStandardConfig.cmake" \
    "$libdir/cmake/TarvikStandard/TarvikStandardConfigVersion.cmake" \
    "$libdir/cmake/TarvikStandard/TarvikStandardTargets.cmake"; do
    has_file libtarvikstandard-dev "$file"
done

# The converter: its library's package and LittleCMS's (from dpkg-shlibdeps),
# its manual page, its completion, and no RUNPATH into a build tree.
depends_on tarvik-convert "$runtime (>= $version)"
field tarvik-convert Depends | grep -q 'liblcms2-2 (>=' || fail "tarvik-convert does not depend on liblcms2-2"
has_file tarvik-convert usr/bin/tarvik-convert
has_file tarvik-convert usr/share/man/man1/tarvik-convert.1.gz
has_file tarvik-convert usr/share/bash-completion/completions/tarvik-convert
has_file tarvik-convert usr/bin/tarvik-compare
has_file tarvik-convert usr/share/man/man1/tarvik-compare.1.gz
has_file tarvik-convert usr/share/bash-completion/completions/tarvik-compare
dpkg-deb -x "$(deb_of tarvik-convert)" "$scratch/converter"
for program in tarvik-convert tarvik-compare; do
    if readelf -d "$scratch/converter/usr/bin/$program" | grep -E '\((RPATH|RUNPATH)\)'; then
        fail "the packaged $program has an RPATH or RUNPATH"
    fi
done

[ "$failures" -eq 0 ] || { echo "deb: $failures problems in the packages" >&2; exit 1; }
echo "deb: ${packages[*]} $version-1: names, versions, dependencies, SONAME, symbols and files as they should be"

if [ "$(id -u)" -ne 0 ]; then
    echo "deb: SKIPPED installing the packages: that needs root (CI runs as root)"
    exit 0
fi
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        echo "deb: $package is already installed here; not touching this machine's packages" >&2
        exit 1
    fi
done
installed=("${packages[@]}")
files=()
for package in "${packages[@]}"; do files+=("$root/$(deb_of "$package")"); done
# As a user would: apt resolves what the packages depend on.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${files[@]}" \
    >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; exit 1; }

[ "$(tarvik-convert --version)" = "tarvik-convert $version" ] ||
    fail "tarvik-convert --version says '$(tarvik-convert --version)'"
[ "$(command -v tarvik-convert)" = /usr/bin/tarvik-convert ] || fail "tarvik-convert is not /usr/bin/tarvik-convert"
[ "$(man -w tarvik-convert)" = /usr/share/man/man1/tarvik-convert.1.gz ] ||
    fail "man -w tarvik-convert: '$(man -w tarvik-convert 2>&1)'"
man tarvik-convert 2>/dev/null | grep -q -- '--from' || fail "man tarvik-convert shows no --from"
completion=$(bash -c 'source /usr/share/bash-completion/bash_completion &&
    _completion_loader tarvik-convert; complete -p tarvik-convert' 2>&1) ||
    fail "bash loads no completion for tarvik-convert: $completion"
[ "$(tarvik-compare --version)" = "tarvik-compare $version" ] ||
    fail "tarvik-compare --version says '$(tarvik-compare --version)'"
[ "$(man -w tarvik-compare)" = /usr/share/man/man1/tarvik-compare.1.gz ] ||
    fail "man -w tarvik-compare: '$(man -w tarvik-compare 2>&1)'"
man tarvik-compare 2>/dev/null | grep -q -- '--convert' || fail "man tarvik-compare shows no --convert"
completion=$(bash -c 'source /usr/share/bash-completion/bash_completion &&
    _completion_loader tarvik-compare; complete -p tarvik-compare' 2>&1) ||
    fail "bash loads no completion for tarvik-compare: $completion"

# The packaged program converts as the release build's does, byte for byte:
# the same names and time, since the report states them.
sample=$root/examples/measurements_380_730.cgats
cmake --preset release >/dev/null
cmake --build --preset release --target tarvik-convert >/dev/null
mkdir "$scratch/packaged" "$scratch/built"
for program in packaged built; do
    converter=tarvik-convert
    [ "$program" = built ] && converter=$root/build/release/cli/tarvik-convert
    (cd "$scratch/$program" && SOURCE_DATE_EPOCH=1700000000 "$converter" --from 1 --to 2 "$sample" \
        -o converted.cgats --report report.csv)
done
cmp "$scratch/packaged/converted.cgats" "$scratch/built/converted.cgats" ||
    fail "the packaged tarvik-convert converts differently"
cmp "$scratch/packaged/report.csv" "$scratch/built/report.csv" || fail "the packaged tarvik-convert reports differently"

# Hosts against the installed development package, with no path given.
cc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/install/pkgconfig_host/host.c \
    $(pkg-config --cflags --libs TarvikStandard) -o "$scratch/c_host"
"$scratch/c_host" >"$scratch/c_host.out" || fail "the pkg-config host failed"
[ "$(pkg-config --modversion TarvikStandard)" = "$version" ] || fail "pkg-config --modversion TarvikStandard"
cmake -S tests/install/cmake_host -B "$scratch/cmake_host" -G Ninja >/dev/null
cmake --build "$scratch/cmake_host" >/dev/null
"$scratch/cmake_host/impulse_response" >/dev/null || fail "the find_package host failed"
# /lib is /usr/lib on a merged-/usr system.
ldd "$scratch/c_host" | grep -qE "libTarvikStandard\.so\.$soversion => (/usr)?/lib/$multiarch/" ||
    fail "the host does not load /$libdir/libTarvikStandard.so.$soversion: $(ldd "$scratch/c_host")"

[ "$failures" -eq 0 ] || { echo "deb: $failures problems with the installed packages" >&2; exit 1; }
echo "deb: installed with apt; tarvik-convert and tarvik-compare, their manual pages and completions, and the pkg-config and CMake hosts work"
