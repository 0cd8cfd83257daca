"""Disturbance of a run: /proc readings from fixed texts, the rule on a
table of cases, and real children run with their resource usage."""

from collections import namedtuple
import contextlib
import itertools
import json
import os
import sys
import time
import unittest
from unittest import mock

import common  # noqa: F401
from wrenmill_sweep import child, disturbance, placement

STAT_BEFORE = """cpu  45640 0 6763 603850 1887 0 866 600 0 0
cpu0 5135 0 363 38364 6 0 271 40 0 0
cpu1 3560 0 397 39925 5 0 124 10 0 0
intr 1234 0 0
ctxt 98765
procs_running 3
"""
STAT_AFTER = """cpu  45990 0 6800 604000 1887 0 870 630 0 0
cpu0 5200 0 363 38370 6 0 271 52 0 0
cpu1 3600 0 397 39990 5 0 124 10 0 0
intr 1300 0 0
"""
OLD_KERNEL = "cpu  45640 0 6763 603850\ncpu0 5135 0 363 38364\n"

Usage = namedtuple("Usage", "ru_utime ru_stime ru_nivcsw")


class Proc(unittest.TestCase):
    def test_stat(self):
        self.assertEqual(disturbance.parse_stat(STAT_BEFORE), {"cpu": 600, "cpu0": 40, "cpu1": 10})
        self.assertEqual(disturbance.parse_stat(OLD_KERNEL), {"cpu": 0, "cpu0": 0})

    def test_steal_over_a_run(self):
        before, after = (disturbance.parse_stat(t) for t in (STAT_BEFORE, STAT_AFTER))
        # pinned to cpu0: 12 ticks at 100 per second
        self.assertAlmostEqual(disturbance.steal_seconds(before, after, 0, 100), 0.12)
        self.assertAlmostEqual(disturbance.steal_seconds(before, after, 1, 100), 0.0)
        # unpinned: the machine's 30 ticks over its two CPUs
        self.assertAlmostEqual(disturbance.steal_seconds(before, after, None, 100), 0.15)

    def test_loadavg(self):
        self.assertEqual(disturbance.parse_loadavg("2.02 1.24 0.55 2/248 10977\n"), 2.02)


class Rule(unittest.TestCase):
    def test_table(self):
        # (switches, cpu s, steal s, wall s, cpu-bound) -> reasons
        cases = [
            ((5, 0.50, 0.0, 0.51, True), []),                          # a quiet ram run
            ((5, 0.50, 0.011, 0.51, True), ["steal 2.2% of the run"]),
            ((5, 0.50, 0.010, 0.51, True), []),                        # 1.96%: under 2%
            ((36, 0.50, 0.0, 0.51, True), ["72 involuntary switches per CPU second"]),
            ((35, 0.50, 0.0, 0.51, True), []),                  # 10 + 50 * 0.5 exactly: not above
            ((10, 0.02, 0.0, 0.021, True), []),                 # a short run's few switches
            ((5, 0.40, 0.0, 0.51, True), ["on the CPU 78% of the run"]),
            ((5, 0.40, 0.0, 0.51, False), []),                         # durable runs wait on disk
            ((100, 0.40, 0.05, 0.51, True), ["steal 9.8% of the run",
                                             "250 involuntary switches per CPU second",
                                             "on the CPU 78% of the run"]),
            ((0, 0.0, 0.0, 0.0, True), []),                            # nothing to judge
        ]
        for args, want in cases:
            self.assertEqual(disturbance.judge(*args), want, args)

    def test_assess_and_record_names(self):
        got = disturbance.assess(Usage(0.30, 0.05, 40), 0.37, 0.0, 3.5, True)  # 40 > 10 + 17.5
        self.assertTrue(got.disturbed)
        self.assertEqual(got.reasons, ("114 involuntary switches per CPU second",))
        self.assertEqual(got.as_dict(), {"involuntary_switches": 40, "cpu_seconds": 0.35,
                                         "steal_seconds": 0.0, "load": 3.5, "disturbed": True,
                                         "reasons": ["114 involuntary switches per CPU second"]})
        quiet = disturbance.assess(Usage(0.30, 0.05, 2), 0.36, 0.0, 3.5, True)
        self.assertFalse(quiet.disturbed)
        self.assertEqual(quiet.reasons, ())


class RealChildren(unittest.TestCase):
    def python(self, code, cpu=None, cpu_bound=False, timeout=None):
        """(child, wall seconds, Disturbance) of a Python child run as the
        sweep runs a wrenmill (running.run_once): watched, then run by
        child.run_child."""
        watch = disturbance.Watch(cpu)
        start = time.monotonic()
        got = child.run_child([sys.executable, "-c", code], cpu=cpu, timeout=timeout)
        seconds = time.monotonic() - start
        return got, seconds, watch.finish(seconds, cpu_bound)

    def test_busy_child_pinned(self):
        cpu = placement.allowed_cpus()[-1]
        code = ("import json, os\n"
                "x = 0\n"
                "for i in range(3000000): x += i\n"
                "print(json.dumps(sorted(os.sched_getaffinity(0))))\n"
                "os.write(2, b'e' * 300000)\n")
        got, seconds, d = self.python(code, cpu=cpu, cpu_bound=True)
        self.assertEqual(got.status, 0)
        self.assertEqual(json.loads(got.out), [cpu])
        self.assertEqual(len(got.err), 300000)   # a full pipe does not stall the child
        self.assertGreater(d.cpu_seconds, 0.02)
        self.assertLessEqual(d.cpu_seconds, seconds + 0.01)
        self.assertGreaterEqual(d.involuntary_switches, 0)
        self.assertGreaterEqual(d.steal_seconds, 0.0)
        self.assertGreaterEqual(d.load, 0.0)
        self.assertFalse(got.timed_out)

    def test_watch_of_a_child_run_elsewhere(self):
        """Watch reads a child the sweep's own run_child ran: its CPU time
        from the reaped children's usage, pinned where it was asked."""
        cpu = placement.allowed_cpus()[0]
        watch = disturbance.Watch(cpu)
        ran = child.run_child([sys.executable, "-c", "import os\nx = 0\n"
                               "for i in range(3000000): x += i\n"
                               "print(sorted(os.sched_getaffinity(0)))"], cpu=cpu)
        # Far more wall time given than the child can have used, however
        # loaded the machine: it cannot have been on the CPU for 90% of it.
        d = watch.finish(30.0, cpu_bound=True)
        self.assertEqual(ran.out.strip(), "[%d]" % cpu)
        self.assertGreater(d.cpu_seconds, 0.02)
        self.assertLess(d.cpu_seconds, 27.0)
        self.assertIn("on the CPU", " ".join(d.reasons))
        # A run too short to judge is not flagged for its share of the CPU.
        self.assertEqual(disturbance.judge(0, 0.004, 0.0, 0.0056, True), [])

    def test_status_and_timeout(self):
        self.assertEqual(self.python("import sys; sys.exit(3)")[0].status, 3)
        got, seconds, _ = self.python("import time; time.sleep(30)", timeout=0.3)
        self.assertTrue(got.timed_out)
        self.assertIsNone(got.status)  # ended for running past its time
        self.assertLess(seconds, 10)
        # A sleeping child is not on the CPU: that counts against it only when
        # it is judged as CPU-bound. Steal and switches depend on the machine's
        # neighbours, so the verdict is checked against the child's own figures,
        # here and on a machine whose hypervisor steals 0.1 s during each run.
        ticks = itertools.count(0, os.sysconf("SC_CLK_TCK") // 10)
        stealing = mock.patch.object(disturbance, "read_steal",
                                     lambda: {"cpu": next(ticks), "cpu0": 0})
        for machine, cpu_bound in itertools.product(("as it is", "stealing"), (True, False)):
            with self.subTest(machine=machine, cpu_bound=cpu_bound), \
                    (stealing if machine == "stealing" else contextlib.nullcontext()):
                got, seconds, d = self.python("import time; time.sleep(0.2)", cpu_bound=cpu_bound)
                self.assertEqual(got.status, 0)
                self.assertFalse(got.timed_out)
                off_cpu = [r for r in d.reasons if r.startswith("on the CPU ")]
                self.assertEqual(len(off_cpu), 1 if cpu_bound else 0, d.reasons)
                self.assertEqual(d.reasons, tuple(disturbance.judge(
                    d.involuntary_switches, d.cpu_seconds, d.steal_seconds, seconds,
                    cpu_bound)))
                self.assertEqual(d.disturbed, bool(d.reasons))
                if machine == "stealing":
                    self.assertTrue(any(r.startswith("steal ") for r in d.reasons), d.reasons)


if __name__ == "__main__":
    unittest.main()
