"""Runs the documented commands as a reader would: every ```sh, ```python
or ```js block right after a <!-- run --> line (an <!-- example: ... -->
line may sit between them) in README.md, then in docs/*.md, then in
bindings/js/README.md (the npm package's page), as it stands, in a clean
clone of the repository, in order, so the pages and what the commands do
cannot drift. A Python block runs in the page's python3 (the venv an earlier
block activated), a JavaScript one as an ES module in node, given on its
standard input so that its imports resolve from the clone's root (where a
page's install block put tarvik-standard) as a reader's file there would;
a ```text block after an <!-- output --> line right below a block is what
it must print, byte for byte (a shell block's standard output and error
together: such a block runs in a subshell, so that its output is all its
own).

    run_documented_commands.py [REPOSITORY [WORK_DIR]]
    run_documented_commands.py --list [REPOSITORY]

--list runs nothing: it names the blocks of REPOSITORY's working tree and
fails on a <!-- run --> line with no block after it (the test preset does
this; CI runs the blocks).

The clone is of REPOSITORY's committed HEAD (by default the checkout this
file is in), made in WORK_DIR (by default a temporary directory, removed
afterwards). HOME is a directory of its own there, so installs into ~/.local
and virtual environments under ~ stay inside it. Each page runs in one bash
of its own, started in the clone's root, that stops at the first failing
command: a page's blocks share its environment (an export, an activated
venv), and the pages share the files left by the ones before.
"""

import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile
import time

from problems import finish

RUN = re.compile(r"^<!-- run -->\n(?:<!-- example: \S+ -->\n)?```(sh|python|js)\n(.*?)^```\n"
                 r"(?:\n*<!-- output -->\n```text\n(.*?)^```$)?", re.M | re.S)
# How each language's block runs, given its file.
RUNNERS = {"python": "python3 {}", "js": "node --input-type=module < {}"}
SUFFIXES = {"sh": ".sh", "python": ".py", "js": ".mjs"}
MARKER = re.compile(r"^<!-- run", re.M)

# Names the block of a failing command, and the command when the failure is
# caught inside the block (the last of an && list is caught only where the
# block, which is sourced, returns). Not $LINENO: bash's is off by one here.
PROLOGUE = r"""set -eE
trap 'status=$?
if [ -n "${BASH_SOURCE[0]}" ]; then where="at: $BASH_COMMAND"; else where="the block returned it"; fi
echo "documented command failed ($status): $documented_block, $where" >&2; exit $status' ERR
"""


def blocks(page_text):
    """The page's blocks to run, each as (its first line in the page, text,
    language, the output it shows or None)."""
    return [(page_text.count("\n", 0, match.start(2)) + 1, match.group(2), match.group(1), match.group(3))
            for match in RUN.finditer(page_text)]


def page_names(root):
    """README.md, the pages of docs/, then the npm package's page, which
    follows docs/web.md's build: the order a reader follows them in."""
    return (["README.md"] + sorted(str(page.relative_to(root)) for page in (root / "docs").glob("*.md"))
            + ["bindings/js/README.md"])


def marked_blocks(root, page, problems):
    text = (root / page).read_text(encoding="utf-8")
    found = blocks(text)
    if len(MARKER.findall(text)) != len(found):
        problems.append(f"{page}: a <!-- run --> line is not followed by a ```sh, ```python or ```js block")
    if text.count("<!-- output -->") != sum(output is not None for *_, output in found):
        problems.append(f"{page}: an <!-- output --> line does not follow a block marked to run")
    return found


def run_page(clone, page, scripts_dir, env, problems):
    found = marked_blocks(clone, page, problems)
    if not found:
        return 0
    lines = [PROLOGUE]
    for first_line, block, language, output in found:
        stem = str(scripts_dir / f"{page.replace('/', '_')}-{first_line}")
        script = pathlib.Path(stem + SUFFIXES[language])
        script.write_text(block, encoding="utf-8")
        name = f"{page}, the block at line {first_line}"
        lines.append(f"documented_block={shlex.quote(name)}\necho {shlex.quote('==== ' + name)}\n")
        if language == "sh" and output is None:
            lines.append(f". {shlex.quote(str(script))}\n")
            continue
        shown, got = pathlib.Path(stem + ".shown"), pathlib.Path(stem + ".got")
        if language == "sh":
            # Sourced in a subshell, its messages with its output; shown when it fails.
            run = f"( . {shlex.quote(str(script))} ) > {shlex.quote(str(got))} 2>&1 || {{ cat {shlex.quote(str(got))}; false; }}"
        else:
            run = RUNNERS[language].format(shlex.quote(str(script)))
            if output is None:
                lines.append(run + "\n")
                continue
            run += f" > {shlex.quote(str(got))}"
        shown.write_text(output, encoding="utf-8")
        lines.append(f"{run}\ncat {shlex.quote(str(got))}\n"
                     f"diff -u --label shown --label printed {shlex.quote(str(shown))} {shlex.quote(str(got))}\n")
    start = time.monotonic()
    ran = subprocess.run(["bash", "-c", "".join(lines)], cwd=clone, env=env,
                         stdin=subprocess.DEVNULL)
    print(f"==== {page}: {len(found)} blocks in {time.monotonic() - start:.0f} s", flush=True)
    if ran.returncode != 0:
        problems.append(f"{page}: a documented command failed (exit status {ran.returncode})")
    return len(found)


def run_all(repository, work_dir):
    clone, home, scripts_dir = work_dir / "clone", work_dir / "home", work_dir / "blocks"
    home.mkdir()
    scripts_dir.mkdir()
    subprocess.run(["git", "clone", "--quiet", str(repository), str(clone)], check=True)
    env = {name: value for name, value in os.environ.items()
           if name not in ("VIRTUAL_ENV", "PYTHONPATH", "CDPATH", "BASH_ENV", "ENV")}
    env["HOME"] = str(home)
    problems = []
    count = sum(run_page(clone, page, scripts_dir, env, problems) for page in page_names(clone))
    return problems, count


def list_blocks(root):
    problems = []
    count = 0
    for page in page_names(root):
        for first_line, block, _language, _output in marked_blocks(root, page, problems):
            print(f"{page}:{first_line}: {block.splitlines()[0] if block else ''}")
            count += 1
    if not count:
        problems.append("no <!-- run --> blocks in README.md, docs/ and bindings/js/README.md")
    return finish(problems, f"{count} documented command blocks marked to run")


def main(repository=None, work_dir=None):
    if repository == "--list":
        return list_blocks(pathlib.Path(work_dir or pathlib.Path(__file__).resolve().parents[2]))
    repository = pathlib.Path(repository or pathlib.Path(__file__).resolve().parents[2])
    if subprocess.run(["git", "-C", str(repository), "status", "--porcelain", "--untracked-files=no"],
                      capture_output=True, text=True, check=True).stdout:
        print(f"note: {repository} has uncommitted changes; the clone runs its HEAD", file=sys.stderr)
    start = time.monotonic()
    if work_dir:
        work = pathlib.Path(work_dir)
        work.mkdir(parents=True)
        problems, count = run_all(repository, work)
    else:
        with tempfile.TemporaryDirectory(prefix="tarvik-docs-") as temporary:
            problems, count = run_all(repository, pathlib.Path(temporary))
    return finish(problems, f"{count} documented command blocks run from a clean clone "
                            f"in {time.monotonic() - start:.0f} s")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
