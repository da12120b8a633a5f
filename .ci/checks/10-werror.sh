# Every warning is an error.
set -euo pipefail
cmake --preset werror
cmake --build --preset werror
ctest --preset werror
