"""Completes tarvik-convert and tarvik-compare command lines in bash as a
user's Tab would.

The completion is generated with --help from one option table
(tools/generate_facts.py); this checks what it does, not its text.

    check_completion.py BASH_COMPLETION COMPLETION_FILE PROGRAM

PROGRAM is tarvik-convert or tarvik-compare (by its file name).

Loads bash-completion's main script and the program's completion, fills
COMP_WORDS as readline does (with '=' a word of its own) and compares the
candidates with what each case expects.
"""

import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

from problems import finish

DRIVER = """
source "$1"; source "$2"; shift 2
COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
COMP_LINE=$LINE; COMP_POINT=${#COMP_LINE}
"$FUNCTION" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\\n' "${COMPREPLY[@]}"
"""

FILES = ["a.cgats", "b.csv", "c.svg", "sub/d.csv"]


def long_options(program):
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    return {option for line in text.splitlines() if line.startswith("  -")
            for option in re.findall(r"--[a-z][\w-]*", line.split("  ")[1])}


def complete(bash_completion, completion, program, words, directory):
    line = " ".join([program, *words]).replace(" = ", "=")
    run = subprocess.run(["bash", "--norc", "-c", DRIVER, "driver", bash_completion, completion,
                          program, *words], capture_output=True, text=True, cwd=directory,
                         env={**os.environ, "LINE": line,
                              "FUNCTION": "_" + os.path.basename(program).replace("-", "_")})
    if run.returncode != 0 or run.stderr:
        return {f"<bash: {run.stderr.strip()}>"}
    return {line.rstrip("/") for line in run.stdout.splitlines() if line}


def main(bash_completion, completion, program):
    # The cases run in a scratch directory of their own files.
    bash_completion, completion, program = map(os.path.abspath, (bash_completion, completion, program))
    name = os.path.basename(program)
    if name == "tarvik-compare":
        cases = [
            (["--match", ""], {"id", "common", "row"}),
            (["--convert", ""], {"A", "B"}),
            (["--convert", "A", "--from", ""], {"0", "1", "2"}),
            (["--to", "=", ""], {"0", "1", "2"}),
            (["--condition", ""], {"0", "1"}),
            (["--illuminant", "D"], {"D50", "D55", "D65", "D75"}),
            (["--observer", ""], {"2", "10"}),
            (["--grid", ""], {"10"}),
            (["--tolerance", ""], set()),
            (["--sp"], {"--spectral-scale"}),
            (["--"], long_options(program)),
            (["--report", ""], {"b.csv", "sub"}),
            (["a.cgats", ""], {"a.cgats", "b.csv", "c.svg", "sub"}),
        ]
    else:
        cases = [
            (["--from", ""], {"0", "1", "2"}),
            (["--from", "1", "--to", ""], {"0", "1", "2"}),
            (["--condition", ""], {"0", "1"}),
            (["--range", "3"], {"380-730", "360-750"}),
            (["--format", "=", "c"], {"cgats", "csv"}),
            (["--illuminant", "D"], {"D50", "D55", "D65", "D75"}),
            (["--observer", ""], {"2", "10"}),
            (["--spectral-scale", ""], {"1", "100"}),
            (["--k"], {"--keep-colorimetry"}),
            (["--"], long_options(program)),
            (["-j", ""], set()),
            (["--threads", ""], set()),
            (["--report", ""], {"b.csv", "sub"}),
            (["--plot", ""], {"c.svg", "sub"}),
            (["-o", ""], {"a.cgats", "b.csv", "c.svg", "sub"}),
            (["--from", "1", "--to", "2", ""], {"a.cgats", "b.csv", "c.svg", "sub"}),
            (["--from", "1", "--to", "2", "sub/"], {"sub/d.csv"}),
        ]
    problems = []
    with tempfile.TemporaryDirectory() as directory:
        for file in FILES:
            path = pathlib.Path(directory, file)
            path.parent.mkdir(exist_ok=True)
            path.touch()
        for words, expected in cases:
            got = complete(bash_completion, completion, program, words, directory)
            if got != expected:
                problems.append(f"{name} {shlex.join(words)}<Tab>: got {sorted(got)}, "
                                f"expected {sorted(expected)}")
    return finish(problems, f"{len(cases)} completions checked")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
