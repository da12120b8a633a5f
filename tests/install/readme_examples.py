"""Fails when an example in the README or docs/ differs from its tested file,
when a page links to a file or a heading that is not there, or when a page
in docs/ is not linked from the README.

Each example sits right after a line
    <!-- example: path/from/the/repository/root -->
and must be that file's content exactly.
"""

import pathlib
import re
import sys

MARKER = re.compile(r"^<!-- example: (\S+) -->\n```[\w+-]*\n(.*?)^```$", re.M | re.S)
# Relative Markdown links and images, and the #anchor of a link to a page.
LINK = re.compile(r"\]\((?!https?:|mailto:|#)([^)#\s]+)(?:#([^)\s]*))?\)")
HEADING = re.compile(r"^#+ (.*)$", re.M)
FENCE = re.compile(r"^```.*?^```$", re.M | re.S)


def anchors(page):
    """The anchors a Markdown renderer gives the page's headings."""
    text = FENCE.sub("", page.read_text(encoding="utf-8"))
    return {re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
            for heading in HEADING.findall(text)}


def check_page(root, page, problems):
    text = page.read_text(encoding="utf-8")
    name = page.relative_to(root)
    examples = MARKER.findall(text)
    if len(re.findall(r"^<!-- example:", text, re.M)) != len(examples):
        problems.append(f"{name}: an example marker is not followed by a fenced code block")
    for path, quoted in examples:
        source = root / path
        if not source.is_file():
            problems.append(f"{name}: {path}: no such file")
        elif source.read_text(encoding="utf-8") != quoted:
            problems.append(f"{name}: {path}: the quoted copy differs from the file")
    links = set()
    for target, anchor in LINK.findall(text):
        path = (page.parent / target).resolve()
        links.add(path)
        if not path.exists():
            problems.append(f"{name}: links to {target}, which is not there")
        elif anchor and path.suffix == ".md" and anchor not in anchors(path):
            problems.append(f"{name}: links to {target}#{anchor}, a heading that is not there")
    return len(examples), links


def main(root):
    root = pathlib.Path(root).resolve()
    problems = []
    count, readme_links = check_page(root, root / "README.md", problems)
    for page in sorted((root / "docs").glob("*.md")):
        count += check_page(root, page, problems)[0]
        if page not in readme_links:
            problems.append(f"README.md: does not link to {page.relative_to(root)}")
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{count} examples checked in README.md and docs/")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
