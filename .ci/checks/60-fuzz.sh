# One minute of fuzzing TarvikCalTransform and one of the converter's file
# readers, each from its committed seeds; a longer run is fuzz/run.sh without
# arguments.
set -euo pipefail
TARVIK_FUZZER=transform bash fuzz/run.sh 60
TARVIK_FUZZER=convert bash fuzz/run.sh 60 -max_len=65536
