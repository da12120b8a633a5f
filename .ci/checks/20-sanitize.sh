# AddressSanitizer and UndefinedBehaviorSanitizer over the whole test suite.
set -euo pipefail
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize
