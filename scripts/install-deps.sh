#!/usr/bin/env bash
# Installs the Debian packages of the named lists that the machine lacks, and
# does nothing when it has them all. Each file in scripts/packages/ lists the
# packages of one purpose, one per line ('#' starts a comment).
#
#   scripts/install-deps.sh build         the README's main job
#   scripts/install-deps.sh build tests python
#                                         the test preset, all of its tests
#   scripts/install-deps.sh               every list (CI)
#
# What each list holds and costs: docs/contributing.md, "Setting up".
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
    [ -f "$list" ] || {
        known=("$here"/packages/*.txt)
        known=("${known[@]##*/}")
        echo "install-deps: no package list $(basename "$list" .txt); the lists are ${known[*]%.txt}" >&2
        exit 2
    }
    while read -r line; do
        line=${line%%#*}
        for package in $line; do
            wanted+=("$package")
        done
    done <"$list"
done

# What is installed, and what the installed packages provide: a package
# provided counts as installed (nodesource's nodejs provides npm and
# conflicts with Debian's, which Debian's own nodejs, Node 18, needs beside
# it). One dpkg-query for all of them.
installed=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Package} ${Provides}\n' 2>/dev/null |
    sed -n 's/^ii *|//p' | sed 's/ *([^)]*)//g; s/,/ /g' | tr '\n' ' ') "
missing=()
for package in "${wanted[@]}"; do
    [[ $installed == *" $package "* ]] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "install-deps: run as root to install ${missing[*]}" >&2; exit 1; }
        as_root=(sudo)
    fi
    apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q)
    echo "install-deps: installing ${missing[*]}"
    # apt's and dpkg's lines of progress, and the notices a minimal system
    # prompts (debconf without apt-utils, say), go to a log shown on failure.
    log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX")
    if ! { "${apt[@]}" update && "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "install-deps: apt-get failed; its whole output is in $log" >&2
        exit 1
    fi
    grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$log" | sed 's/^/install-deps: /' || true
    rm -f "$log"
fi

# The WebAssembly and Windows builds compile LittleCMS from Debian's source package.
for list in "${lists[@]}"; do
    case "$(basename "$list")" in
        web.txt | cross.txt)
            "$here/debian-source-entry.sh"
            break
            ;;
    esac
done
