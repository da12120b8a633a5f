# One minute of fuzzing TarvikCalTransform from the committed seeds; a longer
# run is fuzz/run.sh without arguments.
set -euo pipefail
bash fuzz/run.sh 60
