"""The intervals of concurrent runs: --interval checked before anything
runs and passed on as typed, each run's intervals checked and kept in its
record, and the timeline chart drawn from them (only when some run has
them), from a fake binary's documents and in one short real sweep."""

import copy
import json
import os
import shutil
import tempfile
import unittest

from common import (BIN, assert_judged_by_binary, assert_png, assert_svg, needs_binary,
                    needs_check, needs_gnuplot, parse_concurrent, read, read_json)
from test_load import FAKE, loaded, sweep
from wrenmill_sweep.errors import SweepError
from test_charts import drawn
from wrenmill_sweep.kinds.concurrent import timeline
from wrenmill_sweep.results import Results, Run

SETTING = (2, 1, None, False, (("reader_rate", "1000.50"), ("interval", "0.5")))


def with_intervals():
    """A loaded run's document with two intervals of 0.5 s, the writer idle
    in the second."""
    d = loaded()
    figures = {"operations": 5, "p50_ns": 1, "p99_ns": 2, "max_ns": 3, "service_p50_ns": 1,
               "service_p99_ns": 2, "service_max_ns": 3}
    idle = dict({k: None for k in figures}, operations=0)
    d["concurrent"]["intervals"] = [
        {"t_s": 0, "roles": {"reader": figures, "writer": figures}, "wal_bytes": 4096,
         "checkpoints": 0},
        {"t_s": 0.5, "roles": {"reader": figures, "writer": idle}, "wal_bytes": 0,
         "checkpoints": 1}]
    return d


@needs_check
class Refused(unittest.TestCase):
    """--interval is the binary's to judge: not above 0, not a number of
    seconds in digits, longer than the window; each run refused in one
    line before anything is made."""

    def test_before_anything_is_created(self):
        assert_judged_by_binary(self, [
            (["--interval", "5", "--seconds", "2"], "--interval"),
            (["--interval", "2.000000001", "--seconds", "2.0"], "--interval"),
            (["--interval", "11"], "--interval"),
            (["--interval", "0"], "--interval"), (["--interval", "-1"], "--interval"),
            (["--interval", "0.5,1"], "--interval"), (["--interval", "1e-1"], "--interval"),
        ], ["--readers", "1", "--n", "100"])


class Documents(unittest.TestCase):
    def test_good_intervals_are_kept(self):
        got = parse_concurrent(json.dumps(with_intervals()), SETTING, 100)
        self.assertEqual([x["t_s"] for x in got["intervals"]], [0, 0.5])
        self.assertIsNone(got["intervals"][1]["roles"]["writer"]["p99_ns"])
        # Null intervals where none were asked: a detailed run without them.
        d = loaded()
        d["concurrent"]["intervals"] = None
        self.assertIsNone(parse_concurrent(json.dumps(d), SETTING[:4] + (SETTING[4][:1],),
                                           100)["intervals"])

    def test_what_is_wrong_is_named_in_one_line(self):
        def changed(f):
            d = copy.deepcopy(with_intervals())
            f(d)
            return json.dumps(d)
        iv = lambda d, i: d["concurrent"]["intervals"][i]  # noqa: E731
        cases = [
            (changed(lambda d: d["concurrent"].update(intervals=None)),
             "concurrent intervals is null, not a list of the intervals of 0.5 s asked"),
            (changed(lambda d: d["concurrent"].update(intervals={})),
             "concurrent intervals is {}, not a list"),
            (changed(lambda d: iv(d, 0).update(t_s=0.5)),
             "concurrent interval 0's t_s is 0.5, not 0"),
            (changed(lambda d: iv(d, 1).update(t_s=0)),
             "concurrent interval 1's t_s is 0, not a time after the one before"),
            (changed(lambda d: iv(d, 1).update(t_s=1.0)),
             "concurrent interval 1's t_s is 1.0, not 0.5: intervals of 0.5 s were asked"),
            (changed(lambda d: iv(d, 1).update(t_s="0.5")),
             "concurrent interval 1's t_s is \"0.5\", not a time after"),
            (changed(lambda d: iv(d, 0)["roles"].update(client=iv(d, 0)["roles"]["reader"])),
             "concurrent interval 0's roles are [\"client\", \"reader\", \"writer\"], not among "
             "reader, writer"),
            (changed(lambda d: iv(d, 0)["roles"]["reader"].update(p99_ns=None)),
             "concurrent interval 0's reader lacks a count of operations and finite p50_ns"),
            (changed(lambda d: iv(d, 0)["roles"]["reader"].pop("service_max_ns")),
             "concurrent interval 0's reader lacks a count of operations and finite p50_ns"),
            (changed(lambda d: iv(d, 1)["roles"]["writer"].update(operations=1.5)),
             "concurrent interval 1's writer lacks a count of operations"),
            (changed(lambda d: iv(d, 0)["roles"]["reader"].update(max_ns=float("inf"))),
             "Infinity is not a finite number"),
            (changed(lambda d: iv(d, 0).update(wal_bytes=-1)),
             "concurrent interval 0's wal_bytes is -1, not a count or null"),
            (changed(lambda d: iv(d, 0).pop("wal_bytes")),
             "concurrent interval 0's wal_bytes is null, not a count or null"),
            (changed(lambda d: iv(d, 1).update(checkpoints=None)),
             "concurrent interval 1's checkpoints is null, not a count"),
        ]
        for text, message in cases:
            with self.subTest(message):
                with self.assertRaises(SweepError) as e:
                    parse_concurrent(text, SETTING, 100)
                self.assertIn(message, str(e.exception))
                self.assertNotIn("\n", str(e.exception))


class FakeSweeps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.out = os.path.join(self.tmp, "out")

    def sweep(self, *extra, mode="", flavours="durable"):
        env = dict(os.environ, FAKE_WRENMILL=mode, FAKE_WRENMILL_ARGS=os.path.join(
            self.tmp, "args"))
        return sweep("--binary", FAKE, "--flavours", flavours, "--n", "50", "--seconds", "2",
                     "--run-warmup", "0", "--warmup", "0", "--repeat", "2", "--seed", "3",
                     "--dir", self.tmp, "--out", self.out, *extra, env=env)

    def children(self):
        with open(os.path.join(self.tmp, "args")) as f:
            return [json.loads(line) for line in f if "50" in json.loads(line)]

    def test_each_run_keeps_its_intervals_and_the_timeline_draws_them(self):
        res = self.sweep("--readers", "1", "--writers", "1", "--reader-rate", "100,200",
                         "--interval", "0.50", "--flavours", "ram,durable")
        self.assertEqual(res.returncode, 0, res.stderr)
        for a in self.children():  # one value for every run, as typed
            self.assertEqual(a[a.index("--interval") + 1], "0.50")
        doc = read_json(os.path.join(self.out, "results.json"))
        runs = [r for r in doc["runs"] if not r.get("warmup")]
        self.assertEqual(len(runs), 8)
        for run in runs:
            iv = run["concurrent"]["intervals"]
            self.assertEqual([x["t_s"] for x in iv], [0, 0.5, 1.0, 1.5])
            self.assertEqual(run["concurrent"]["load"]["interval"], "0.50")
            wal = [x["wal_bytes"] for x in iv]
            self.assertEqual(wal, [None] * 4 if run["flavour"] == "ram" else
                             [4120000, 4120000, 0, 4120000])
        if not shutil.which("gnuplot"):
            return
        self.assertIn("timeline.svg", doc["files"])
        assert_svg(self, os.path.join(self.out, "timeline.svg"))
        assert_png(self, os.path.join(self.out, "timeline.png"))
        svg = read(os.path.join(self.out, "timeline.svg"))
        for text in ("Interval by interval, the first repetition of each line",
                     "Readers: response p99 solid, p50 dashed",
                     "Writers: operations per second in each interval",
                     "The WAL's largest size at a commit in each interval",
                     "an interval with checkpoints", "reader-rate 200",
                     "All lines: R=1, W=1 K=1 threads interval 0.50 N=50"):
            self.assertTrue(text in svg, text)
        self.assertNotIn("Clients:", svg)

    def test_without_intervals_no_timeline(self):
        res = self.sweep("--readers", "1", "--writers", "1", "--begin", "deferred")
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(self.out, "results.json"))
        self.assertTrue(all(r["concurrent"]["intervals"] is None for r in doc["runs"]
                            if "concurrent" in r))
        self.assertNotIn("timeline.svg", doc["files"])
        self.assertFalse(os.path.exists(os.path.join(self.out, "timeline.svg")))
        for a in self.children():
            self.assertNotIn("--interval", a)

    def test_bad_intervals_fail_their_run_in_one_line(self):
        cases = [("bad-interval-start", "concurrent interval 0's t_s is 0.5, not 0"),
                 ("bad-interval-step", "concurrent interval 1's t_s is 0.75, not 0.5: "
                  "intervals of 0.5 s were asked"),
                 ("bad-interval-figure", "concurrent interval 0's reader lacks a count of "
                  "operations and finite p50_ns, p99_ns, max_ns, service_p50_ns, "
                  "service_p99_ns, service_max_ns")]
        for mode, error in cases:
            with self.subTest(mode):
                shutil.rmtree(self.out, ignore_errors=True)
                res = self.sweep("--readers", "1", "--interval", "0.5", mode=mode)
                self.assertEqual(res.returncode, 1, res.stderr)
                run = read_json(os.path.join(self.out, "results.json"))["runs"][-1]
                self.assertEqual(run["error"], error)
                self.assertNotIn("concurrent", run)


@needs_gnuplot
class OneInterval(unittest.TestCase):
    def test_a_run_of_one_interval_drawn_across_it(self):
        """Not a lone point at 0: the interval's figures from its start to
        its end, the x axis to that end."""
        d = with_intervals()
        d["concurrent"]["intervals"] = d["concurrent"]["intervals"][:1]
        d["concurrent"]["seconds"] = 0.5
        run = Run(flavour="durable", n=100, binary="/b", settings="WAL/FULL", repetition=0,
                  concurrent=parse_concurrent(json.dumps(d), SETTING, 100),
                  command=["/b", "--json", "durable", "100"])
        doc = Results(context={"variants": [["/b", "durable", "WAL/FULL"]],
                               "concurrent": {"settings": [list(SETTING[:4]) + [
                                   [list(x) for x in SETTING[4]]]]}}, runs=[run])
        ((script, data),) = drawn(self, timeline.timeline_chart, doc)[:1]
        for name in ("timeline-0-reader.dat", "timeline-0-writer.dat", "timeline-0-wal.dat"):
            rows = data[name]
            self.assertEqual([float(r[0]) for r in rows], [0, 0.5], name)
            self.assertEqual(rows[0][1:3], rows[1][1:3], name)  # the same figures across
        self.assertIn("set xrange [0:0.5", script)
        self.assertIn("its one interval, start to end", script)
        self.assertNotIn("\nset key", script)  # one line, named by the caption alone


@needs_binary
class RealSweep(unittest.TestCase):
    def test_a_rate_recorded_interval_by_interval(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        out = os.path.join(tmp, "out")
        res = sweep("--binary", BIN, "--flavours", "durable", "--n", "200", "--seconds", "0.4",
                    "--run-warmup", "0", "--warmup", "0", "--repeat", "1", "--seed", "7",
                    "--dir", tmp, "--out", out, "--readers", "1", "--writers", "1",
                    "--writer-rate", "200", "--interval", "0.1")
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(out, "results.json"))
        (run,) = [r for r in doc["runs"] if not r.get("warmup")]
        iv = run["concurrent"]["intervals"]
        self.assertEqual([round(x["t_s"], 6) for x in iv], [0, 0.1, 0.2, 0.3])
        # Every operation of the window falls in one interval.
        for role in run["concurrent"]["roles"]:
            self.assertEqual(sum(x["roles"][role["role"]]["operations"] for x in iv),
                             role["operations"], role["role"])
        self.assertTrue(any(x["wal_bytes"] for x in iv))
        assert_svg(self, os.path.join(out, "timeline.svg"))
        assert_png(self, os.path.join(out, "timeline.png"))


if __name__ == "__main__":
    unittest.main()
