#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when any is
# missing. Each file in scripts/packages/ lists the packages of one part of
# the project, one per line ('#' starts a comment).
#
#   scripts/install-deps.sh            every list
#   scripts/install-deps.sh core cli   only the named lists
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lists=()
if [ $# -eq 0 ]; then
    lists=("$here"/packages/*.txt)
else
    for name in "$@"; do
        lists+=("$here/packages/$name.txt")
    done
fi

wanted=()
for list in "${lists[@]}"; do
    [ -f "$list" ] || { echo "install-deps: no package list $list" >&2; exit 2; }
    while read -r line; do
        line=${line%%#*}
        for package in $line; do
            wanted+=("$package")
        done
    done <"$list"
done

# --- Provided packages -------------------------------------------------------
# A package that an installed one provides counts as installed: nodesource's
# nodejs provides npm and conflicts with Debian's, which Debian's own nodejs
# (Node 18) needs beside it.
provided=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
    sed -n 's/^ii *|//p' | sed 's/ *([^)]*)//g; s/,/ /g' | tr '\n' ' ') "
is_provided() { [[ $provided == *" $1 "* ]]; }
# -----------------------------------------------------------------------------

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' &&
        ! is_provided "$package"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "install-deps: run as root to install ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The WebAssembly build compiles LittleCMS from Debian's source package.
for list in "${lists[@]}"; do
    if [ "$(basename "$list")" = web.txt ]; then
        "$here/debian-source-entry.sh"
    fi
done
