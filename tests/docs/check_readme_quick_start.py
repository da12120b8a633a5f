"""Runs the README's main job as it stands and compares what the README shows
it printing with what the converter prints: the summary line (on standard
error), then the first lines of the --show table (on standard output).

    check_readme_quick_start.py README TARVIK_CONVERT WORK_DIR

The command is the quick start's conversion after its build steps; its
build/ paths are moved into WORK_DIR and the program is the one under test.
"""

import os
import re
import shlex
import subprocess
import sys

from problems import finish

MAIN_JOB = re.compile(r"^scripts/install-deps\.sh[\w ]* && cmake --workflow --preset release && (.+)$", re.M)
SHOWN = re.compile(r"summary line.*?:\n\n```text\n(.+?)\n```", re.S)


def main(readme_path, program, work_dir):
    with open(readme_path, encoding="utf-8") as file:
        readme = file.read()
    job, shown = MAIN_JOB.search(readme), SHOWN.search(readme)
    if not job or not shown:
        return finish(["README: no main-job command or no summary line after it"], "")
    summary, *table = shown.group(1).splitlines()
    command = shlex.split(job.group(1))
    os.makedirs(work_dir, exist_ok=True)
    command = [os.path.abspath(program)] + [os.path.join(work_dir, word[len("build/"):])
                           if word.startswith("build/") else word for word in command[1:]]

    problems = []
    ran = subprocess.run(command, capture_output=True, text=True,
                         cwd=os.path.dirname(os.path.abspath(readme_path)))
    if ran.returncode != 0:
        problems.append(f"the main job failed ({ran.returncode}): {ran.stderr}")
    elif summary not in ran.stderr.splitlines():
        problems.append(f"the README shows\n  {summary}\nthe converter printed\n{ran.stderr}")
    elif ran.stdout.splitlines()[:len(table)] != table:
        problems.append("the README shows the table starting\n" + "\n".join(table)
                        + "\nthe converter printed\n" + "\n".join(ran.stdout.splitlines()[:len(table)]))
    return finish(problems, f"ran {shlex.join(command)}")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
