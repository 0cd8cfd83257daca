"""A sweep's runs: the interleaved plan, the progress it shows, and what a
failed or interrupted sweep keeps."""

import io
import os
import shutil
import tempfile
import unittest
from contextlib import redirect_stderr
from unittest import mock

from common import FIXTURES, read, read_json
from wrenmill_sweep import cli, progress, running, sweep


FAKE = os.path.join(FIXTURES, "fake-wrenmill-fail")


class Plan(unittest.TestCase):
    def test_interleaved_and_shuffled_from_the_seed(self):
        variants = [("a", "ram", None), ("a", "durable", "WAL/FULL"), ("b", "durable", "WAL/NORMAL")]
        points = sweep.points(variants, [None], [10, 100])
        plan = sweep.plan(points, 3, seed=7)
        self.assertEqual(len(plan), 18)
        blocks = [plan[i:i + 6] for i in range(0, 18, 6)]
        for r, block in enumerate(blocks):
            # Repetition r of everything before repetition r+1 of anything.
            self.assertEqual({step[0] for step in block}, {r})
            self.assertEqual(sorted((v, n) for _, (v, _, n) in block),
                             sorted((v, n) for v in variants for n in (10, 100)))
        orders = [[(v, n) for _, (v, _, n) in b] for b in blocks]
        self.assertTrue(orders[0] != orders[1] or orders[1] != orders[2])  # shuffled per repetition
        self.assertEqual(plan, sweep.plan(points, 3, seed=7))  # repeatable
        self.assertNotEqual(plan, sweep.plan(points, 3, seed=8))

    def test_a_kinds_settings_are_an_axis_of_the_blocks(self):
        """Every variant, setting and N once per block; with no setting
        ([None]) the same order as the variants and Ns alone."""
        variants = [("a", "ram", None), ("b", "ram", None)]
        points = sweep.points(variants, ["x", "y"], [10, 100])
        self.assertEqual(len(points), 8)
        for _, block in zip(range(3), sweep.blocks(points, 4)):
            self.assertEqual(sorted(block), sorted(points))
        alone = sweep.plan(sweep.points(variants, [None], [10, 100]), 3, 4)
        alone = [(v, n) for _, (v, _, n) in alone]
        self.assertEqual(alone, [(v, n) for _, (v, _, n) in sweep.plan(
            [(v, "x", n) for v in variants for n in (10, 100)], 3, 4)])


class Progress(unittest.TestCase):
    def test_estimate_prices_runs_by_flavour_and_count(self):
        stream = io.StringIO()
        p = progress.Progress([("ram", 10), ("durable", 10), ("durable", 100), ("ram", 1000)], stream)
        p.step("ram", 10, "ram N=10", 1.0)
        # Nothing durable is known yet: the ram rate (0.1 s per operation) prices it.
        self.assertAlmostEqual(p.left(), 0.1 * 10 + 0.1 * 100 + 0.1 * 1000)
        p.step("durable", 10, "durable N=10", 5.0)
        self.assertAlmostEqual(p.left(), 0.5 * 100 + 0.1 * 1000)
        self.assertIn("run 2/4: durable N=10: 5.00 s", stream.getvalue())

    def test_the_runs_left_are_those_not_done_in_any_order(self):
        """A warm-up listed after the blocks it runs before: once it is done,
        the estimate prices the block's run, not the warm-up's."""
        p = progress.Progress([("ram", 1000), ("ram", 10)], io.StringIO())
        p.step("ram", 10, "ram N=10 warm-up", 1.0)
        self.assertAlmostEqual(p.left(), 0.1 * 1000)
        p.extend([("ram", 10)])
        self.assertAlmostEqual(p.left(), 0.1 * 1000 + 0.1 * 10)
        self.assertEqual(p.total, 3)

    def test_until_precise_a_pipe_says_what_is_known(self):
        """Under --precision the plan is the blocks so far: each run's line
        counts the runs planned so far, says more blocks may follow and
        gives the budget left, never an estimate of an end."""
        now = [100.0]
        stream = io.StringIO()
        p = progress.Progress([("ram", 10)] * 3, stream, clock=lambda: now[0])
        p.precision(0.02, 300.0, 100.0, 0, 0, 1)
        now[0] = 130.0
        p.step("ram", 10, "ram N=10 #1", 30.0)
        p.precision(0.02, 300.0, 100.0, 1, 2, 1)
        now[0] = 192.0
        p.step("ram", 10, "ram N=10 #1", 62.0)
        p.step("ram", 10, "ram N=10 #1", 0.5)
        p.extend([("ram", 10)])
        now[0] = 500.0
        p.step("ram", 10, "ram N=10 #2", 1.0)
        self.assertEqual(stream.getvalue().splitlines(), [
            "run 1/3 planned so far: ram N=10 #1: 30.00 s; more blocks may follow under "
            "--precision (no ratio yet within \u00b12%), budget 4m30s left",
            "run 2/3 planned so far: ram N=10 #1: 62.00 s; more blocks may follow under "
            "--precision (1 of 2 ratios within \u00b12%), budget 3m28s left",
            "run 3/3 planned so far: ram N=10 #1: 0.50 s; more blocks may follow under "
            "--precision (1 of 2 ratios within \u00b12%), budget 3m28s left",
            "run 4/4 planned so far: ram N=10 #2: 1.00 s; more blocks may follow under "
            "--precision (1 of 2 ratios within \u00b12%), budget 0s left"])


class KeepsFinishedWork(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.out)

    def sweep(self, *extra):
        err = io.StringIO()
        with redirect_stderr(err):
            rc = cli.main(["--binary", FAKE, "--flavours", "ram", "--repeat", "1",
                           "--seed", "1", "--out", self.out, "--cpu", "none", "--warmup", "0"]
                          + list(extra))
        return rc, err.getvalue(), read_json(os.path.join(self.out, "results.json"))

    def test_failed_run_is_recorded_and_stops_the_sweep(self):
        rc, err, doc = self.sweep("--n", "20,10,30,40")
        self.assertEqual(rc, 1)
        self.assertIn("failed with status 1: wrenmill: boom", err)
        bad = [r for r in doc["runs"] if "error" in r]
        self.assertEqual(len(bad), 1)
        self.assertEqual((bad[0]["status"], bad[0]["error"], bad[0]["n"]), (1, "wrenmill: boom", 10))
        self.assertEqual(doc["runs"][-1]["n"], 10)  # nothing ran after it
        summary = read(os.path.join(self.out, "summary.md"))
        self.assertIn("**Failed run**", summary)
        for r in doc["runs"][:-1]:  # the finished ones are in the table
            self.assertIn("| SQLite 3.0.0, ram | %d | seed |" % r["n"], summary)

    def test_interrupt_keeps_the_finished_runs(self):
        real = running.run_once
        calls = []

        def interrupted_third(*args, **kw):
            calls.append(1)
            if len(calls) == 3:
                raise KeyboardInterrupt
            return real(*args, **kw)
        with mock.patch.object(running, "run_once", interrupted_third):
            rc, err, doc = self.sweep("--n", "20,30,40,50")
        self.assertEqual(rc, 130)
        self.assertIn("interrupted: kept the 2 finished runs", err)
        self.assertTrue(doc["interrupted"])
        self.assertEqual(len(doc["runs"]), 2)
        self.assertIn("**Interrupted**", read(os.path.join(self.out, "summary.md")))

    def test_results_are_rewritten_after_every_run(self):
        seen = []
        real = sweep.save

        def watching(doc, out, writers):
            real(doc, out, writers)
            seen.append(len(read_json(os.path.join(out.path, "results.json"))["runs"]))
        with mock.patch.object(sweep, "save", watching):
            rc, _, doc = self.sweep("--n", "20,30,40")
        self.assertEqual(rc, 0)
        self.assertEqual(seen[:3], [1, 2, 3])
        self.assertTrue(doc["complete"])


if __name__ == "__main__":
    unittest.main()
