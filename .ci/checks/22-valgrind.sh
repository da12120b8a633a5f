# valgrind memcheck over every test that runs a program built here (a debug
# build), with leaks and memory errors failing the test. Tests that run an
# interpreter or a script are left to the other checks.
set -euo pipefail
cmake --preset debug
cmake --build --preset debug

build=build/debug
# Under valgrind every system call of the program is made on its behalf by
# valgrind itself, which seccomp strict mode would kill. The formatters'
# millions of comparisons with std::to_chars (shortest and rounded) touch
# nothing but their own buffers and run under the sanitizers instead; here
# they would take minutes. So would the first-fault test's files of 9,000
# rows read at every thread count and chunk size (six minutes alone, its
# threads run one at a time here); the sanitizers run it, and the other
# threaded tests take the same paths under memcheck.
skip='^(NoSystemCall\.CallsSurviveSeccompStrictMode|FormatSample\..*|DecimalText\..*|ThreadedConversion\.TheFirstFaultInTheFileIsReportedOnEveryThreadCount)$'
selected=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, os, re, sys
build, skip = os.path.realpath(sys.argv[1]), re.compile(sys.argv[2])
def native(path):
    path = os.path.realpath(path)
    if not path.startswith(build + os.sep) or not os.path.isfile(path):
        return False
    with open(path, "rb") as program:
        return program.read(4) == b"\x7fELF"
chosen = [str(number) for number, test in enumerate(json.load(sys.stdin)["tests"], 1)
          if test.get("command") and native(test["command"][0]) and not skip.search(test["name"])]
print(",".join([chosen[0], chosen[0], "1"] + chosen[1:]))
' "$build" "$skip")
[ -n "$selected" ] || { echo "22-valgrind: no native tests found" >&2; exit 1; }

# nouserintercepts keeps valgrind from replacing the allocator that the
# allocation test puts in its own executable; it then counts and forwards to
# valgrind's as it would to the C library's.
ctest --test-dir "$build" -T memcheck --output-on-failure -j "$(nproc)" -I "$selected" \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite --num-callers=30 --soname-synonyms=somalloc=nouserintercepts"
