"""The kind of run, chosen once: from a sweep's arguments, or from the
context of a results file; each kind's own record of a run, and which
kinds compare."""

import glob
import io
import json
import os
import shutil
import tempfile
import unittest
from contextlib import redirect_stderr

from common import FIXTURES, load
from wrenmill_sweep import cli, kinds
from wrenmill_sweep.errors import SweepError
from wrenmill_sweep.kinds import Concurrent, Counted, Timed

FAKE = os.path.join(FIXTURES, "fake-wrenmill-fail")
TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                    ".."))


class ChosenOnce(unittest.TestCase):
    def test_from_the_arguments(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        cases = [([], Timed, 6), (["--samples"], Timed, 6), (["--measure", "time"], Timed, 6),
                 (["--measure", "instructions"], Counted, 1),
                 (["--measure", "instructions", "--cache-sim"], Counted, 1),
                 (["--readers", "2"], Concurrent, 6), (["--seconds", "1"], Concurrent, 6),
                 (["--flavours", "durable", "--processes"], Concurrent, 6),
                 (["--writers", "1", "--batch", "3"], Concurrent, 6)]
        for args, kind, repeat in cases:
            with self.subTest(args):
                config = cli.sweep_config(["--binary", FAKE, "--out", out] + args)
                self.assertIs(type(config.kind), kind)
                self.assertEqual(config.repeat, repeat)
        c = cli.sweep_config(["--binary", FAKE, "--out", out, "--readers", "1,3", "--writers",
                              "0,1"]).kind
        self.assertEqual(c.settings(), [(1, 0, None, False), (3, 0, None, False),
                                        (1, 1, 1, False), (3, 1, 1, False)])
        self.assertEqual(c.options((3, 1, 1, False))[-1], "--json")
        self.assertEqual(Timed().settings(), [None])
        self.assertEqual(Timed().options(None), ["--json"])

    def test_from_a_results_file(self):
        cases = [({}, Timed), ({"measure": "time"}, Timed), ({"measure": "instructions"}, Counted),
                 ({"concurrent": {"readers": [1]}}, Concurrent),
                 (load("results_a.json")["context"], Timed),
                 (load("counted_a.json")["context"], Counted)]
        for context, kind in cases:
            with self.subTest(context=context):
                self.assertIs(type(kinds.of_context(context)), kind)

    def test_a_timed_and_a_counted_sweep_do_not_compare(self):
        timed = {"context": {}}
        counted = {"context": {"measure": "instructions"}}
        self.assertEqual(kinds.of_results(timed).measure, "time")
        kinds.refuse_mixed(counted, counted, "a.json", "b.json")
        kinds.refuse_mixed(timed, {"context": {"measure": "time"}}, "a.json", "b.json")
        with self.assertRaises(SweepError) as e:
            kinds.refuse_mixed(timed, counted, "a.json", "b.json")
        self.assertEqual(str(e.exception), "a.json measured time and b.json measured "
                         "instructions: a timed sweep and a counted one do not compare")


class Parts(unittest.TestCase):
    """A kind offers only the parts it has: what it leaves out is not
    offered, and an option another kind owns is refused generically, in
    the refusing kind's words, else the option's own."""

    def test_what_a_kind_leaves_out_is_not_offered(self):
        config = cli.sweep_config(["--binary", FAKE, "--out", tempfile.mkdtemp(),
                                   "--measure", "instructions", "--flavours", "ram,durable"])
        self.addCleanup(shutil.rmtree, config.out)
        counted = config.kind
        # No charts, warnings or chart of a comparison: none undone, none there.
        self.assertEqual((counted.outputs(config), counted.repeat_warnings(config),
                          counted.store_warnings(config, "tmpfs"), counted.plan_warnings(config)),
                         ([], [], [], []))
        self.assertFalse(counted.comparison.draws_chart)
        self.assertEqual(Timed().store_warnings(config, "tmpfs")[0][:9], "warning: ")
        self.assertFalse(Concurrent().comparison.draws_chart)
        self.assertIsNone(Timed.no_noise)
        # The counted kind reads a run as the timed kind does, composed.
        self.assertIs(type(counted.timed), Timed)
        self.assertNotIsInstance(counted, Timed)

    def test_another_kinds_option(self):
        concurrent = ("not for a concurrent sweep (--readers, --writers, --batch, --processes, "
                      "--seconds, --run-warmup)")
        cache_sim = "--cache-sim: simulates the caches of counted runs; give --measure instructions"
        cases = [(["--cache-sim"], cache_sim), (["--readers", "1", "--cache-sim"], cache_sim),
                 (["--readers", "1", "--samples"], "--samples: " + concurrent),
                 (["--readers", "1", "--measure", "instructions"], "--measure: " + concurrent),
                 (["--readers", "1", "--precision", "0.1"], "--precision: " + concurrent),
                 (["--readers", "1", "--rerun-disturbed"], "--rerun-disturbed: " + concurrent),
                 (["--measure", "instructions", "--samples"], "--samples: latency samples under "
                  "callgrind time the simulator, not the engine; give --samples or --measure "
                  "instructions, not both"),
                 (["--measure", "instructions", "--precision", "0.1"], "--precision: "
                  "instruction counts are exact; give --precision or --measure instructions, "
                  "not both")]
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        for args, line in cases:
            with self.subTest(args):
                err = io.StringIO()
                with redirect_stderr(err), self.assertRaises(SystemExit) as e:
                    cli.sweep_config(["--binary", FAKE, "--out", os.path.join(out, "o")] + args)
                self.assertEqual((e.exception.code, err.getvalue()),
                                 (2, "wrenmill-sweep: %s\n" % line))
        # Under noise the concurrent kind is not offered at all.
        err = io.StringIO()
        with redirect_stderr(err), self.assertRaises(SystemExit):
            cli.sweep_config(["--binary", FAKE, "--readers", "1", "--samples"], noise=True)
        self.assertEqual(err.getvalue(), "wrenmill-sweep: noise: runs the four workloads; the "
                         "concurrent options are for a sweep\n")


class OwnRecords(unittest.TestCase):
    """Each kind reads back the runs it writes, and refuses records of
    another shape in one line."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def load(self, doc):
        path = os.path.join(self.tmp, "results.json")
        with open(path, "w") as f:
            json.dump(doc, f)
        return kinds.load_results(path)

    def test_records_of_another_kind(self):
        timed = load("results_a.json")
        concurrent_run = {"flavour": "ram", "n": 10, "concurrent": {"roles": []}}
        cases = [
            (dict(timed, runs=[concurrent_run]), "run 0 is not a wrenmill run record"),
            (dict(timed, context=dict(timed["context"], concurrent={}), runs=timed["runs"][:1]),
             "run 0 is not a wrenmill run record"),
            (dict(timed, context=dict(timed["context"], measure="instructions")),
             "run 0 of a counted sweep has no instructions"),
        ]
        for doc, words in cases:
            with self.subTest(words):
                with self.assertRaises(SweepError) as e:
                    self.load(doc)
                self.assertIn(words, str(e.exception))
        back = self.load(dict(timed, context=dict(timed["context"], concurrent={}),
                              runs=[concurrent_run]))
        self.assertEqual(back.runs[0].concurrent, {"roles": []})
        # A failed run is a failed run in any kind.
        failed = {"flavour": "ram", "n": 10, "error": "boom", "status": 1}
        for context in ({}, {"measure": "instructions"}, {"concurrent": {}}):
            self.assertTrue(self.load({"context": context, "runs": [failed]}).runs[0].failed)


class CommittedResults(unittest.TestCase):
    def test_every_committed_results_file_reads_back_and_compares_with_itself(self):
        """The sweeps in docs/ and the fixtures, written by earlier sweeps,
        load as their kind, summarise and compare (no concurrent sweep is
        committed; RealConcurrentSweep reads its own back)."""
        paths = sorted(glob.glob(os.path.join(TOP, "docs", "**", "results.json"), recursive=True))
        paths += [os.path.join(FIXTURES, n) for n in ("results_a.json", "results_b.json",
                                                      "counted_a.json", "counted_b.json")]
        self.assertGreater(len(paths), 10)
        seen = set()
        for path in paths:
            with self.subTest(os.path.relpath(path, TOP)):
                doc = kinds.load_results(path)
                kind = kinds.of_results(doc)
                seen.add(type(kind))
                self.assertIn("# wrenmill", kind.summary(doc))
                kind.comparison.check_figures(doc, path)
                rows, unpaired = kind.comparison.rows(doc, doc)
                self.assertTrue(rows)
                self.assertEqual(unpaired, [])
                self.assertIn("| flavour | N | phase |",
                              kind.comparison.markdown(doc, doc, rows, [], unpaired))
        self.assertEqual(seen, {Timed, Counted})


if __name__ == "__main__":
    unittest.main()
