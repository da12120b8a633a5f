"""Fails when the manual page draws a groff warning or falls behind --help.

    check_man_page.py GROFF PAGE TARVIK_CONVERT

The page must render under `groff -man -ww -z` without a word on standard
error, document in its OPTIONS section exactly the options --help lists, and
name the version the program reports.
"""

import re
import subprocess
import sys

from problems import finish

OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][\w-]*")


def help_options(program):
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    options = set()
    for line in text.splitlines():
        if line.startswith("  -"):
            options.update(OPTION.findall(line.strip().split("  ")[0]))
    return options


def page_options(page):
    """The options in the tags of the OPTIONS section's .TP paragraphs."""
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", page, re.M | re.S).group(1)
    lines = section.replace("\\-", "-").splitlines()
    options = set()
    for tag_line, line in zip(lines[1:], lines):
        if line == ".TP":
            options.update(OPTION.findall(re.sub(r"\\f[BIRP]", " ", tag_line)))
    return options


def main(groff, page_path, program):
    problems = []
    rendered = subprocess.run([groff, "-man", "-ww", "-z", page_path], capture_output=True, text=True)
    if rendered.returncode != 0 or rendered.stderr:
        problems.append(f"groff -man -ww -z (status {rendered.returncode}):\n{rendered.stderr}")

    with open(page_path, encoding="utf-8") as file:
        page = file.read()
    listed, documented = help_options(program), page_options(page)
    if not listed:
        problems.append("no options found in --help")
    for option in sorted(listed - documented):
        problems.append(f"{option} is in --help but not in the page's OPTIONS")
    for option in sorted(documented - listed):
        problems.append(f"{option} is in the page's OPTIONS but not in --help")

    version = subprocess.run([program, "--version"], capture_output=True, text=True,
                             check=True).stdout.split()[-1]
    header = re.search(r'^\.TH .*"TarvikStandard ([^"]+)"', page, re.M)
    if not header or header.group(1) != version:
        problems.append(f".TH names version {header and header.group(1)}, the program {version}")

    return finish(problems, f"{len(listed)} options of --help documented")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
