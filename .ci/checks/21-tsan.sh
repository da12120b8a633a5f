# ThreadSanitizer over the whole test suite, which includes a stress test of
# many threads calling every conversion at once, and files of many chunks
# with colorimetry converted on 2, 4 and 8 threads (threaded_conversion_test),
# where workers check chunks while the reading thread merges their checks.
set -euo pipefail
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan
