"""The end of every check here: its problems on standard error, one summary
line, and the exit status."""

import sys


def finish(problems, summary):
    for problem in problems:
        print(problem, file=sys.stderr)
    print(summary)
    return 1 if problems else 0
