#!/usr/bin/env python3
"""docs/contributing.md's table of converter parts against converter/: every
file is listed once, every part listed exists, and no header includes one of
a later layer than its own (the layers in the table's order).

    check_converter_parts.py SOURCE_DIR
"""

import pathlib
import re
import sys


def parts(page):
    """[(name, layer)] from the table under "### The converter core"."""
    section = page.split("### The converter core", 1)[1].split("\n## ", 1)[0]
    rows = []
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 3 and cells[0].startswith("`"):
            rows += [(name, cells[1]) for name in re.findall(r"`([^`]+)`", cells[0])]
    return rows


def owner(path, listed):
    """The listed part a converter file belongs to: its name, NAME.* or a directory."""
    matches = [name for name in listed if name == path or (name.endswith("/") and path.startswith(name))
               or (name.endswith(".*") and path.rsplit(".", 1)[0] == name[:-2])]
    return matches


def main(root):
    root = pathlib.Path(root)
    listed = dict(parts((root / "docs" / "contributing.md").read_text(encoding="utf-8")))
    order = list(dict.fromkeys(listed.values()))
    converter = root / "converter"
    files = sorted(str(p.relative_to(converter)) for p in converter.rglob("*")
                   if p.is_file() and p.suffix in (".h", ".cpp"))
    problems = []
    layer_of = {}
    for path in files:
        matches = owner(path, listed)
        if len(matches) != 1:
            problems.append(f"converter/{path} is listed {len(matches)} times in docs/contributing.md's parts")
            continue
        layer_of[pathlib.PurePath(path).name] = listed[matches[0]]
    for name in listed:
        if not any(owner(path, [name]) for path in files):
            problems.append(f"docs/contributing.md lists {name}, which converter/ has not")
    for path in files:
        if not path.endswith(".h") or pathlib.PurePath(path).name not in layer_of:
            continue
        mine = layer_of[pathlib.PurePath(path).name]
        text = (converter / path).read_text(encoding="utf-8")
        for included in re.findall(r'^#include "([^"]+)"', text, re.M):
            theirs = layer_of.get(included)
            if theirs is not None and order.index(theirs) > order.index(mine):
                problems.append(f"converter/{path} ({mine}) includes {included}, of the later layer {theirs}")
    for problem in problems:
        print(f"check_converter_parts: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
