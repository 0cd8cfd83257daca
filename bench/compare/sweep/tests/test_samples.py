"""A run's samples file: read strictly and checked against the percentiles
the run printed."""

import io
import unittest

import common  # noqa: F401
from wrenmill_sweep import samples as samples_file
from wrenmill_sweep.errors import SweepError


class Samples(unittest.TestCase):
    RECORD = {"phases": {"seed": {"n": 3, "p50": 3, "p99": 5}, "read": {"n": 1, "p50": 0, "p99": 0},
                         "query": {"n": 0, "p50": 0, "p99": 0}, "write": {"n": 1, "p50": 2, "p99": 2}}}

    def test_read_and_check(self):
        text = "phase,op,ns\nseed,0,5000\nseed,1,1000\nseed,2,3999\nread,0,999\nwrite,0,2500\n"
        samples = samples_file.read_samples(iter(io.StringIO(text)))
        self.assertEqual(samples["seed"], [5000, 1000, 3999])
        pct = samples_file.check_samples(self.RECORD["phases"], samples)
        self.assertEqual(pct["seed"]["50"], 3999)
        self.assertEqual(pct["seed"]["max"], 5000)
        self.assertIsNone(pct["query"])  # no operations: no percentiles

    def test_disagreement_and_bad_files(self):
        samples = {"seed": [5000, 1000, 2000], "read": [1], "query": [], "write": [2000]}
        with self.assertRaisesRegex(SweepError, "seed: p50 from the samples is 2 us, the run printed 3 us"):
            samples_file.check_samples(self.RECORD["phases"], samples)
        with self.assertRaisesRegex(SweepError, "2 samples in the file, 3 operations printed"):
            samples_file.check_samples(self.RECORD["phases"], dict(samples, seed=[1, 2]))
        with self.assertRaisesRegex(SweepError, "out of order"):
            samples_file.read_samples(iter(["phase,op,ns\n", "seed,1,5\n"]))
        with self.assertRaisesRegex(SweepError, "not phase,op,ns"):
            samples_file.read_samples(iter(["x,y\n"]))


if __name__ == "__main__":
    unittest.main()
