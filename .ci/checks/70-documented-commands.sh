# The commands README.md and docs/ mark with <!-- run -->, run as they stand,
# in order, in a clean clone of this checkout's HEAD: the Quick start's build
# and tests, the converter examples, the install into ~/.local and the Python
# package in a venv.
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 -B tests/docs/run_documented_commands.py
