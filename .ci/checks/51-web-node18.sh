# The JavaScript package's and the page's tests under Debian 12's own Node 18,
# the oldest Node the package supports, when the system's node is newer (as
# a nodesource nodejs is). Debian's nodejs 18 and npm's 9.2 (Debian 12's npm
# version) are unpacked into a scratch directory, never installed, and the
# tests of 50-web.sh's build run in a private mount namespace where
# /usr/bin/node, npm and /usr/share/nodejs are theirs. The system's files
# stay as they are.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

if node --version | grep -q '^v18\.'; then
    echo "web-node18: the system's node is $(node --version); 50-web.sh ran the tests on it"
    exit 0
fi
[ "$(id -u)" -eq 0 ] || { echo "web-node18: a private mount namespace needs root (CI runs as root)" >&2; exit 1; }
[ -f build/wasm/CMakeCache.txt ] || { echo "web-node18: no build/wasm (50-web.sh builds it)" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tarvik-node18.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
version=$(apt-cache show nodejs | sed -n 's/^Version: \(18\..*\)/\1/p' | sort -V | tail -n 1)
[ -n "$version" ] || { echo "web-node18: apt knows no nodejs 18 (apt-get update?)" >&2; exit 1; }
# As root, apt says it downloads unsandboxed into a directory of root's.
(cd "$scratch" && apt-get download -qq "nodejs=$version" "libnode108=$version" \
    node-cjs-module-lexer node-undici >"$scratch/apt.log" 2>&1) || { cat "$scratch/apt.log" >&2; exit 1; }
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$scratch/root"; done
(cd "$scratch" && npm pack --silent npm@9.2.0 >/dev/null && mkdir npm9 && tar -xzf npm-9.2.0.tgz -C npm9)

# node loads cjs-module-lexer and undici from /usr/share/nodejs by absolute path.
cp -aL /usr/share/nodejs "$scratch/share-nodejs"
cp -an "$scratch/root/usr/share/nodejs/." "$scratch/share-nodejs/"
cat >"$scratch/node" <<EOF
#!/bin/sh
LD_LIBRARY_PATH=$scratch/root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH) exec $scratch/root/usr/bin/node "\$@"
EOF
printf '#!/bin/sh\nexec %s/node %s/npm9/package/bin/npm-cli.js "$@"\n' "$scratch" "$scratch" >"$scratch/npm"
chmod +x "$scratch/node" "$scratch/npm"

unshare -m bash -euo pipefail -c '
    scratch=$1 root=$2
    mount --bind "$scratch/share-nodejs" /usr/share/nodejs
    for tool in node nodejs npm; do
        [ -e "/usr/bin/$tool" ] && mount --bind "$scratch/${tool/nodejs/node}" "/usr/bin/$tool"
    done
    echo "web-node18: node $(node --version), npm $(npm --version)"
    node --version | grep -q "^v18\." || { echo "web-node18: not Node 18" >&2; exit 1; }
    cd "$root"
    ctest --preset wasm --timeout 600
' web-node18 "$scratch" "$root"
