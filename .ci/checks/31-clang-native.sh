# The same suite built by clang with -O3 -march=native and host flags that ask
# for contraction: results must not change with the compiler either.
set -euo pipefail
flags="-O3 -march=native -ffp-contract=fast"
CC=clang CXX=clang++ cmake -S . -B build/clang-native -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARVIK_WERROR=ON -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
cmake --build build/clang-native
ctest --test-dir build/clang-native --output-on-failure -j 8
