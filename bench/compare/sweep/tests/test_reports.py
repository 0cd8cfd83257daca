"""summary.md and compare.md from fixed results, and the comparison's
rows."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import (FIXTURES, SWEEP, assert_png, assert_svg, load, needs_gnuplot, read,
                    read_json)
from wrenmill_sweep import html, markdown as shared
from wrenmill_sweep.kinds.timed import figures, report as markdown
from wrenmill_sweep.results import Results, Run, command_text, failure_text
from wrenmill_sweep.variants import label


def two_variant_doc(repeat=4):
    """Four (or `repeat`) repetitions of two durable settings, the second
    twice as fast in seed and write, and a ram variant of its own."""
    runs = []
    for r in range(repeat):
        for settings, speed in (("WAL/FULL", 1), ("WAL/NORMAL", 2)):
            phases = {p: {"n": 100, "throughput": (10 if p in ("seed", "write") else 100) *
                          (speed if p in ("seed", "write") else 1) + r, "p50": 5, "p99": 9}
                      for p in ("seed", "read", "query", "write")}
            runs.append({"binary": "/b/wrenmill", "flavour": "durable", "settings": settings,
                         "n": 100, "repetition": r, "phases": phases, "query_rows": 100,
                         "command": ["/b/wrenmill", "durable", "100", "/tmp/x"]})
    engines = {"/b/wrenmill": {"wrenmill": "0.1.0", "sqlite": "3.51.2", "name": "SQLite 3.51.2",
                               "engine": "SQLite 3.51.2 id", "compile_options": ["THREADSAFE=1"]}}
    ctx = {"engines": engines, "repeat": repeat, "variants": [["/b/wrenmill", "durable", "WAL/FULL"],
                                                              ["/b/wrenmill", "durable", "WAL/NORMAL"]]}
    return {"context": ctx, "runs": runs}


def R(doc):
    """The Results of a results document."""
    return Results.from_json(doc)


class Summary(unittest.TestCase):
    def test_summary_of_an_old_results_file(self):
        md = markdown.summary_markdown(Results.from_json(load("results_a.json")))
        self.assertIn("| SQLite 3.40.1, ram | 1,000 | seed | 100 | 98 | 102 | 5 | 5 | 5 | 20 | 20 | 20 |", md)
        self.assertIn("| SQLite 3.40.1, durable WAL/FULL | 1,000 | write | 40 | 36 | 44 |", md)
        # durable/ram throughput: 10/100 in every phase
        self.assertIn("| SQLite 3.40.1, durable WAL/FULL | 1,000 | 0.1000 | 0.1000 | 0.1000 | 0.1000 |", md)
        self.assertNotIn("## Variants side by side", md)  # one variant per flavour

    def test_variants_side_by_side(self):
        doc = two_variant_doc(6)
        md = markdown.summary_markdown(R(doc))
        self.assertIn("## Variants side by side", md)
        self.assertIn("| durable | 100 | SQLite 3.51.2, durable WAL/FULL | 1 (base) |", md)
        # seed: pairs 20/10 .. 25/15 in the six blocks, all above 1: the
        # interval runs from the smallest to the largest (at 96.9%), the
        # estimate is the median of the Walsh averages of the logs, 1.809.
        self.assertIn("| durable | 100 | SQLite 3.51.2, durable WAL/NORMAL | 1.81 [1.67\u20132.00] "
                      "yes | 1.00 [1.00\u20131.00] no |", md)
        self.assertNotIn("cannot tell", md)
        rows = figures.ratio_records(R(doc))
        self.assertEqual(len(rows), 4)  # one variant after the first, four phases
        seed = rows[0]
        self.assertEqual((seed["flavour"], seed["n"], seed["phase"], seed["variant"],
                          seed["base"], seed["stands_out"], seed["reached_precision"]),
                         ("durable", 100, "seed", ["/b/wrenmill", "durable", "WAL/NORMAL"],
                          ["/b/wrenmill", "durable", "WAL/FULL"], True, None))
        self.assertAlmostEqual(seed["ratio"], 1.809068, places=5)
        self.assertAlmostEqual(seed["ci_low"], 5 / 3, places=5)
        self.assertAlmostEqual(seed["ci_high"], 2.0, places=5)
        # +-P: seed's interval reaches 8% of 1.81 below and 11% above.
        self.assertEqual([r["reached_precision"] for r in figures.ratio_records(R(doc), 0.10)],
                         [False, True, True, False])
        self.assertEqual([r["reached_precision"] for r in figures.ratio_records(R(doc), 0.12)],
                         [True, True, True, True])

    def test_too_few_repetitions_cannot_tell(self):
        doc = two_variant_doc()
        doc["runs"] = [r for r in doc["runs"] if r["repetition"] < 3]
        md = markdown.summary_markdown(R(doc))
        self.assertIn("With 3 blocks a ratio's signed-rank interval cannot reach 95%", md)
        # The widest interval of three pairs, at its real level (75%), named so.
        self.assertIn("1.91 [1.83\u20132.00] cannot tell", md)
        self.assertIn("in brackets its 75% interval (exact Wilcoxon signed-rank)", md)
        self.assertNotIn("95% interval (exact", md)

    def test_tail_columns_with_samples(self):
        doc = two_variant_doc()
        for r in doc["runs"]:
            r["percentiles_ns"] = {p: {"50": 5000, "90": 6000, "99": 9000, "99.9": 12345,
                                       "99.99": 20000, "max": 40000} for p in r["phases"]}
        md = markdown.summary_markdown(R(doc))
        # Latency in the binary's exact nanoseconds, not whole microseconds.
        self.assertIn("| p50 ns centre | p50 min | p50 max | p99 ns centre | p99 min | p99 max | "
                      "p99.9 ns centre | max ns centre |", md)
        self.assertIn("| 5,000 | 5,000 | 5,000 | 9,000 | 9,000 | 9,000 | 12,345 | 40,000 |", md)

    def test_whole_numbers_and_the_answer_first(self):
        doc = two_variant_doc(6)
        for r in doc["runs"]:
            for p in r["phases"].values():
                p["throughput"] = 328459 + r["repetition"] % 2  # medians of two: .5
        md = markdown.summary_markdown(R(doc))
        self.assertIn("| 328,459 | 328,459 | 328,460 |", md)
        self.assertNotIn(".5 |", md)
        lines = md.splitlines()
        self.assertLess(lines.index("## Variants side by side"),
                        lines.index("## Each variant's figures"))

    def test_disturbed_runs_counted_and_five_named(self):
        doc = two_variant_doc(4)
        for i, r in enumerate(doc["runs"][:7]):
            r["disturbance"] = {"disturbed": True, "reasons": ["reason %d" % i]}
            r["replaced"] = i == 0
        md = markdown.summary_markdown(R(doc))
        self.assertIn("7 runs of 8 flagged by the disturbance rule", md)
        self.assertIn(": 1 replaced by a rerun in its block, 6 kept in the figures. The first 5 "
                      "below, and every one in results.json",
                      md)
        named = [line for line in md.splitlines() if line.startswith("- `")]
        self.assertEqual(len(named), 5)
        self.assertIn("reason 4", named[-1])
        self.assertNotIn("reason 5", md)


class TrueCounts(unittest.TestCase):
    def test_interrupted_sweep_says_what_ran(self):
        doc = two_variant_doc()
        doc["runs"] = doc["runs"][:3]  # repetition 0 of both, repetition 1 of the first
        doc["interrupted"] = True
        md = markdown.summary_markdown(R(doc))
        self.assertIn("; 1 to 2 of 4 planned repetitions.", md)
        self.assertIn("**Interrupted** after 3 runs;", md)
        doc["runs"] = doc["runs"][:1]
        doc["context"]["variants"] = doc["context"]["variants"][:1]
        md = markdown.summary_markdown(R(doc))
        self.assertIn("; 1 of 4 planned repetitions.", md)
        self.assertIn("**Interrupted** after 1 run;", md)
        doc["context"]["repeat"] = 1
        self.assertIn("; 1 repetition.", markdown.summary_markdown(R(doc)))

    def test_failed_runs_say_how(self):
        doc = two_variant_doc()
        cmd = ["/b/wrenmill", "durable", "100", "/tmp/x"]
        doc["runs"] += [dict(command=cmd, flavour="durable", n=100, status=-11,
                             error="killed by SIGSEGV"),
                        dict(command=cmd, flavour="durable", n=100, status=None,
                             error="timed out after 5 s"),
                        dict(command=cmd, flavour="durable", n=100, status=0, seconds=0.5,
                             error="the read line counts 3 operations, not N/2 = 50")]
        md = markdown.summary_markdown(R(doc))
        self.assertIn("**Failed run** `/b/wrenmill durable 100 /tmp/x` (finished, but its output "
                      "is wrong): the read line counts 3 operations, not N/2 = 50", md)
        self.assertNotIn("(status 0)", md)
        self.assertIn("**Failed run** `/b/wrenmill durable 100 /tmp/x` (killed by SIGSEGV): "
                      "killed by SIGSEGV", md)
        self.assertIn("**Failed run** `/b/wrenmill durable 100 /tmp/x`: timed out after 5 s", md)

    def test_commands_shown_with_their_variables_quoted(self):
        """The disturbed and failed runs' commands as a shell runs them: the
        WRENMILL_ variables set for the run first, each value quoted."""
        cases = [(["/b/w", "ram", "10"], "/b/w ram 10"),
                 (["WRENMILL_SETTINGS=_journal_mode=WAL&_synchronous=NORMAL", "/b/w", "durable",
                   "10", "/t/s"],
                  "WRENMILL_SETTINGS='_journal_mode=WAL&_synchronous=NORMAL' /b/w durable 10 /t/s"),
                 (["WRENMILL_SAMPLES=/t/a b.csv", "WRENMILL_SETTINGS=_synchronous=OFF", "/b/w",
                   "--mix", "read=50,update=50", "ram", "10"],
                  "WRENMILL_SAMPLES='/t/a b.csv' WRENMILL_SETTINGS=_synchronous=OFF /b/w --mix "
                  "read=50,update=50 ram 10"),
                 (["/b/my w", "WRENMILL_SETTINGS=x", "ram", "1"],
                  "'/b/my w' WRENMILL_SETTINGS=x ram 1")]  # an argument, not a variable
        for command, text in cases:
            with self.subTest(text):
                self.assertEqual(command_text(command), text)
        doc = two_variant_doc()
        doc["runs"][0]["command"] = cases[1][0]
        doc["runs"][0]["disturbance"] = {"disturbed": True, "reasons": ["steal"]}
        doc["runs"].append(dict(command=cases[2][0], flavour="ram", n=10, status=1,
                                error="wrenmill: no"))
        md = markdown.summary_markdown(R(doc))
        self.assertIn("- `%s` (block 1): steal;" % cases[1][1], md)
        self.assertIn("**Failed run** `%s` (status 1): wrenmill: no" % cases[2][1], md)

    def test_labels_name_the_settings_in_force(self):
        """A durable variant's label names the journal mode and synchronous
        level its stores read back when its item does not say them as
        JOURNAL/SYNC; before any run has, those of the settings check."""
        doc = two_variant_doc(1)
        doc["runs"][0]["settings"] = doc["context"]["variants"][0][2] = "_synchronous=NORMAL"
        doc["runs"][0]["in_force"] = {"journal_mode": "DELETE", "synchronous": "NORMAL"}
        doc["runs"][1]["in_force"] = {"journal_mode": "WAL", "synchronous": "NORMAL"}
        md = markdown.summary_markdown(R(doc))
        self.assertIn("| SQLite 3.51.2, durable _synchronous=NORMAL (in force: DELETE/NORMAL) | "
                      "100 | seed |", md)
        self.assertIn("| SQLite 3.51.2, durable WAL/NORMAL | 100 | seed |", md)
        results = R(doc)
        v = results.runs[0].variant
        results.runs = []
        self.assertEqual(label(v, results), "SQLite 3.51.2, durable _synchronous=NORMAL")
        results.context["in_force"] = {"/b/wrenmill": {"_synchronous=NORMAL": {
            "journal_mode": "TRUNCATE", "synchronous": "OFF"}}}
        self.assertEqual(label(v, results),
                         "SQLite 3.51.2, durable _synchronous=NORMAL (in force: TRUNCATE/OFF)")


class RunRecord(unittest.TestCase):
    def test_results_json_fields(self):
        """A run's record in results.json: the fields it had, in order, with
        status null for a run past its time."""
        timed_out = Run(binary="/b/w", flavour="durable", settings="WAL/FULL", n=10,
                        command=["/b/w", "durable", "10", "/s"], seconds=5.0, status=None,
                        notes=[], error="timed out after 5 s", repetition=0, engine="SQLite x")
        self.assertEqual(list(timed_out.to_json().items()), [
            ("binary", "/b/w"), ("flavour", "durable"), ("settings", "WAL/FULL"), ("n", 10),
            ("command", ["/b/w", "durable", "10", "/s"]), ("seconds", 5.0), ("status", None),
            ("notes", []), ("cpu", None), ("error", "timed out after 5 s"), ("repetition", 0),
            ("engine", "SQLite x")])
        self.assertTrue(timed_out.failed)
        self.assertEqual(failure_text(timed_out), "timed out after 5 s")
        never = Run(flavour="ram", n=10, command=["/b/w", "ram", "10"], status=0,
                    error="cannot run /b/w: Permission denied")
        self.assertEqual(sorted(never.to_json()), ["binary", "command", "error", "flavour", "n",
                                                   "settings", "status"])
        self.assertEqual(failure_text(never),
                         "failed with status 0: cannot run /b/w: Permission denied")
        killed = Run(flavour="ram", n=10, seconds=0.1, status=-9, signal="SIGKILL",
                     error="wrenmill: partial")
        self.assertEqual(failure_text(killed), "was killed by SIGKILL: wrenmill: partial")
        # It ran and ended well, but its output would not do: said so, not as
        # a failure with status 0.
        wrong = Run(flavour="ram", n=10, seconds=0.1, status=0,
                    error="the read line counts 3 operations, not N/2 = 5")
        self.assertEqual(failure_text(wrong), "finished, but its output is wrong: the read line "
                         "counts 3 operations, not N/2 = 5")
        for run in (timed_out, never, killed, wrong):
            self.assertEqual(Run.from_json(run.to_json()), run)
        # Older files, without binaries or settings, read as they are.
        doc = load("results_a.json")
        first = Results.from_json(doc).runs[0]
        self.assertEqual(first.variant, (None, "ram", None))
        self.assertEqual(first.phases, doc["runs"][0]["phases"])
        self.assertFalse(first.failed)


class Pairing(unittest.TestCase):
    """compare pairs variants by engine, flavour and settings, and each row
    says what differs besides the figures."""

    def one_settings(self, settings, reps=4):
        doc = two_variant_doc()
        doc["runs"] = [r for r in doc["runs"] if r["settings"] == settings and
                       r["repetition"] < reps]
        doc["context"]["variants"] = [v for v in doc["context"]["variants"] if v[2] == settings]
        return doc

    def test_same_settings_paired_first(self):
        a, b = two_variant_doc(), self.one_settings("WAL/NORMAL", reps=3)
        rows, unpaired = figures.compare(R(a), R(b))
        self.assertEqual({r.a for r in rows}, {"SQLite 3.51.2, durable WAL/NORMAL"})
        self.assertEqual(rows[0].differs, ["repetitions: A 4, B 3"])
        self.assertEqual(unpaired, ["SQLite 3.51.2, durable WAL/FULL is only in A."])
        md = markdown.compare_markdown(R(a), R(b), rows, [], unpaired)
        self.assertIn("| durable | 100 | seed | 0.98 [0.87\u20131.10] cannot tell | 21 \u2192 21 | "
                      "1.00 [1.00\u20131.00] cannot tell | 9 \u2192 9 us | SQLite 3.51.2, durable "
                      "WAL/NORMAL | repetitions: A 4, B 3 |", md)
        self.assertIn("Not compared: SQLite 3.51.2, durable WAL/FULL is only in A.", md)
        # 4 against 3 repetitions: the Mann-Whitney interval's real level, 1 - 2/35.
        self.assertIn("| throughput B/A [94.3%] |", md)
        self.assertIn("in brackets its 94.3% interval from the Mann-Whitney rank test", md)

    def test_other_settings_said_per_row(self):
        a, b = self.one_settings("WAL/FULL"), self.one_settings("WAL/NORMAL")
        rows, unpaired = figures.compare(R(a), R(b))
        self.assertEqual(len(rows), 4)
        self.assertEqual(unpaired, [])
        seed = rows[0]
        self.assertEqual(seed.phase, "seed")
        self.assertEqual(seed.throughput.verdict, "yes")
        md = markdown.compare_markdown(R(a), R(b), rows, [], unpaired)
        self.assertIn("| A SQLite 3.51.2, durable WAL/FULL; B SQLite 3.51.2, durable WAL/NORMAL "
                      "| settings: A WAL/FULL, B WAL/NORMAL |", md)
        header = next(line for line in md.splitlines() if line.startswith("A: "))
        self.assertRegex(header, r"^A: wrenmill .*; 4 repetitions; B: wrenmill .*; "
                                 r"4 repetitions\.$")
        for line in md.splitlines():
            if line.startswith("| durable |"):
                self.assertTrue(line.endswith("| settings: A WAL/FULL, B WAL/NORMAL |"), line)

    def test_same_settings_however_spelled(self):
        # B names A's settings otherwise and lists them in the other order:
        # each variant still pairs with its own settings, and no row says
        # the settings differ.
        for full, normal in (("_journal_mode=WAL&_synchronous=FULL", "wal/normal"),
                             ("wal/full", "_synchronous=normal&_journal_mode=wal"),
                             (None, "_journal_mode=WAL&_synchronous=1"),
                             ("_journal_mode=WAL&_synchronous=FULL&_journal_mode=OFF",
                              "_journal_mode=WAL&&_synchronous=Normal")):
            with self.subTest(full=full, normal=normal):
                b = two_variant_doc()
                names = {"WAL/FULL": full, "WAL/NORMAL": normal}
                for r in b["runs"]:
                    r["settings"] = names[r["settings"]]
                b["context"]["variants"] = [["/b/wrenmill", "durable", normal],
                                            ["/b/wrenmill", "durable", full]]
                rows, unpaired = figures.compare(R(two_variant_doc()), R(b))
                self.assertEqual(unpaired, [])
                self.assertEqual(len(rows), 8)
                for row in rows:
                    self.assertEqual(row.differs, [], (row.a, row.b))
                    self.assertEqual(row.throughput.change, 0.0, (row.a, row.b))
                md = markdown.compare_markdown(R(two_variant_doc()), R(b), rows, [], unpaired)
                self.assertNotIn("settings: A", md)

    def test_n_only_in_one(self):
        a, b = two_variant_doc(), two_variant_doc()
        for r in b["runs"][:2]:
            r["n"] = 200
        rows, unpaired = figures.compare(R(a), R(b))
        self.assertIn("N = 200 of SQLite 3.51.2, durable WAL/FULL is only in B.", unpaired)
        self.assertEqual({r.differs[0] for r in rows}, {"repetitions: A 4, B 3"})


class Compare(unittest.TestCase):
    def test_rows(self):
        rows, unpaired = figures.compare(Results.from_json(load("results_a.json")),
                                         Results.from_json(load("results_b.json")))
        self.assertEqual(len(rows), 8)  # ram and durable at 1000; ram 5000 is only in B
        ram_seed = next(r for r in rows if (r.flavour, r.n, r.phase) == ("ram", 1000, "seed"))
        # The centres (Hodges-Lehmann) of A's 99..101 and B's 118..122.
        self.assertAlmostEqual(ram_seed.throughput.a, 100, places=1)
        self.assertAlmostEqual(ram_seed.throughput.b, 120, places=1)
        self.assertAlmostEqual(ram_seed.throughput.change, 0.2, places=3)
        self.assertEqual(ram_seed.throughput.verdict, "yes")  # ranges apart: stands out
        self.assertEqual(ram_seed.p99.verdict, "no")          # p99 unchanged
        # B over A, 5 against 5 unpaired: the median of the 25 ratios and,
        # at 95%, the third smallest and third largest (118/101, 122/99).
        iv = ram_seed.throughput.interval
        self.assertAlmostEqual(iv.ratio, 1.2)
        self.assertAlmostEqual(iv.ci_low, 118 / 101)
        self.assertAlmostEqual(iv.ci_high, 122 / 99)
        self.assertTrue(iv.stands_out)
        # p99 the same in every repetition of both: B/A exactly 1, which does not stand out.
        p99 = ram_seed.p99.interval
        self.assertEqual((p99.ratio, p99.ci_low, p99.ci_high, p99.stands_out), (1, 1, 1, False))
        self.assertEqual(ram_seed.p99.unit, "us")  # these results hold no nanoseconds
        dur_seed = next(r for r in rows if (r.flavour, r.n, r.phase) == ("durable", 1000, "seed"))
        self.assertEqual(dur_seed.throughput.change, 0.0)
        self.assertEqual(dur_seed.throughput.verdict, "no")

    def test_workloads_of_one_or_two_slow_operations(self):
        """Workloads that did one or two operations, each slower than a
        second: the binary gives their rates with decimals, compare takes
        them and prints them so (0.5, not 0), in compare.md and in each
        sweep's summary; the workload of no operations has no row."""
        a, b = two_variant_doc(6), two_variant_doc(6)
        for doc, rate in ((a, 0.5), (b, 0.25)):
            doc["context"]["variants"] = doc["context"]["variants"][:1]
            doc["runs"] = [r for r in doc["runs"] if r["settings"] == "WAL/FULL"]
            for r in doc["runs"]:
                r["n"] = 2
                r["phases"] = {p: {"n": n, "throughput": rate * n if n else 0, "p50": 1500000,
                                   "p99": 1500000}
                               for p, n in (("seed", 2), ("read", 1), ("query", 0), ("write", 1))}
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        paths = []
        for name, doc in (("a.json", a), ("b.json", b)):
            paths.append(os.path.join(tmp, name))
            with open(paths[-1], "w") as f:
                json.dump(doc, f)
        res = subprocess.run([sys.executable, SWEEP, "compare"] + paths +
                             ["--out", os.path.join(tmp, "c")], capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        md = read(os.path.join(tmp, "c", "compare.md"))
        self.assertIn("| durable | 2 | seed | 0.50 [0.50\u20130.50] yes | 1 \u2192 0.5 |", md)
        self.assertIn("| durable | 2 | read | 0.50 [0.50\u20130.50] yes | 0.5 \u2192 0.25 |", md)
        # The query of N = 2 did nothing: no row to compare.
        self.assertNotIn("| durable | 2 | query |", md)
        self.assertIn("| 0.5 | 0.5 | 0.5 |", markdown.summary_markdown(R(a)))

    def test_p99_from_the_exact_nanoseconds(self):
        """Whole microseconds say 9 against 9; the binary's nanoseconds say
        B's p99 is a tenth longer, and the row says so."""
        a, b = two_variant_doc(6), two_variant_doc(6)
        for doc, ns in ((a, 9000), (b, 9900)):
            for r in doc["runs"]:
                r["percentiles_ns"] = {p: {"50": 5000, "90": 6000, "99": ns + r["repetition"],
                                           "99.9": 12000, "99.99": 20000, "max": 40000}
                                       for p in r["phases"]}
        rows = figures.with_tails(R(a), R(b), figures.compare(R(a), R(b))[0])
        seed = rows[0]
        self.assertEqual(seed.p99.unit, "ns")
        self.assertAlmostEqual(seed.p99.a, 9002.5, places=2)
        self.assertAlmostEqual(seed.p99.b, 9902.5, places=2)
        self.assertAlmostEqual(seed.p99.interval.ratio, 1.1, places=3)
        self.assertEqual(seed.p99.verdict, "yes")
        md = markdown.compare_markdown(R(a), R(b), rows, [], [])
        self.assertIn("| 1.10 [1.10\u20131.10] yes **worse** | 9,002 \u2192 9,902 ns |", md)
        self.assertNotIn("whole microseconds", md)
        # p99.9 beside p99, from the same nanoseconds: B's twice as long, flagged.
        self.assertEqual((seed.p999.unit, seed.p999.a), ("ns", 12000))
        self.assertIn("| p99.9 B/A [95%] | p99.9 centres, A \u2192 B |", md)
        self.assertIn("| 1.00 [1.00\u20131.00] no | 12,000 \u2192 12,000 ns |", md)
        for r in b["runs"]:
            for p in r["percentiles_ns"]:
                r["percentiles_ns"][p]["99.9"] = 24000 + r["repetition"]
        rows = figures.with_tails(R(a), R(b), figures.compare(R(a), R(b))[0])
        md = markdown.compare_markdown(R(a), R(b), rows, [], [])
        self.assertIn("| 9,002 \u2192 9,902 ns | 2.00 [2.00\u20132.00] yes **worse** | "
                      "12,000 \u2192 24,002 ns |", md)
        got = [v for v in html.verdicts(rows) if v["figure"] == "p99.9"]
        self.assertEqual(len(got), len(rows))
        self.assertEqual((round(got[0]["ratio"], 3), got[0]["direction"], got[0]["unit"]),
                         (2.0, "regression", "ns"))
        # One side without nanoseconds: both in whole microseconds.
        for r in b["runs"]:
            del r["percentiles_ns"]
        rows = figures.with_tails(R(a), R(b), figures.compare(R(a), R(b))[0])
        self.assertEqual((rows[0].p99.unit, rows[0].p99.a, rows[0].p99.b), ("us", 9, 9))
        # ... and no p99.9, whose column is left out.
        self.assertIsNone(rows[0].p999)
        self.assertNotIn("p99.9", markdown.compare_markdown(R(a), R(b), rows, [], []))

    def test_engine_differences(self):
        same = {"engine": "SQLite 3.51.2 id", "compile_options": ["THREADSAFE=1"]}
        self.assertEqual(shared.engine_differences(same, dict(same)), [])
        other = {"engine": "SQLite 3.40.1 id2", "compile_options": ["OMIT_LOOKASIDE", "THREADSAFE=1"]}
        lines = shared.engine_differences(same, other)
        self.assertEqual(lines[0], "A and B ran different engines: A SQLite 3.51.2 id, "
                                   "B SQLite 3.40.1 id2.")
        self.assertEqual(lines[1], "Their engines were built with different options: "
                                   "only A has none; only B has OMIT_LOOKASIDE.")
        # Results from before the engine was recorded say so too.
        self.assertEqual(shared.engine_differences({}, same)[0],
                         "A and B ran different engines: A unrecorded, B SQLite 3.51.2 id.")

    @needs_gnuplot
    def test_command(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        res = subprocess.run([sys.executable, SWEEP, "compare", os.path.join(FIXTURES, "results_a.json"),
                              os.path.join(FIXTURES, "results_b.json"), "--out", out],
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("note: A and B ran different engines: A SQLite 3.40.1, B SQLite 3.45.0.",
                      res.stderr)
        md = read(os.path.join(out, "compare.md"))
        self.assertIn("| ram | 1,000 | seed | 1.20 [1.17\u20131.23] yes | 100 \u2192 120 | "
                      "1.00 [1.00\u20131.00] no | 20 \u2192 20 us |", md)
        self.assertIn("| durable | 1,000 | seed | 1.00 [0.90\u20131.11] no | 10 \u2192 10 |", md)
        self.assertNotIn("| ram | 5000 |", md)
        self.assertNotIn("| ram | 5,000 |", md)
        self.assertNotIn("(p=", md)  # one answer per row: the interval's
        self.assertNotIn("cannot tell", md)
        assert_svg(self, os.path.join(out, "compare.svg"))
        assert_png(self, os.path.join(out, "compare.png"))
        self.assertEqual(sorted(os.listdir(out)), ["compare.json", "compare.md", "compare.png",
                                                   "compare.svg", "report.html"])
        # What it wrote, for a later compare --force to replace and nothing else.
        self.assertEqual(read_json(os.path.join(out, "compare.json"))["files"],
                         ["compare.json", "compare.md", "report.html", "compare.svg",
                          "compare.png"])


if __name__ == "__main__":
    unittest.main()
