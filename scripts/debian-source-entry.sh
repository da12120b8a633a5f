#!/usr/bin/env bash
# Lets apt fetch Debian's source packages for the WebAssembly and Windows
# builds, which compile LittleCMS from Debian's own lcms2 source (Debian ships
# neither build of it). Adds a deb-src entry for bookworm in a file of its
# own and refreshes apt's lists; does nothing when apt already knows the
# source of the installed liblcms2-dev. scripts/install-deps.sh runs this for
# the web and cross lists only.
#
# apt checks every file it then fetches with `apt-get source` against the
# hashes in the Sources index, and the index against the Release file signed
# with Debian's archive key: nothing unchecked enters the build.
set -euo pipefail

entry=/etc/apt/sources.list.d/tarvik-debian-sources.sources
version=$(dpkg-query -W -f='${Version}' liblcms2-dev)

known() {
    # Not grep -q: apt-cache must not die of a closed pipe under pipefail.
    apt-cache showsrc --only-source lcms2 2>/dev/null | grep -Fx "Version: $version" >/dev/null
}
known && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "debian-source-entry: run as root to add $entry" >&2; exit 1; }
    sudo=(sudo)
fi
if [ ! -f "$entry" ]; then
    echo "debian-source-entry: adding $entry (deb-src for bookworm)"
    "${sudo[@]}" tee "$entry" >/dev/null <<'EOF'
# Added by TarvikStandard's scripts/debian-source-entry.sh: the WebAssembly
# and Windows builds compile LittleCMS from Debian's lcms2 source package.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi
"${sudo[@]}" apt-get update -qq
known || {
    echo "debian-source-entry: apt has no lcms2 source of version $version, the installed liblcms2-dev's" >&2
    exit 1
}
