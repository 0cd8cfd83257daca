"""Counted sweeps (--measure instructions): the options, valgrind's
absence, the reports by instructions per operation from literal results,
a timed sweep refused against a counted one, and one real sweep under
valgrind at a small N."""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from common import BIN, FIXTURES, SWEEP, WORKLOADS, fixture, needs_binary, read, read_json
from wrenmill_sweep import cli
from wrenmill_sweep.kinds.counted import figures, report as count_markdown
from wrenmill_sweep.kinds import Counted, load_results
from wrenmill_sweep.errors import SweepError
from wrenmill_sweep.results import Results

FAKE = os.path.join(FIXTURES, "fake-wrenmill-fail")
COUNTED_A = os.path.join(FIXTURES, "counted_a.json")
COUNTED_B = os.path.join(FIXTURES, "counted_b.json")
TIMED = os.path.join(FIXTURES, "results_a.json")


def sweep(*args, env=None):
    return subprocess.run([sys.executable, SWEEP] + list(args), capture_output=True, text=True,
                          env=env)


def counted(name):
    return Results.from_json(json.loads(fixture(name)))


class Options(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.out)

    def config(self, *args):
        return cli.sweep_config(["--binary", FAKE, "--out", self.out] + list(args))

    def test_one_repetition_by_default_when_counting(self):
        cases = [((), "time", 6), (("--measure", "instructions"), "instructions", 1),
                 (("--measure", "instructions", "--repeat", "3"), "instructions", 3),
                 (("--measure", "time", "--repeat", "2"), "time", 2)]
        for args, measure, repeat in cases:
            with self.subTest(args):
                c = self.config(*args)
                self.assertEqual((c.kind.measure, c.repeat), (measure, repeat))
                self.assertEqual(isinstance(c.kind, Counted), measure == "instructions")
        self.assertTrue(self.config("--measure", "instructions", "--cache-sim").kind.cache_sim)
        self.assertFalse(self.config("--measure", "instructions").kind.cache_sim)

    def test_options_that_do_not_go_with_the_measure(self):
        cases = [(["--cache-sim"], "--cache-sim: simulates the caches of counted runs; give "
                  "--measure instructions"),
                 (["--measure", "instructions", "--samples"], "--samples: latency samples under "
                  "callgrind time the simulator, not the engine; give --samples or --measure "
                  "instructions, not both"),
                 (["--measure", "cycles"], "argument --measure: invalid choice: 'cycles' "
                  "(choose from 'time', 'instructions')")]
        for args, line in cases:
            with self.subTest(args):
                res = sweep("--binary", FAKE, "--out", self.out, *args)
                self.assertEqual(res.returncode, 2, res.stderr)
                self.assertEqual(res.stderr, "wrenmill-sweep: " + line + "\n")

    def test_missing_valgrind_is_one_line_before_anything(self):
        bare = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, bare)
        out = os.path.join(self.out, "sweep")
        res = sweep("--measure", "instructions", "--binary", FAKE, "--out", out,
                    env=dict(os.environ, PATH=bare))
        self.assertEqual(res.returncode, 2, res.stderr)
        self.assertEqual(res.stderr, "wrenmill-sweep: counting instructions needs valgrind, "
                         "which is not on PATH (Debian package: valgrind)\n")
        self.assertFalse(os.path.exists(os.path.join(out, "results.json")))
        # A timed sweep does not need it.
        res = sweep("--binary", FAKE, "--out", out, "--n", "20", env=dict(os.environ, PATH=bare))
        self.assertNotIn("valgrind", res.stderr)


class Reports(unittest.TestCase):
    def test_summary_by_instructions_per_operation(self):
        md = count_markdown.summary_markdown(counted("counted_a.json"))
        self.assertIn("| SQLite 3.54.1, ram | 20 | seed | 2,070 |", md)
        self.assertIn("one repetition is enough", md)
        # Ratios by instructions, exact in place of an interval.
        self.assertIn("| ram | 20 | SQLite 3.54.1, ram | 0.9000 exact | 1.0000 exact | "
                      "1.1000 exact | 1.0000 exact |", md)
        self.assertIn("| SQLite 3.51.2, ram | 20 | 71,900 | 5,000 | 76,900 | yes |", md)
        self.assertIn("count the CPU work of each commit, not its wait on the disk", md)
        self.assertNotIn("ops/s", md)
        self.assertNotIn("p=", md)
        # The answer first: the ratios before the counts they come from.
        self.assertLess(md.index("## Variants side by side"), md.index("## Each variant's counts"))

    def test_repetitions_that_differ_show_how_far(self):
        doc = counted("counted_b.json")
        md = count_markdown.summary_markdown(doc)
        self.assertIn("| SQLite 3.54.1, ram | 20 | seed | 2,075 (2,070 to 2,080) |", md)
        self.assertIn("| ram | 20 | SQLite 3.54.1, ram | 0.9022 [0.9000-0.9043] | 1.0000 exact",
                      md)
        self.assertIn("agree within 0.4831%", md)
        self.assertNotIn("counted the CPU work", md)  # no durable run
        self.assertNotIn("Durable runs", md)

    def test_a_sweep_whose_repetitions_agree_says_so(self):
        doc = counted("counted_b.json")
        second = doc.runs[3].phases["seed"]  # /b/two's second repetition
        second["instructions"], second["instructions_per_op"] = 20 * 2070, 2070.0
        md = count_markdown.summary_markdown(doc)
        self.assertIn("counted the same instructions", md)
        self.assertIn("0.9000 exact", md)

    def test_results_ratios_by_instructions_per_operation(self):
        # results.json's "ratios" give the counted ratios the summary shows,
        # not the throughput of runs under the simulator.
        cases = [("counted_a.json", "seed", 0.9, 0.9, 0.9, True, 1),
                 ("counted_a.json", "read", 1.0, 1.0, 1.0, False, 1),
                 ("counted_a.json", "query", 1.1, 1.1, 1.1, True, 1),
                 # B's two repetitions count 2070 and 2080 against 2300: the
                 # ratio of their centre, (2070 2080)^(1/2), to 2300.
                 ("counted_b.json", "seed", 0.902171, 0.9, 0.904348, True, 2),
                 ("counted_b.json", "read", 1.0, 1.0, 1.0, False, 2)]
        for name, phase, ratio, low, high, stands_out, blocks in cases:
            with self.subTest((name, phase)):
                rows = [r for r in figures.count_records(counted(name)) if r["phase"] == phase]
                self.assertEqual(len(rows), 1)
                r = rows[0]
                self.assertEqual((r["variant"], r["base"]),
                                 (["/b/two", "ram", None], ["/b/one", "ram", None]))
                self.assertAlmostEqual(r["ratio"], ratio, places=6)
                self.assertAlmostEqual(r["ci_low"], low, places=6)
                self.assertAlmostEqual(r["ci_high"], high, places=6)
                self.assertEqual((r["stands_out"], r["blocks"]), (stands_out, blocks))
                self.assertIsNone(r["reached_precision"])

    def test_simulated_misses_beside_the_instructions(self):
        doc = json.loads(fixture("counted_a.json"))
        doc["context"]["cache_sim"] = True
        for i, r in enumerate(doc["runs"]):
            r["caches"] = {"D1": "32768 B, 64 B, 8-way associative"}
            for p in WORKLOADS:
                r["phases"][p].update(d1_misses_per_op=10.0 * (i + 1), ll_misses_per_op=0.5,
                                      i1_misses_per_op=2.5)
        a = Results.from_json(doc)
        md = count_markdown.summary_markdown(a)
        self.assertIn("| variant | N | phase | instructions/op | D1 misses/op | LL misses/op | "
                      "I1 misses/op |", md)
        self.assertIn("| SQLite 3.54.1, ram | 20 | seed | 2,070 | 20.0 | 0.5 | 2.5 |", md)
        self.assertIn("Simulated caches: D1 32768 B, 64 B, 8-way associative.", md)
        # Misses compare only when both sweeps simulated the caches.
        both = count_markdown.compare_markdown(a, a, figures.count_compare(a, a)[0], [])
        self.assertIn("D1 misses/op A | D1 misses/op B", both)
        self.assertIn("| 20.0 | 20.0 | 0.5 | 0.5 | 2.5 | 2.5 |", both)
        b = counted("counted_b.json")
        one = count_markdown.compare_markdown(a, b, figures.count_compare(a, b)[0], [])
        self.assertNotIn("misses", one)

    def test_two_counted_sweeps_compared(self):
        a, b = counted("counted_a.json"), counted("counted_b.json")
        rows, unpaired = figures.count_compare(a, b)
        seed = [r for r in rows if r.phase == "seed" and r.label_a == "SQLite 3.54.1, ram"][0]
        # B's centre of 2070 and 2080 is the Hodges-Lehmann estimate on
        # logarithms, their geometric mean.
        self.assertEqual(seed.a["instructions_per_op"], 2070.0)
        self.assertAlmostEqual(seed.b["instructions_per_op"], (2070 * 2080) ** 0.5, places=9)
        self.assertFalse(seed.ratio.exact)
        self.assertEqual(seed.ratio.pairs, (1.0, 2080 / 2070))
        self.assertEqual(unpaired, ["SQLite 3.51.2, durable WAL/FULL is only in A."])
        md = count_markdown.compare_markdown(a, b, rows, [], unpaired)
        self.assertIn("| ram | 20 | read | 480.0 | 480.0 | +0.000% | 1.0000 exact |", md)
        self.assertIn("| ram | 20 | seed | 2070.0 | 2075.0 | +0.241% | 1.0024 [1.0000-1.0048] |",
                      md)

    def test_compare_command_and_a_mixed_comparison(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        res = sweep("compare", COUNTED_A, COUNTED_B, "--out", out)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("| ram | 20 | seed | 2070.0 | 2075.0 | +0.241% |",
                      read(os.path.join(out, "compare.md")))
        for a, b, ma, mb in ((TIMED, COUNTED_A, "time", "instructions"),
                             (COUNTED_A, TIMED, "instructions", "time")):
            res = sweep("compare", a, b, "--out", out)
            self.assertEqual(res.returncode, 1, res.stderr)
            self.assertEqual(res.stderr, "wrenmill-sweep: %s measured %s and %s measured %s: a "
                             "timed sweep and a counted one do not compare\n" % (a, ma, b, mb))

    def test_counted_results_missing_their_counts(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)

        def without_instructions(doc):
            del doc["runs"][1]["instructions"]

        def per_op_text(doc):
            doc["runs"][0]["phases"]["read"]["instructions_per_op"] = "480"

        def no_per_op(doc):
            del doc["runs"][0]["phases"]["write"]["instructions_per_op"]

        cases = [(without_instructions, "run 1 of a counted sweep has no instructions"),
                 (per_op_text, "run 0 is not a wrenmill run record"),
                 (no_per_op, "run 0 is not a wrenmill run record")]
        for change, words in cases:
            with self.subTest(change.__name__):
                doc = json.loads(fixture("counted_a.json"))
                change(doc)
                path = os.path.join(d, "r.json")
                with open(path, "w") as f:
                    json.dump(doc, f)
                with self.assertRaises(SweepError) as e:
                    load_results(path)
                self.assertIn(words, str(e.exception))
        self.assertEqual(len(load_results(COUNTED_A).runs), 3)


needs_valgrind = unittest.skipUnless(shutil.which("valgrind"),
                                     "valgrind is not installed (Debian package: valgrind)")
# A binary built with the sanitizers does not run under valgrind.
unsanitized = unittest.skipIf(os.environ.get("WRENMILL_SANITIZE") == "1",
                              "the binary is built with the sanitizers, which valgrind cannot run")


@needs_valgrind
class Unmarked(unittest.TestCase):
    def test_a_binary_without_the_marks_fails_its_first_run(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        # The fake prints a run's document, but marks nothing for callgrind.
        res = sweep("--measure", "instructions", "--binary", FAKE, "--flavours", "ram",
                    "--n", "20", "--out", out)
        self.assertEqual(res.returncode, 1, res.stderr)
        first = res.stderr.splitlines()[0]
        self.assertTrue(first.startswith("wrenmill-sweep: run valgrind --tool=callgrind "), first)
        self.assertTrue(first.endswith(FAKE + " --json ram 20 finished, but its output is wrong: "
                                       "callgrind dumps "
                                       "lack the workloads seed, read, query, write: the binary "
                                       "was built without valgrind's client header (Debian "
                                       "package: valgrind), so it does not mark its timed "
                                       "loops"), first)
        run = read_json(os.path.join(out, "results.json"))["runs"][0]
        self.assertNotIn("instructions", run)
        self.assertIn("lack the workloads", run["error"])


@needs_valgrind
@unsanitized
@needs_binary
class RealSweep(unittest.TestCase):
    """The built binary, and a copy of it at another path, swept under
    callgrind: the same engine must count the same to the instruction."""

    def test_a_short_counted_sweep(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        os.mkdir(os.path.join(tmp, "copy"))
        twin = os.path.join(tmp, "copy", "wrenmill")
        shutil.copy(BIN, twin)
        os.chmod(twin, os.stat(twin).st_mode | stat.S_IXUSR)
        out = os.path.join(tmp, "out")
        res = sweep("--measure", "instructions", "--cache-sim", "--binary", BIN, "--binary",
                    twin, "--n", "300", "--repeat", "2", "--dir", tmp, "--out", out)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("wrenmill-sweep: note: durable runs under callgrind count the CPU work of "
                      "each commit, not its wait on the disk\n", res.stderr)
        # Counted ratios are exact: no warning about intervals needing blocks.
        self.assertNotIn("interval", res.stderr)
        doc = read_json(os.path.join(out, "results.json"))
        self.assertEqual(doc["context"]["measure"], "instructions")
        self.assertEqual(len(doc["runs"]), 8)
        by = {}
        for r in doc["runs"]:
            words = ["WRENMILL_SETTINGS=_journal_mode=WAL&_synchronous=FULL"] * (
                r["flavour"] == "durable")
            self.assertEqual(r["command"][:len(words) + 2], words + ["valgrind", "--tool=callgrind"])
            loops = 0
            for p in WORKLOADS:
                cell = r["phases"][p]
                self.assertEqual(cell["instructions_per_op"], cell["instructions"] / cell["n"])
                self.assertGreater(cell["instructions_per_op"], 1000, p)
                self.assertIn("d1_misses_per_op", cell)
                loops += cell["instructions"]
            self.assertEqual(loops + r["instructions"]["outside"], r["instructions"]["total"])
            by.setdefault(r["flavour"], []).append(
                [r["phases"][p]["instructions"] for p in WORKLOADS])
        # Both binaries, both repetitions: within 0.01% of one another.
        for flavour, counts in by.items():
            for p in range(len(WORKLOADS)):
                got = [c[p] for c in counts]
                self.assertLessEqual(max(got) - min(got), 1e-4 * min(got), (flavour, WORKLOADS[p]))
        md = read(os.path.join(out, "summary.md"))
        self.assertIn("Variants side by side", md)
        self.assertIn("D1 misses/op", md)
        self.assertNotIn("| no |", md)
        # The files the sweep wrote, and no callgrind file left behind.
        self.assertEqual(sorted(os.listdir(out)), ["bmf.json", "report.html", "results.json", "summary.md"])
        with open(os.path.join(out, "bmf.json")) as f:
            for measures in json.load(f).values():
                self.assertEqual(list(measures), ["instructions"])  # the simulator's time is none
        self.assertFalse([f for f in os.listdir(tmp) if f.startswith("wrenmill-")])


if __name__ == "__main__":
    unittest.main()
