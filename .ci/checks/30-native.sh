# -O3 -march=native with contraction requested by the host's own flags: the
# library must stay bit-exact regardless.
set -euo pipefail
cmake --preset native
cmake --build --preset native
ctest --preset native
