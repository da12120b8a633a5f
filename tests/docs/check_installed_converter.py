"""Installs the converter into a fresh prefix and uses it from there.

    check_installed_converter.py CMAKE BUILD_DIR CONFIG WORK_DIR BINDIR MANDIR COMPLETIONSDIR

`cmake --install` of the Runtime and Converter components must give a
program that runs from the prefix (its run path finds the library beside
it), a manual page that `man -l` renders, and the bash completion where
bash-completion looks for it.
"""

import os
import pathlib
import shutil
import subprocess
import sys

from problems import finish


def main(cmake, build_dir, config, work_dir, bindir, mandir, completionsdir):
    prefix = pathlib.Path(work_dir, "prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    for component in ("Runtime", "Converter"):
        command = [cmake, "--install", build_dir, "--prefix", str(prefix), "--component", component]
        subprocess.run(command + (["--config", config] if config else []), check=True,
                       stdout=subprocess.DEVNULL)

    problems = []
    environment = {key: value for key, value in os.environ.items() if key != "LD_LIBRARY_PATH"}
    for name in ("tarvik-convert", "tarvik-compare"):
        program = prefix / bindir / name
        ran = subprocess.run([program, "--version"], capture_output=True, text=True, env=environment)
        if ran.returncode != 0 or not ran.stdout.startswith(f"{name} "):
            problems.append(f"{program} --version: status {ran.returncode}, {ran.stderr.strip()}")

        page = prefix / mandir / "man1" / f"{name}.1"
        if not page.is_file():
            problems.append(f"{page}: not installed")
            page = os.devnull
        # man-db where it is there (a minimal system may lack it), else groff as man-db calls it.
        # The page comes on standard input, opened here: man-db may drop to its own user, who need
        # not reach a build tree under /root, and its seccomp sandbox fails in some containers.
        # Neither is there when the tests list was not installed: the page is then not rendered.
        viewer = (["man", "-l", "-"] if shutil.which("man")
                  else ["groff", "-man", "-Tutf8"] if shutil.which("groff") else None)
        if viewer:
            with open(page, "rb") as source:
                shown = subprocess.run(viewer, stdin=source, capture_output=True, text=True,
                                       env={**environment, "MANPAGER": "cat", "MANWIDTH": "80",
                                            "MAN_DISABLE_SECCOMP": "1"})
            if shown.returncode != 0 or not shown.stdout.lstrip().startswith(f"{name.upper()}(1)"):
                problems.append(f"man -l {page}: status {shown.returncode}, {shown.stderr.strip()}")
        else:
            print(f"neither man nor groff is installed: {name}'s page is not rendered"
                  " (Debian: man-db; scripts/install-deps.sh tests)")

        completion = prefix / completionsdir / name
        if f"complete -F _{name.replace('-', '_')} {name}" not in (
                completion.read_text() if completion.is_file() else ""):
            problems.append(f"{completion}: not installed")

    return finish(problems, f"converter installed under {prefix}")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
