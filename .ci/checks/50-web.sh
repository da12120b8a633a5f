# WebAssembly: the library built with emscripten into the npm package's
# module and the page's script. The Node tests compare the package's outputs
# with the x86-64 Linux build's dump bit for bit and the files convertFile
# writes with the native tarvik-convert's byte for byte, the packed tarball
# must install offline, and headless Chromium drives the page.
set -euo pipefail
cd "$(dirname "$0")/../.."
for tool in emcc node npm chromium; do
    command -v "$tool" >/dev/null || {
        echo "web: $tool is missing (scripts/install-deps.sh web installs emscripten, nodejs, npm" \
            "and chromium)" >&2
        exit 1
    }
done
# The Linux side of the comparison, the release build's dump and
# tarvik-convert, is brought up to date by the native_outputs test.
cmake --preset wasm -DTARVIK_WERROR=ON
cmake --build --preset wasm -j "$(nproc)"
ctest --preset wasm --timeout 600
