"""Converting on a dask.distributed cluster: many measurement files, and a
large chunked spectral array stored as Zarr.

    python3 convert_on_cluster.py OUTPUT_DIR [--scheduler ADDRESS]

Without an address it starts a LocalCluster of two worker processes; with
one (``--scheduler tcp://scheduler:8786``) the same code runs on that
cluster, whose workers must have tarvik_standard installed and see the same
paths. What
travels between client and workers is nothing but paths, converted chunks
and small results: each worker loads its own copy of the library.
"""

import argparse
import os

import dask.array
import numpy as np
import zarr
from dask.distributed import Client, LocalCluster

from tarvik_standard import convert, convert_file

# The project's example files (bindings/python/examples/ -> examples/).
EXAMPLES = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                         os.pardir, os.pardir, "examples"))


def convert_one(source, target_dir, from_standard, to_standard):
    """Converts one file on a worker into `target_dir`; returns its path and warnings."""
    target = os.path.join(target_dir, os.path.basename(source))
    result = convert_file(source, target, from_standard=from_standard, to_standard=to_standard,
                          range="widest")
    return target, result.warnings


def convert_files(client, sources, target_dir, from_standard=1, to_standard=2):
    """Every file on the cluster, one task each; the files never leave the workers."""
    futures = client.map(convert_one, sources, target_dir=target_dir,
                         from_standard=from_standard, to_standard=to_standard, pure=False)
    return client.gather(futures)


def convert_zarr(source_path, target_path, from_standard=1, to_standard=2):
    """A (curves, bands) Zarr array converted chunk by chunk into another Zarr array.

    Each task reads one chunk, converts it and writes it: a worker holds a
    few chunks at a time, whatever the array's size.
    """
    curves = dask.array.from_zarr(source_path)
    converted = convert(curves, from_standard, to_standard)
    converted.to_zarr(target_path, overwrite=True)
    return zarr.open(target_path, mode="r")


def make_spectral_zarr(path, curves=200_000, bands=36, chunk=20_000, seed=7):
    """A made-up spectral array for the example: reflectances in [0, 1]."""
    data = np.random.default_rng(seed).uniform(0.0, 1.0, size=(curves, bands))
    array = zarr.open(path, mode="w", shape=data.shape, chunks=(chunk, bands), dtype="f8")
    array[:] = data
    return path


def parse_arguments(argv=None):
    parser = argparse.ArgumentParser(
        description="Convert the example measurement files and a chunked Zarr array on a "
                    "dask.distributed cluster: a local one unless --scheduler names one.")
    parser.add_argument("output_dir", metavar="OUTPUT_DIR",
                        help="where the converted files and the Zarr arrays are written "
                             "(created if missing)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running scheduler (tcp://scheduler:8786) instead of a "
                             "LocalCluster of two worker processes")
    parser.add_argument("--examples", metavar="DIR", default=EXAMPLES,
                        help="the measurement files (measurements_*) to convert "
                             "(default: the repository's examples/)")
    parser.add_argument("--curves", type=int, default=200_000, metavar="N",
                        help="curves in the made-up Zarr array (default: %(default)s)")
    return parser.parse_args(argv)


def main(output_dir, address=None, curves=200_000, examples=EXAMPLES):
    os.makedirs(output_dir, exist_ok=True)
    if address:
        client = Client(address)
    else:
        # Worker processes, one thread each: the conversion releases the
        # interpreter's lock, so more threads per worker also work.
        client = Client(LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                     memory_limit="512MiB", dashboard_address=None))
    with client:
        sources = sorted(os.path.join(examples, name) for name in os.listdir(examples)
                         if name.startswith("measurements_"))
        files_dir = os.path.join(output_dir, "files")
        os.makedirs(files_dir, exist_ok=True)
        for target, warnings in convert_files(client, sources, files_dir):
            print(target, *warnings, sep="\n  ")
        source = make_spectral_zarr(os.path.join(output_dir, "curves.zarr"), curves=curves,
                                    chunk=max(1, min(20_000, curves)))
        converted = convert_zarr(source, os.path.join(output_dir, "converted.zarr"))
        print(converted.shape, converted.chunks)


if __name__ == "__main__":
    arguments = parse_arguments()
    main(arguments.output_dir, arguments.scheduler, arguments.curves, arguments.examples)
