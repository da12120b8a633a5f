# One minute of fuzzing TarvikCalTransform and two of the converter's file
# readers, each from its committed seeds; a longer run is fuzz/run.sh without
# arguments. The converter's seeds of many chunks on several threads bring a
# race between a worker and the merge of the checks to light in under half a
# minute on two cores (from the older seeds it took 1 to 5 minutes on four
# processes); two minutes leave room for that.
set -euo pipefail
TARVIK_FUZZER=transform bash fuzz/run.sh 60
TARVIK_FUZZER=convert bash fuzz/run.sh 120 -max_len=65536
