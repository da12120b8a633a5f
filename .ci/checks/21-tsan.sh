# ThreadSanitizer over the whole test suite, which includes a stress test of
# many threads calling every conversion at once.
set -euo pipefail
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan
