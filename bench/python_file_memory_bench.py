#!/usr/bin/env python3
"""Peak memory of tarvik_standard.convert_file and read_measurements on a large file.

    PYTHONPATH=build/release/bindings/python/stage-1 /usr/bin/python3 bench/python_file_memory_bench.py \\
        [--curves 1000000] [--kind csv]

Writes the file convert_files_bench.py writes, then runs each use in a fresh
interpreter and takes its peak resident size (getrusage's ru_maxrss of the
child), less that of an interpreter that only imports the same modules:
convert_file returning bytes, into a file object (open(..., "wb",
buffering=0)), into a path; read_measurements, with and without text=True,
against the bytes its arrays hold (their nbytes, and each string object of
an object array). Not a test:
nothing is asserted.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from convert_files_bench import write_file  # noqa: E402

PRELUDE = "import sys, numpy, xarray, tarvik_standard as t\nsource, out = sys.argv[1], sys.argv[2]\n"
USES = {
    "imports only": "",
    "convert_file -> bytes": "data = t.convert_file(source, from_standard=1, to_standard=2).data\n"
                             "print(len(data))\n",
    "convert_file -> file object": "with open(out, 'wb', buffering=0) as f:\n"
                                   "    t.convert_file(source, f, from_standard=1, to_standard=2)\n"
                                   "print(__import__('os').path.getsize(out))\n",
    "convert_file -> path": "t.convert_file(source, out, from_standard=1, to_standard=2)\n"
                            "print(__import__('os').path.getsize(out))\n",
    "read_measurements": "d = t.read_measurements(source)\n"
                         "arrays = sum(v.values.nbytes + (sum(map(sys.getsizeof, v.values.ravel()))\n"
                         "             if v.dtype == object else 0) for v in d.variables.values())\n"
                         "print(arrays)\n",
    "read_measurements, text=True": "d = t.read_measurements(source, text=True)\n"
                                    "arrays = sum(v.values.nbytes + (sum(map(sys.getsizeof, v.values.ravel()))\n"
                                    "             if v.dtype == object else 0) for v in d.variables.values())\n"
                                    "print(arrays)\n",
}


def peak(code, source, out):
    """(peak resident bytes, what the code printed) of a fresh interpreter running `code`."""
    child = subprocess.Popen([sys.executable, "-c", PRELUDE + code, source, out], stdout=subprocess.PIPE)
    printed = child.stdout.read().decode().strip()
    _, status, usage = os.wait4(child.pid, 0)
    child.stdout.close()
    if status != 0:
        raise RuntimeError(f"{code!r} failed")
    return usage.ru_maxrss * 1024, printed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--curves", type=int, default=1_000_000)
    parser.add_argument("--kind", default="csv")
    arguments = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="tarvik-file-memory-")
    try:
        source = os.path.join(scratch, "in." + arguments.kind.replace("+", "_"))
        out = os.path.join(scratch, "out")
        write_file(source, arguments.kind, arguments.curves)
        print(f"{arguments.kind}, {arguments.curves} curves, {os.path.getsize(source) / 1e6:.0f} MB")
        base, _ = peak(USES["imports only"], source, out)
        print(f"{'use':<30}{'peak MB':>9}{'over imports MB':>17}{'result MB':>11}{'ratio':>8}")
        for use, code in USES.items():
            rss, printed = peak(code, source, out)
            result = int(printed) if printed else 0
            over = rss - base
            ratio = f"{over / result:.2f}" if result else ""
            print(f"{use:<30}{rss / 1e6:>9.0f}{over / 1e6:>17.0f}{result / 1e6:>11.0f}{ratio:>8}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
