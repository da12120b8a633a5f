"""Fails when a README example differs from the file the tests build and run.

Each example in the README sits right after a line
    <!-- example: path/from/the/repository/root -->
and must be that file's content exactly.
"""

import pathlib
import re
import sys

MARKER = re.compile(r"^<!-- example: (\S+) -->\n```[\w+-]*\n(.*?)^```$", re.M | re.S)


def main(root):
    root = pathlib.Path(root)
    readme = (root / "README.md").read_text(encoding="utf-8")
    examples = MARKER.findall(readme)
    problems = []
    if readme.count("<!-- example:") != len(examples):
        problems.append("an example marker is not followed by a fenced code block")
    for path, quoted in examples:
        source = root / path
        if not source.is_file():
            problems.append(f"{path}: no such file")
        elif source.read_text(encoding="utf-8") != quoted:
            problems.append(f"{path}: the README's copy differs from the file")
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{len(examples)} README examples checked")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
