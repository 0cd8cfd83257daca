"""Tests of wrenmill-sweep: parsing, statistics, reports, and one real
sweep of the wrenmill binary (WRENMILL_BIN) at tiny counts."""

import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from contextlib import redirect_stderr

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
SWEEP = os.path.join(os.path.dirname(HERE), "wrenmill-sweep")
sys.path.insert(0, os.path.dirname(HERE))
import wrenmill_sweep as ws  # noqa: E402


# Charts need gnuplot; CI installs it, a bare machine may not have it.
needs_gnuplot = unittest.skipUnless(shutil.which("gnuplot"), "charts need gnuplot")


def fixture(name):
    with open(os.path.join(FIXTURES, name)) as f:
        return f.read()


def load(name):
    return json.loads(fixture(name))


def assert_svg(test, path):
    root = ET.parse(path).getroot()
    test.assertTrue(root.tag.endswith("svg"), root.tag)


def assert_png(test, path):
    with open(path, "rb") as f:
        head = f.read(24)
    test.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
    test.assertEqual(head[12:16], b"IHDR")
    width, height = struct.unpack(">II", head[16:24])
    test.assertGreater(width, 0)
    test.assertGreater(height, 0)


class ParseOutput(unittest.TestCase):
    def test_five_lines(self):
        r = ws.parse_output(fixture("run_ok.txt"))
        self.assertEqual(r["query_rows"], 100)
        self.assertEqual(r["phases"]["seed"], {"n": 100, "throughput": 50000, "p50": 10, "p99": 40})
        self.assertEqual(r["phases"]["write"]["p99"], 60)

    def test_missing_phase_line(self):
        with self.assertRaisesRegex(ws.SweepError, "lacks the write line"):
            ws.parse_output(fixture("run_missing_write.txt"))

    def test_missing_rows_line_and_junk(self):
        text = fixture("run_ok.txt").replace("query rows 100\n", "")
        with self.assertRaisesRegex(ws.SweepError, "query rows"):
            ws.parse_output(text)
        with self.assertRaisesRegex(ws.SweepError, "unexpected output line"):
            ws.parse_output(fixture("run_ok.txt") + "seed 1 2 three 4\n")


class Statistics(unittest.TestCase):
    def test_spread(self):
        self.assertEqual(ws.spread([5, 1, 3]), {"median": 3, "min": 1, "max": 5})
        self.assertEqual(ws.spread([4, 1, 3, 2])["median"], 2.5)

    def test_mann_whitney_exact(self):
        cases = [
            ([1, 2, 3, 4, 5], [6, 7, 8, 9, 10], 2 / 252),  # fully apart: the 2 extreme splits
            ([1, 2, 3], [4, 5, 6], 2 / 20),
            ([1, 2, 3], [1, 2, 3], 1.0),                   # the same samples
            ([5, 5, 5], [5, 5, 5], 1.0),                   # all tied
            ([1, 3, 5], [2, 4, 6], 14 / 20),
            ([], [1, 2], 1.0),
        ]
        for a, b, want in cases:
            self.assertAlmostEqual(ws.mann_whitney_p(a, b), want, msg=(a, b))
            self.assertAlmostEqual(ws.mann_whitney_p(b, a), want, msg=(b, a))

    def test_mann_whitney_large_samples_use_the_normal_approximation(self):
        a, b = list(range(40)), list(range(100, 140))
        self.assertLess(ws.mann_whitney_p(a, b), 1e-10)
        self.assertGreater(ws.mann_whitney_p(a, list(range(1, 41))), 0.5)

    def test_summarize(self):
        s = ws.summarize(load("results_a.json")["runs"])
        self.assertEqual(sorted(s), [("durable", 1000), ("ram", 1000)])
        self.assertEqual(s[("ram", 1000)]["seed"]["throughput"], {"median": 100, "min": 98, "max": 102})
        self.assertEqual(s[("ram", 1000)]["read"]["throughput"]["median"], 200)


class Reports(unittest.TestCase):
    def test_summary_markdown(self):
        md = ws.summary_markdown(load("results_a.json"))
        self.assertIn("| ram | 1000 | seed | 100 | 98 | 102 | 5 | 5 | 5 | 20 | 20 | 20 |", md)
        self.assertIn("| durable | 1000 | write | 40 | 36 | 44 |", md)
        # durable/ram throughput: 10/100 in every phase
        self.assertIn("| 1000 | 0.1000 | 0.1000 | 0.1000 | 0.1000 |", md)
        self.assertIn("SQLite 3.40.1", md)

    def test_compare(self):
        rows = ws.compare(load("results_a.json"), load("results_b.json"))
        self.assertEqual(len(rows), 8)  # ram and durable at 1000; ram 5000 is only in B
        ram_seed = next(r for r in rows if r[:3] == ["ram", 1000, "seed"])
        self.assertEqual(ram_seed[3:5], [100, 120])
        self.assertAlmostEqual(ram_seed[5], 0.2)
        self.assertLess(ram_seed[6], ws.SIGNIFICANCE)       # ranges apart: stands out
        self.assertGreater(ram_seed[10], ws.SIGNIFICANCE)   # p99 unchanged
        dur_seed = next(r for r in rows if r[:3] == ["durable", 1000, "seed"])
        self.assertEqual(dur_seed[5], 0.0)
        self.assertGreater(dur_seed[6], ws.SIGNIFICANCE)

    def test_engine_differences(self):
        same = {"engine": "SQLite 3.51.2 id", "compile_options": ["THREADSAFE=1"]}
        self.assertEqual(ws.engine_differences(same, dict(same)), [])
        other = {"engine": "SQLite 3.40.1 id2",
                 "compile_options": ["OMIT_LOOKASIDE", "THREADSAFE=1"]}
        lines = ws.engine_differences(same, other)
        self.assertEqual(lines[0], "A and B ran different engines: A SQLite 3.51.2 id, "
                                   "B SQLite 3.40.1 id2.")
        self.assertEqual(lines[1], "Their engines were built with different options: "
                                   "only A has none; only B has OMIT_LOOKASIDE.")
        # Results from before the engine was recorded say so too.
        self.assertEqual(ws.engine_differences({}, same)[0],
                         "A and B ran different engines: A unrecorded, B SQLite 3.51.2 id.")
        md = ws.compare_markdown({"context": dict(load("results_a.json")["context"], **same)},
                                 {"context": dict(load("results_b.json")["context"], **other)}, [])
        self.assertIn("**A and B ran different engines", md)

    @needs_gnuplot
    def test_compare_command(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        res = subprocess.run([sys.executable, SWEEP, "compare", os.path.join(FIXTURES, "results_a.json"),
                              os.path.join(FIXTURES, "results_b.json"), "--out", out],
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        md = open(os.path.join(out, "compare.md")).read()
        self.assertIn("| ram | 1000 | seed | 100 | 120 | +20.0% | yes (p=0.008) |", md)
        self.assertIn("| durable | 1000 | seed | 10 | 10 | +0.0% | no (p=", md)
        self.assertNotIn("| ram | 5000 |", md)
        assert_svg(self, os.path.join(out, "compare.svg"))
        assert_png(self, os.path.join(out, "compare.png"))


class Progress(unittest.TestCase):
    def test_estimate_prices_runs_by_flavour_and_count(self):
        stream = io.StringIO()
        p = ws.Progress([("ram", 10), ("durable", 10), ("durable", 100), ("ram", 1000)], stream)
        p.step("ram", 10, "ram N=10", 1.0)
        # Nothing durable is known yet: the ram rate (0.1 s per operation) prices it.
        self.assertAlmostEqual(p.left(), 0.1 * 10 + 0.1 * 100 + 0.1 * 1000)
        p.step("durable", 10, "durable N=10", 5.0)
        self.assertAlmostEqual(p.left(), 0.5 * 100 + 0.1 * 1000)
        self.assertIn("run 2/4: durable N=10: 5.00 s", stream.getvalue())


class Machine(unittest.TestCase):
    def test_filesystem_type(self):
        self.assertEqual(ws.filesystem_type("/proc/self"), "proc")
        self.assertNotEqual(ws.filesystem_type(HERE), "unknown")


class FailedRun(unittest.TestCase):
    def test_stops_with_status_and_error_line(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        err = io.StringIO()
        with redirect_stderr(err):
            rc = ws.main(["--binary", os.path.join(FIXTURES, "fake-wrenmill-fail"),
                          "--flavours", "ram", "--n", "10", "--repeat", "3", "--out", out])
        self.assertEqual(rc, 1)
        self.assertIn("failed with status 1: wrenmill: boom", err.getvalue())
        self.assertFalse(os.path.exists(os.path.join(out, "summary.md")))


    @unittest.skipUnless(ws.filesystem_type("/dev/shm") == "tmpfs", "no tmpfs at /dev/shm")
    def test_warns_of_a_memory_filesystem(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        err = io.StringIO()
        with redirect_stderr(err):
            ws.main(["--binary", os.path.join(FIXTURES, "fake-wrenmill-fail"), "--flavours",
                     "durable", "--n", "10", "--repeat", "1", "--dir", "/dev/shm", "--out", out])
        self.assertIn("/dev/shm is on tmpfs, a memory filesystem", err.getvalue())
        self.assertEqual([n for n in os.listdir("/dev/shm") if n.startswith("wrenmill-")], [])


@needs_gnuplot
@unittest.skipUnless(os.environ.get("WRENMILL_BIN"), "WRENMILL_BIN names the binary to sweep")
class RealSweep(unittest.TestCase):
    def test_tiny_sweep(self):
        out = tempfile.mkdtemp()
        stores = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        self.addCleanup(shutil.rmtree, stores)
        res = subprocess.run([sys.executable, SWEEP, "--binary", os.environ["WRENMILL_BIN"],
                              "--flavours", "ram,durable", "--n", "20,50", "--repeat", "2",
                              "--dir", stores, "--out", out], capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(os.listdir(stores), [])  # every durable store removed
        self.assertEqual(len([l for l in res.stderr.splitlines() if l.startswith("run ")]), 8)

        doc = json.load(open(os.path.join(out, "results.json")))
        self.assertEqual(len(doc["runs"]), 8)
        for key in ("wrenmill", "sqlite", "engine", "compile_options", "cpu", "cores", "kernel",
                    "filesystem", "date"):
            self.assertTrue(doc["context"][key], key)
        engine = subprocess.run([os.environ["WRENMILL_BIN"], "--engine"], capture_output=True,
                                text=True).stdout.splitlines()
        self.assertEqual(doc["context"]["engine"], engine[0])
        self.assertEqual(doc["context"]["compile_options"], engine[1:])
        self.assertIn("THREADSAFE=1", doc["context"]["compile_options"])
        for run in doc["runs"]:
            self.assertEqual(run["phases"]["seed"]["n"], run["n"])
            self.assertEqual(run["phases"]["query"]["n"], run["n"] // 10)
            self.assertEqual(run["command"][:3], [os.environ["WRENMILL_BIN"], run["flavour"], str(run["n"])])

        md = open(os.path.join(out, "summary.md")).read()
        table = [l for l in md.splitlines() if l.startswith("| ram |") or l.startswith("| durable |")]
        self.assertEqual(len(table), 16)  # 2 flavours x 2 counts x 4 phases
        self.assertIn("## Durable to ram throughput", md)
        self.assertIn("Engine: %s, built with " % engine[0], md)
        for chart in ("throughput", "latency"):
            assert_svg(self, os.path.join(out, chart + ".svg"))
            assert_png(self, os.path.join(out, chart + ".png"))


if __name__ == "__main__":
    unittest.main()
