"""CPU placement: the --cpu choice, the probe's rule and order, and a
child really pinned."""

import json
import os
import subprocess
import sys
import unittest

from common import BIN, needs_binary
from wrenmill_sweep import placement, running
from wrenmill_sweep.config import SweepConfig
from wrenmill_sweep.errors import SweepError

ALLOWED = list(range(0, 15))


class CpuChoice(unittest.TestCase):
    def test_accepted(self):
        cases = [("auto", "auto"), ("AUTO", "auto"), ("none", None), ("3", [3]),
                 ("2,5-7", [2, 5, 6, 7]), ("7,2, 2", [2, 7]), ("0-14", ALLOWED),
                 ("8 - 9", [8, 9])]
        for text, want in cases:
            self.assertEqual(placement.parse_cpu(text, ALLOWED), want, text)

    def test_refused_in_one_line(self):
        cases = [("", "not auto, none or a list"), ("x", "not auto, none or a list"),
                 ("1,,2", "not auto, none or a list"), ("-1", "not auto, none or a list"),
                 ("\uff13", "not auto, none or a list"), ("\u0663", "not auto, none or a list"),
                 ("3-1", "runs backwards"), ("13-16", "CPU 15-16 is not one this process "
                                             "may run on (allowed: 0-14)"),
                 ("3,99999", "CPU 99999 is not one"),
                 # A huge range is refused by its bounds, not spelled out CPU by CPU.
                 ("0-99999999999", "CPU 15-99999999999 is not one this process may run on")]
        for text, words in cases:
            with self.assertRaises(SweepError) as e:
                placement.parse_cpu(text, ALLOWED)
            self.assertIn(words, str(e.exception), text)
            self.assertNotIn("\n", str(e.exception))

    def test_list_text(self):
        self.assertEqual(placement.cpu_list_text([11, 0, 1, 2, 3, 8, 10]), "0-3,8,10-11")
        self.assertEqual(placement.cpu_list_text([5]), "5")


class Probe(unittest.TestCase):
    def test_rule(self):
        cases = [
            # fast but once interrupted loses to steady and a little slower
            ({0: [1.0, 1.0, 1.5], 1: [1.1, 1.1, 1.1]}, 1),
            # same slowest run: the lower median wins
            ({4: [1.2, 1.2, 1.2], 2: [1.0, 1.1, 1.2]}, 2),
            # all the same: the lower CPU number
            ({9: [1.0, 1.0], 3: [1.0, 1.0]}, 3),
        ]
        for figures, want in cases:
            self.assertEqual(placement.choose(figures), want, figures)

    def test_interleaved_rounds_and_figures(self):
        calls = []
        speed = {1: 1.0, 5: 0.8, 7: 0.9}

        def workload(cpu):
            calls.append(cpu)
            return speed[cpu] * (1 + 0.01 * len(calls))
        got = placement.probe([1, 5, 7], workload, rounds=3, seed=2)
        # every round runs every candidate once before the next round starts
        for r in range(3):
            self.assertEqual(sorted(calls[3 * r:3 * r + 3]), [1, 5, 7])
        self.assertEqual(got["chosen"], 5)
        self.assertEqual(set(got["cpus"]), {"1", "5", "7"})
        five = got["cpus"]["5"]
        self.assertEqual(len(five["seconds"]), 3)
        self.assertEqual(five["max"], max(five["seconds"]))
        self.assertGreater(five["cv"], 0)
        self.assertEqual(got["rounds"], 3)

    def test_place(self):
        def refuse(cpu):
            raise AssertionError("no probe expected")
        self.assertEqual(placement.place(None, ALLOWED, refuse), (None, None))
        self.assertEqual(placement.place([6], ALLOWED, refuse), (6, None))
        cpu, figures = placement.place([2, 3], ALLOWED, lambda c: 1.0 if c == 3 else 2.0, 1)
        self.assertEqual((cpu, figures["chosen"]), (3, 3))


class Pinning(unittest.TestCase):
    def child_cpus(self, cpu):
        out = subprocess.run([sys.executable, "-c",
                              "import json, os; print(json.dumps(sorted(os.sched_getaffinity(0))))"],
                             capture_output=True, text=True, preexec_fn=placement.pinned(cpu),
                             check=True)
        return json.loads(out.stdout)

    def test_child_runs_on_the_cpu_given(self):
        allowed = placement.allowed_cpus()
        self.assertEqual(self.child_cpus(allowed[-1]), [allowed[-1]])
        self.assertEqual(self.child_cpus(None), allowed)
        self.assertEqual(placement.allowed_cpus(), sorted(os.sched_getaffinity(0)))

    @needs_binary
    def test_probe_of_the_real_binary(self):
        allowed = placement.allowed_cpus()
        workload = running.probe_workload(SweepConfig([BIN]), n=2000)
        got = placement.probe(allowed[:2], workload, rounds=2, seed=1)
        self.assertIn(got["chosen"], allowed[:2])
        for figures in got["cpus"].values():
            self.assertTrue(all(0 < s < 5 for s in figures["seconds"]), figures)


if __name__ == "__main__":
    unittest.main()
