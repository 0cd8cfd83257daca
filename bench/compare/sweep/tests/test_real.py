"""Real sweeps of the wrenmill binary (WRENMILL_BIN) at tiny counts: two
binaries and two settings interleaved, samples kept, charts drawn; and the
installed sweep finding its installed binary."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import BIN, SWEEP, WORKLOADS, assert_png, assert_svg, needs_binary, needs_gnuplot, read, read_json
from wrenmill_sweep import stats
from wrenmill_sweep.settings import settings_text


@needs_gnuplot
@needs_binary
class TwoBinariesTwoSettings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp()
        cls.stores = tempfile.mkdtemp()
        # A second binary: the same build under another path.
        cls.other = os.path.join(tempfile.mkdtemp(), "other", "wrenmill")
        os.makedirs(os.path.dirname(cls.other))
        shutil.copy(BIN, cls.other)
        cls.res = subprocess.run(
            [sys.executable, SWEEP, "--binary", BIN, "--binary", cls.other,
             "--flavours", "ram,durable", "--settings", "WAL/FULL,DELETE/NORMAL", "--n", "20,50",
             "--repeat", "2", "--samples", "--seed", "11", "--dir", cls.stores, "--out", cls.out],
            capture_output=True, text=True)
        cls.doc = read_json(os.path.join(cls.out, "results.json")) if cls.res.returncode == 0 else None

    @classmethod
    def tearDownClass(cls):
        for d in (cls.out, cls.stores, os.path.dirname(os.path.dirname(cls.other))):
            shutil.rmtree(d, ignore_errors=True)

    def test_runs_interleaved_in_the_order_recorded(self):
        self.assertEqual(self.res.returncode, 0, self.res.stderr)
        self.assertEqual(os.listdir(self.stores), [])  # every durable store removed
        runs = self.doc["runs"]
        variants = [(b, "ram", None) for b in (BIN, self.other)] + [
            (b, "durable", s) for b in (BIN, self.other) for s in ("WAL/FULL", "DELETE/NORMAL")]
        self.assertEqual(len(runs), 2 * 2 * len(variants))
        half = len(runs) // 2
        for r, block in enumerate((runs[:half], runs[half:])):
            self.assertEqual({x["repetition"] for x in block}, {r})
            self.assertEqual(sorted(((x["binary"], x["flavour"], x["settings"] or ""), x["n"])
                                    for x in block),
                             sorted(((b, f, s or ""), n) for b, f, s in variants for n in (20, 50)))
        self.assertEqual(self.doc["context"]["seed"], 11)
        # The same seed gives the same order.
        from wrenmill_sweep import sweep
        planned = sweep.plan(sweep.points([tuple(v) for v in self.doc["context"]["variants"]],
                                          [None], [20, 50]), 2, 11)
        self.assertEqual([((x["binary"], x["flavour"], x["settings"]), x["n"]) for x in runs],
                         [(v, n) for _, (v, _, n) in planned])
        engine = subprocess.run([BIN, "--engine"], capture_output=True, text=True).stdout.splitlines()
        for x in runs:
            self.assertEqual(x["engine"], engine[0])
            # The variables set for the run first: its samples file, its settings.
            words = ["WRENMILL_SETTINGS=" + settings_text(x["settings"])] if x["settings"] else []
            self.assertRegex(x["command"][0], r"^WRENMILL_SAMPLES=/.*/samples\.csv$")
            self.assertEqual(x["command"][1:len(words) + 5], words + [
                x["binary"], "--json", x["flavour"], str(x["n"])])
            self.assertEqual(x["settings"] is None, x["flavour"] == "ram")
        self.assertEqual(self.doc["context"]["engines"][BIN]["compile_options"], engine[1:])

    def test_percentiles_from_the_samples(self):
        for x in self.doc["runs"]:
            self.assertTrue(os.path.exists(os.path.join(self.out, x["samples"])))
            for phase in WORKLOADS:
                pct = x["percentiles_ns"][phase]
                self.assertEqual(sorted(pct), sorted(name for name, _ in stats.PERCENTILES))
                self.assertEqual(pct["50"] // 1000, x["phases"][phase]["p50"])
                self.assertEqual(pct["99"] // 1000, x["phases"][phase]["p99"])
                self.assertLessEqual(pct["99.9"], pct["max"])

    def test_summary_labels_and_ratios(self):
        md = read(os.path.join(self.out, "summary.md"))
        version = self.doc["context"]["sqlite"]
        mine = os.path.basename(os.path.dirname(BIN))
        for name in ("SQLite %s (%s), ram" % (version, mine),
                     "SQLite %s (other), durable DELETE/NORMAL" % version):
            self.assertIn("| %s | 50 | seed |" % name, md)
        self.assertIn("## Variants side by side", md)
        self.assertIn("cannot tell", md)  # 2 repetitions a side
        self.assertIn("p99.9 ns centre", md)

    def test_charts(self):
        for chart in ("throughput", "latency", "distribution", "timeline", "variants"):
            assert_svg(self, os.path.join(self.out, chart + ".svg"))
            assert_png(self, os.path.join(self.out, chart + ".png"))
        self.assertFalse([f for f in os.listdir(self.out) if f.endswith(".dat")])


@needs_binary
class Noise(unittest.TestCase):
    """The noise command, with a CPU probe: the binary against its copy, to
    a precision a short sweep reaches."""

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp()
        cls.res = subprocess.run(
            [sys.executable, SWEEP, "noise", "--binary", BIN, "--n", "20000", "--precision", "0.25",
             "--budget", "60", "--seed", "2", "--out", cls.out], capture_output=True, text=True)
        cls.doc = read_json(os.path.join(cls.out, "results.json")) if cls.res.returncode == 0 else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_binary_against_its_copy(self):
        self.assertEqual(self.res.returncode, 0, self.res.stderr)
        c = self.doc["context"]
        copy = c["noise"]["copy"]
        self.assertEqual(c["noise"]["binary"], BIN)
        self.assertNotEqual(copy, BIN)
        self.assertFalse(os.path.exists(os.path.dirname(copy)))  # the private copy removed
        self.assertEqual([v[0] for v in c["variants"]], [BIN, copy])
        blocks = c["precision"]["blocks"]
        self.assertEqual(c["precision"]["stopped"], "reached")
        self.assertGreaterEqual(blocks, 6)  # no 95% interval before
        self.assertEqual(len(self.doc["runs"]), 2 * blocks)
        rows = self.doc["ratios"]
        self.assertEqual([(r["variant"][0], r["base"][0], r["phase"]) for r in rows],
                         [(copy, BIN, p) for p in WORKLOADS])
        for r in rows:
            self.assertTrue(r["ci_low"] <= r["ratio"] <= r["ci_high"], r)
            self.assertTrue(r["reached_precision"])
        noise = self.doc["noise"]
        self.assertEqual([(x["flavour"], x["n"], x["phase"], x["blocks"]) for x in noise],
                         [("ram", 20000, p, blocks) for p in WORKLOADS])
        lines = self.res.stdout.splitlines()
        for x, line in zip(noise, lines):
            self.assertRegex(line, r"^on this machine a ram %s ratio is resolved to "
                             r"\u00b1[0-9]+\.[0-9]%% in %d repetitions \([0-9.]+ s\)$" % (x["phase"], blocks))
            self.assertIn("\u00b1%.1f%%" % (100 * x["half_width"]), line)
        self.assertEqual(lines[-2:], [os.path.join(self.out, "summary.md"),
                                      os.path.join(self.out, "report.html")])
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn("| ram | 20,000 | SQLite %s (copy), ram | seed |" % c["sqlite"], md)
        self.assertIn("## Noise", md)
        # The answer first: the noise lines before the tables of figures.
        self.assertLess(md.index("## Noise"), md.index("## Each variant's figures"))
        # Every run keeps the binary's exact nanoseconds, which the table shows.
        for r in self.doc["runs"]:
            self.assertEqual(sorted(r["percentiles_ns"]), sorted(WORKLOADS))
            self.assertEqual(r["percentiles_ns"]["seed"]["99"] // 1000,
                             r["phases"]["seed"]["p99"])
        self.assertIn("| p99 ns centre |", md)

    def test_every_run_pinned_where_the_probe_chose(self):
        self.assertEqual(self.res.returncode, 0, self.res.stderr)
        p = self.doc["context"]["placement"]
        allowed = sorted(os.sched_getaffinity(0))
        self.assertIn(p["cpu"], allowed)
        if len(allowed) > 1:
            figures = p["probe"]["cpus"]
            self.assertEqual(sorted(int(k) for k in figures), allowed)
            # The rule: the CPU whose slowest probe run is fastest.
            self.assertEqual(p["cpu"], min(allowed, key=lambda c: (figures[str(c)]["max"],
                                                                   figures[str(c)]["median"], c)))
            self.assertIn("note: every run pinned to CPU %d" % p["cpu"], self.res.stderr)
        for r in self.doc["runs"]:
            self.assertEqual(r["cpu"], p["cpu"])
            d = r["disturbance"]
            self.assertEqual(sorted(d), ["cpu_seconds", "disturbed", "involuntary_switches",
                                         "load", "reasons", "steal_seconds"])
            self.assertGreater(d["cpu_seconds"], 0)
            self.assertLessEqual(d["cpu_seconds"], r["seconds"] + 0.02)


@unittest.skipUnless(os.environ.get("WRENMILL_BUILD_DIR"), "WRENMILL_BUILD_DIR names the build")
class Installed(unittest.TestCase):
    def test_installed_sweep_finds_its_binary(self):
        prefix = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, prefix)
        res = subprocess.run(["cmake", "--install", os.environ["WRENMILL_BUILD_DIR"], "--prefix", prefix],
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        sweep = os.path.join(prefix, "bin", "wrenmill-sweep")
        out = os.path.join(prefix, "out")
        # Run from elsewhere, with nothing of the source tree on the path.
        res = subprocess.run([sweep, "--flavours", "ram", "--n", "20", "--repeat", "1", "--out", out],
                             capture_output=True, text=True, cwd=prefix,
                             env=dict(os.environ, PYTHONPATH=""))
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(out, "results.json"))
        # Inside the directory it ran in: recorded by its relative path.
        self.assertEqual(doc["runs"][0]["binary"], os.path.join("bin", "wrenmill"))


if __name__ == "__main__":
    unittest.main()
