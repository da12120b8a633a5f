"""The distributed example on a LocalCluster of two worker processes: the
files and the Zarr array come out bit for bit as converted locally."""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from .support import PROJECT_DIR, SOURCE_DIR, needs_files

HAVE = all(importlib.util.find_spec(name) is not None
           for name in ("numpy", "dask", "distributed", "zarr"))
needs_distributed = unittest.skipUnless(HAVE, "numpy, dask.distributed or zarr is missing")


@needs_files
@needs_distributed
class OnTwoWorkerProcesses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import numpy as np
        import zarr
        from dask.distributed import Client, LocalCluster

        # The workers unpickle the example's functions by importing it: they
        # start with this process's path.
        sys.path.insert(0, os.path.join(PROJECT_DIR, "examples"))
        import convert_on_cluster as example
        cls.np, cls.zarr, cls.example = np, zarr, example
        cls.scratch = tempfile.mkdtemp(prefix="tarvik-distributed-")
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                   memory_limit="512MiB", dashboard_address=None)
        cls.client = Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        sys.path.remove(os.path.join(PROJECT_DIR, "examples"))
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_files_are_converted_on_the_workers_as_here(self):
        from tarvik_standard import convert_file

        examples = os.path.join(SOURCE_DIR, "examples")
        sources = sorted(os.path.join(examples, n) for n in os.listdir(examples) if n.startswith("measurements_"))
        self.assertEqual(len(sources), 4)
        out = os.path.join(self.scratch, "files")
        os.makedirs(out)
        done = self.example.convert_files(self.client, sources, out)
        self.assertEqual(len({os.getpid()} | set(self.client.run(os.getpid).values())), 3)
        for source, (target, _warnings) in zip(sources, done):
            with open(target, "rb") as file:
                self.assertEqual(file.read(), convert_file(source, from_standard=1, to_standard=2,
                                                           range="widest").data, source)

    def test_a_refusal_reaches_the_client_as_file_error(self):
        from tarvik_standard import FileError, convert_file

        bad = os.path.join(self.scratch, "bad.csv")
        with open(bad, "w", encoding="ascii") as file:
            file.write("id,400nm\nP1,abc\n")
        future = self.client.submit(convert_file, bad, from_standard=1, to_standard=2)
        with self.assertRaises(FileError) as caught:
            future.result()
        self.assertEqual(caught.exception.line, None)
        self.assertIn("spectral bands", str(caught.exception))

    def test_the_example_is_a_program_with_its_options(self):
        script = os.path.join(PROJECT_DIR, "examples", "convert_on_cluster.py")
        cwd = tempfile.mkdtemp(dir=self.scratch)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        shown = subprocess.run([sys.executable, script, "--help"], cwd=cwd, env=env, capture_output=True,
                               text=True, timeout=120)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("--scheduler ADDRESS", shown.stdout)
        bare = subprocess.run([sys.executable, script], cwd=cwd, env=env, capture_output=True, text=True,
                              timeout=120)
        self.assertEqual((bare.returncode, bare.stderr.count("Traceback")), (2, 0), bare.stderr)
        self.assertIn("OUTPUT_DIR", bare.stderr)
        self.assertEqual(os.listdir(cwd), [])
        # A local cluster by default: a small run writes the files and the array.
        ran = subprocess.run([sys.executable, script, "out", "--curves", "1000",
                              "--examples", os.path.join(SOURCE_DIR, "examples")], cwd=cwd, env=env,
                             capture_output=True, text=True, timeout=300)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertEqual(len(os.listdir(os.path.join(cwd, "out", "files"))), 4)
        self.assertIn("(1000, 36) (1000, 36)", ran.stdout)

    def test_a_zarr_array_is_converted_chunk_by_chunk_as_here(self):
        from tarvik_standard import convert

        source = self.example.make_spectral_zarr(os.path.join(self.scratch, "curves.zarr"),
                                                 curves=40_000, chunk=5_000)
        converted = self.example.convert_zarr(source, os.path.join(self.scratch, "converted.zarr"))
        self.assertEqual((converted.shape, converted.chunks), ((40_000, 36), (5_000, 36)))
        expected = convert(self.zarr.open(source, mode="r")[:], 1, 2)
        self.assertTrue(self.np.array_equal(converted[:].view(self.np.uint64), expected.view(self.np.uint64)))


if __name__ == "__main__":
    unittest.main()
