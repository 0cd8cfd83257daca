"""The blocks of a sweep: a warm-up before the first, blocks added until
every ratio's interval is within +-P or the budget is spent, and a
disturbed run replaced by one more in its block. The runs are made up
(run_once replaced), so that each case knows its figures."""

import io
import os
import random
import shutil
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout
from unittest import mock

from common import FIXTURES, read, read_json, single_check
from wrenmill_sweep import cli, running, sweep
from wrenmill_sweep.results import Run

FAKE = os.path.join(FIXTURES, "fake-wrenmill-fail")


def made_up(speed, disturbed=lambda k: False):
    """A run_once whose k-th run of a variant has throughput speed(variant,
    k) in every phase, and is flagged as disturbed when disturbed(k)."""
    calls = []

    def run_once(config, point, cpu=None, samples_path=None):
        variant, _, n = point
        k = len(calls)
        calls.append((variant, n, cpu))
        binary, flavour, settings = variant
        tput = speed(variant, k)
        return Run(binary=binary, flavour=flavour, settings=settings, n=n,
                   command=[binary, flavour, str(n)], seconds=0.01, status=0, notes=[],
                   phases={w["name"]: {"n": w["operations"], "throughput": tput, "p50": 1,
                                       "p99": 2} for w in single_check(n)["workloads"]},
                   query_rows=1, cpu=cpu,
                   disturbance={"involuntary_switches": 99 if disturbed(k) else 0,
                                "cpu_seconds": 0.01, "steal_seconds": 0.0, "load": 1.0,
                                "disturbed": disturbed(k),
                                "reasons": ["9900 involuntary switches per CPU second"]
                                if disturbed(k) else []})
    return run_once, calls


class Blocks(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.out = os.path.join(self.tmp, "out")
        # Two binaries: the fake under two names.
        self.a, self.b = os.path.join(self.tmp, "a", "wrenmill"), os.path.join(self.tmp, "b", "wrenmill")
        for path in (self.a, self.b):
            os.makedirs(os.path.dirname(path))
            shutil.copy(FAKE, path)

    def sweep(self, run_once, *extra):
        err = io.StringIO()
        with mock.patch.object(running, "run_once", run_once), redirect_stderr(err):
            rc = cli.main(["--binary", self.a, "--binary", self.b, "--flavours", "ram",
                           "--n", "100", "--seed", "3", "--cpu", "none", "--out", self.out]
                          + list(extra))
        doc = read_json(os.path.join(self.out, "results.json"))
        return rc, err.getvalue(), doc, read(os.path.join(self.out, "summary.md"))

    def test_blocks_until_every_interval_is_narrow_enough(self):
        # B is 10% faster, give or take 1%: six blocks give 95% intervals
        # within +-3%, and the sweep stops there.
        rng = random.Random(5)
        run_once, calls = made_up(lambda v, k: (110 if v[0] == self.b else 100) *
                                  (1 + rng.uniform(-0.01, 0.01)))
        rc, err, doc, summary = self.sweep(run_once, "--precision", "0.03", "--warmup", "0")
        self.assertEqual(rc, 0, err)
        c = doc["context"]
        self.assertEqual((c["precision"]["blocks"], c["precision"]["stopped"], c["repeat"]),
                         (6, "reached", 6))
        self.assertEqual(len(doc["runs"]), 12)
        self.assertEqual(sorted({r["repetition"] for r in doc["runs"]}), list(range(6)))
        self.assertEqual(len(doc["ratios"]), 4)
        for row in doc["ratios"]:
            self.assertEqual((row["variant"][0], row["base"][0], row["n"]), (self.b, self.a, 100))
            self.assertTrue(row["stands_out"])
            self.assertTrue(row["reached_precision"])
            self.assertLess(row["ci_low"], row["ratio"])
            self.assertLess(row["ratio"], row["ci_high"])
            self.assertTrue(1.07 < row["ci_low"] and row["ci_high"] < 1.13, row)
        self.assertIn("6 repetitions", summary)
        self.assertIn("ran 6 blocks", summary)
        self.assertIn("(every row reached it). 4 of 4 rows reached it.", summary)

    def test_the_budget_ends_blocks_that_stay_wide(self):
        # Pairs spread by +-30%: +-1% is out of reach; the budget, priced
        # by the longest block so far, ends the sweep after at least 6.
        rng = random.Random(6)

        def slow(v, k):
            import time
            time.sleep(0.02)
            return 100 * (1 + rng.uniform(-0.3, 0.3))
        run_once, calls = made_up(slow)
        rc, err, doc, summary = self.sweep(run_once, "--precision", "0.01", "--budget", "0.3",
                                           "--warmup", "0")
        self.assertEqual(rc, 0, err)
        c = doc["context"]["precision"]
        self.assertEqual(c["stopped"], "budget")
        self.assertGreaterEqual(c["blocks"], 6)
        self.assertLess(c["blocks"], 12)
        self.assertEqual([r["reached_precision"] for r in doc["ratios"]], [False] * 4)
        self.assertIn("(the budget was spent). 0 of 4 rows reached it.", summary)
        self.assertIn("| ram | 100 | SQLite 3.0.0 (b), ram | seed |", summary)
        # On a pipe, a line per run that never promises an end: the runs
        # planned so far (two a block, a block added at a time after six),
        # that more blocks may follow, and the budget left.
        lines = [x for x in err.splitlines() if x.startswith("run ")]
        self.assertEqual(len(lines), len(doc["runs"]))
        for i, line in enumerate(lines):
            self.assertRegex(line, r"^run %d/%d planned so far: SQLite 3\.0\.0 \([ab]\), ram "
                             r"N=100 #%d: [0-9.]+ s; more blocks may follow under --precision "
                             r"\((no ratio yet|0 of 4 ratios) within \u00b11%%\), budget 0s left$"
                             % (i + 1, max(12, 2 * (i // 2 + 1)), i // 2 + 1))
        self.assertNotIn("about 0s left", err)

    def test_a_sweep_without_repeat_can_answer(self):
        """The default --repeat is the 6 blocks from which a paired interval
        reaches 95%: a 10% difference is told, not "cannot tell"; --help
        says the default."""
        run_once, calls = made_up(lambda v, k: (110 if v[0] == self.b else 100) + k % 3)
        rc, err, doc, summary = self.sweep(run_once, "--warmup", "0")
        self.assertEqual(rc, 0, err)
        self.assertEqual(doc["context"]["repeat"], 6)
        self.assertEqual(len(doc["runs"]), 12)
        self.assertEqual([(r["level"] >= 0.95, r["stands_out"]) for r in doc["ratios"]],
                         [(True, True)] * 4)
        self.assertNotIn("cannot tell", summary)
        self.assertNotIn("warning", err)
        out = io.StringIO()
        with redirect_stdout(out), self.assertRaises(SystemExit):
            cli.main(["--help"])
        self.assertIn("(default: 6, the fewest from which a ratio's paired 95% interval can "
                      "answer;", " ".join(out.getvalue().split()))

    def test_the_blocks_an_interval_needs_whatever_the_budget(self):
        """A budget spent at once still gets the 6 blocks from which a paired
        interval reaches 95%; the sweep says so at its start."""
        run_once, calls = made_up(lambda v, k: 100 + k % 3)
        rc, err, doc, summary = self.sweep(run_once, "--precision", "0.01", "--budget", "0.001",
                                           "--warmup", "0")
        self.assertEqual(rc, 0, err)
        self.assertEqual(err.splitlines()[0], "wrenmill-sweep: note: --precision 0.01: at least 6 "
                         "blocks, the fewest from which a ratio's paired interval reaches 95%, "
                         "then more until every interval is within \u00b11% or 0.001 s are spent")
        c = doc["context"]["precision"]
        self.assertEqual((c["blocks"], c["stopped"]), (6, "budget"))
        self.assertEqual(len(doc["runs"]), 12)
        self.assertTrue(all(r["level"] >= 0.95 for r in doc["ratios"]), doc["ratios"])

    def test_warmup_runs_every_variant_unrecorded_at_the_smallest_n(self):
        run_once, calls = made_up(lambda v, k: 100)
        err = io.StringIO()
        with mock.patch.object(running, "run_once", run_once), redirect_stderr(err):
            rc = cli.main(["--binary", self.a, "--binary", self.b, "--flavours", "ram",
                           "--n", "300,100", "--repeat", "2", "--warmup", "2", "--cpu", "none",
                           "--seed", "3", "--out", self.out])
        self.assertEqual(rc, 0, err.getvalue())
        doc = read_json(os.path.join(self.out, "results.json"))
        self.assertEqual(calls[:4], [((b, "ram", None), 100, None) for b in (self.a, self.b)] * 2)
        self.assertEqual(len(calls), 4 + 8)
        self.assertEqual(len(doc["runs"]), 8)  # the warm-up runs are not recorded
        self.assertEqual(doc["context"]["warmup"], 2)
        self.assertIn("2 warm-up runs of every variant before the first block, not recorded.",
                      read(os.path.join(self.out, "summary.md")))

    def test_a_disturbed_run_is_replaced_in_its_block(self):
        # The third run of the sweep is flagged; its rerun ends its block.
        run_once, calls = made_up(lambda v, k: 1000 if k == 2 else 100, lambda k: k == 2)
        rc, err, doc, summary = self.sweep(run_once, "--repeat", "3", "--warmup", "0",
                                           "--rerun-disturbed")
        self.assertEqual(rc, 0, err)
        runs = doc["runs"]
        self.assertEqual(len(runs), 7)
        flagged = runs[2]
        self.assertTrue(flagged["disturbance"]["disturbed"])
        self.assertTrue(flagged["replaced"])
        rerun = runs[4]  # after the second block's two runs
        self.assertEqual((rerun["repetition"], rerun["binary"]), (flagged["repetition"],
                                                                  flagged["binary"]))
        self.assertEqual([r["repetition"] for r in runs], [0, 0, 1, 1, 1, 2, 2])
        self.assertNotIn("replaced", rerun)
        # The replaced run's 1000 ops/s counts nowhere: every ratio is 1.
        for row in doc["ratios"]:
            self.assertEqual((row["ratio"], row["ci_low"], row["ci_high"]), (1.0, 1.0, 1.0))
        self.assertIn("## Disturbed runs", summary)
        self.assertIn("1 run of 7 flagged by the disturbance rule", summary)
        self.assertIn(": 1 replaced by a rerun in its block, 0 kept in the figures.", summary)
        self.assertIn("(block 2): 9900 involuntary switches per CPU second; replaced by a "
                      "rerun in its block.", summary)
        # Without --rerun-disturbed the run is flagged and kept.
        shutil.rmtree(self.out)
        run_once, calls = made_up(lambda v, k: 100, lambda k: k == 2)
        rc, err, doc, summary = self.sweep(run_once, "--repeat", "3", "--warmup", "0")
        self.assertEqual(len(doc["runs"]), 6)
        self.assertNotIn("replaced", doc["runs"][2])
        self.assertIn("(block 2): 9900 involuntary switches per CPU second; kept in the "
                      "figures.", summary)

    def test_blocks_are_the_plan_one_at_a_time(self):
        variants = [("a", "ram", None), ("b", "ram", None), ("a", "durable", "WAL/FULL")]
        points = sweep.points(variants, [None], [10, 100])
        gen = sweep.blocks(points, 9)
        got = [(r, p) for r, block in zip(range(5), gen) for p in block]
        self.assertEqual(got, sweep.plan(points, 5, 9))


if __name__ == "__main__":
    unittest.main()
