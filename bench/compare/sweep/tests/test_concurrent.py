"""Concurrent sweeps: the child's JSON document read strictly, the axes
made into settings and options, the figures over repetitions, the command
line's refusals, and one short real sweep of the built binary."""

import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

from common import (BIN, FIXTURES, SWEEP, assert_png, assert_svg, needs_binary, needs_gnuplot,
                    parse_concurrent, read, read_json)
from wrenmill_sweep import cli, intervals, kinds, plot, results
from wrenmill_sweep.kinds.concurrent import axes as concurrency_axes, figures as concurrency
from wrenmill_sweep.kinds.concurrent import charts as concurrent_charts
from wrenmill_sweep.kinds.concurrent import report as concurrent_report
from wrenmill_sweep.kinds.concurrent.axes import Axes
from wrenmill_sweep.kinds.concurrent.record import PERCENTILE_NAMES
from wrenmill_sweep.errors import SweepError
from wrenmill_sweep.outdir import OutDir


def pct(p99):
    return {"50": 1000, "90": 2000, "99": p99, "99.9": p99 * 2, "99.99": p99 * 3, "max": p99 * 4}


def pct_zero():
    return {name: 0 for name in PERCENTILE_NAMES}


def document(readers=2, writers=1, batch=10, workers="threads", n=100, checkpoints=None):
    """A literal document as wrenmill --json prints it for a concurrent run."""
    roles = []
    if readers:
        roles.append({"role": "reader", "workers": readers, "operations": 6000, "ops_per_s": 20000,
                      "percentiles_ns": pct(9000), "busy_waits": 3, "busy_failures": 0})
    if writers:
        roles.append({"role": "writer", "workers": writers, "operations": 1500, "ops_per_s": 5000,
                      "percentiles_ns": pct(400000), "busy_waits": 7, "busy_failures": 1,
                      "batch": batch, "transactions": 150, "rows_inserted": 750})
    return {"engine": {"name": "SQLite", "version": "3.51.2"}, "flavour": "durable", "n": n,
            "settings": {}, "phases": [{"name": "seed", "operations": n, "ops_per_s": 7000,
                                        "p50_us": 100, "p99_us": 300,
                                        "percentiles_ns": pct(300000)}],
            "query_rows": None,
            "concurrent": {"seconds": 0.3, "warmup": 0, "workers": workers, "roles": roles},
            "checkpoints": checkpoints}


class ReadingTheDocument(unittest.TestCase):
    SETTING = (2, 1, 10, False)

    def test_a_role_that_completed_nothing_has_no_latency(self):
        """percentiles_ns null (or, from a binary before null, zeros) for a
        role of no operations, in the record as null; a four-workload phase
        of no operations with null percentiles is read as well."""
        for pct in (None, pct_zero()):
            with self.subTest(pct=pct):
                d = document()
                d["concurrent"]["roles"][0].update(operations=0, ops_per_s=0, busy_waits=43,
                                                   percentiles_ns=pct)
                d["phases"].append({"name": "query", "operations": 0, "ops_per_s": 0,
                                    "p50_us": None, "p99_us": None, "percentiles_ns": None})
                got = parse_concurrent(json.dumps(d), self.SETTING, 100)
                reader = got["roles"][0]
                self.assertIsNone(reader["percentiles_ns"])
                self.assertEqual(concurrency.starved_text(reader),
                                 "reader: starved: no read completed in the window, 43 busy waits")
                self.assertIsNotNone(got["roles"][1]["percentiles_ns"])

    def test_a_good_document_becomes_the_record(self):
        got = parse_concurrent(json.dumps(document(checkpoints={"count": 2, "total_ns": 5000000,
                                                                "max_ns": 3000000,
                                                                "wal_max_bytes": 4120000})) + "\n",
                               self.SETTING, 100)
        self.assertEqual((got["readers"], got["writers"], got["batch"], got["processes"]),
                         self.SETTING)
        self.assertEqual([r["role"] for r in got["roles"]], ["reader", "writer"])
        self.assertEqual(got["roles"][1]["transactions"], 150)
        self.assertEqual(got["seed_ops_per_s"], 7000)
        self.assertEqual(got["checkpoints"]["count"], 2)
        # Readers only, and a writer without --batch (K = 1 in the document).
        parse_concurrent(json.dumps(document(writers=0)), (2, 0, None, False), 100)
        parse_concurrent(json.dumps(document(readers=0, batch=1)), (0, 1, None, False), 100)
        parse_concurrent(json.dumps(document(workers="processes")), (2, 1, 10, True), 100)

    def test_what_is_wrong_is_named_in_one_line(self):
        def changed(f):
            d = copy.deepcopy(document())
            f(d)
            return json.dumps(d)
        good = json.dumps(document())
        cases = [
            ("", "not one JSON document"),
            ("reader 1 2 3 4\n", "not one JSON document"),
            (good + "\n" + good, "not one JSON document"),
            (good.replace("20000", "NaN", 1), "not one JSON document"),
            (good.replace("20000", "Infinity", 1), "not one JSON document"),
            ("[1, 2]", "not an object"),
            (changed(lambda d: d.pop("concurrent")), "no \"concurrent\" object"),
            (changed(lambda d: d["concurrent"]["roles"].pop()), "roles are reader, not reader, writer"),
            (changed(lambda d: d["concurrent"]["roles"].reverse()), "roles are writer, reader"),
            (changed(lambda d: d["concurrent"]["roles"].append(d["concurrent"]["roles"][0])),
             "roles are reader, writer, reader"),
            (changed(lambda d: d["concurrent"].update(workers="processes")),
             "workers are \"processes\", not threads"),
            (changed(lambda d: d["concurrent"]["roles"][0].update(workers=3)),
             "the reader role has 3 workers, not 2"),
            (changed(lambda d: d["concurrent"]["roles"][1].update(batch=1)),
             "the writer role has batch 1, not 10"),
            (changed(lambda d: d["concurrent"]["roles"][1].update(transactions=-1)),
             "the writer role's transactions is -1, not a count"),
            (changed(lambda d: d["concurrent"]["roles"][0].update(busy_waits=True)),
             "the reader role's busy_waits is true, not a count"),
            (changed(lambda d: d["concurrent"]["roles"][1].pop("rows_inserted")),
             "the writer role's rows_inserted is null, not a count"),
            (changed(lambda d: d["concurrent"]["roles"][0].update(ops_per_s="fast")),
             "the reader role's ops_per_s is \"fast\", not a finite number"),
            (changed(lambda d: d["concurrent"]["roles"][0]["percentiles_ns"].pop("99.9")),
             "the reader role's percentiles_ns lacks finite"),
            (changed(lambda d: d["concurrent"].update(seconds=0)), "seconds and warmup"),
            (changed(lambda d: d["phases"][0].update(operations=99)), "does not count N = 100"),
            (changed(lambda d: d.update(checkpoints={"count": "2"})), "checkpoints are not finite"),
            # Numbers no arithmetic of the summary may meet, refused before the
            # run is recorded as good.
            (good.replace('"transactions": 150', '"transactions": 1e400'),
             "the writer role's transactions is Infinity, not a count"),
            (changed(lambda d: d["concurrent"]["roles"][1].update(transactions=2 ** 63)),
             "the writer role's transactions is 9223372036854775808, not a count"),
            (changed(lambda d: d["concurrent"]["roles"][0].update(ops_per_s=10 ** 400)),
             "the reader role's ops_per_s is 1000000000000000000000000000000000000..., not a "
             "finite number"),
            (changed(lambda d: d["concurrent"]["roles"][0]["percentiles_ns"].update(max=1e300)),
             "the reader role's percentiles_ns lacks finite"),
            (changed(lambda d: d["phases"][0].update(ops_per_s=2 ** 70)), "does not count N = 100"),
            (changed(lambda d: d.update(checkpoints={"count": 2, "total_ns": 5,
                                                     "wal_max_bytes": 9})),
             "output's checkpoints lack max_ns"),
            (changed(lambda d: d.update(checkpoints={"count": 2, "total_ns": 5, "max_ns": -1,
                                                     "wal_max_bytes": 9})),
             "checkpoints are not finite"),
            # No latency is not a latency of 0: null only for a role that did nothing.
            (changed(lambda d: d["concurrent"]["roles"][0].update(percentiles_ns=None)),
             "the reader role's percentiles_ns lacks finite"),
        ]
        for text, message in cases:
            with self.assertRaises(SweepError, msg=message) as e:
                parse_concurrent(text, self.SETTING, 100)
            self.assertIn(message, str(e.exception))
            self.assertNotIn("\n", str(e.exception))


class Axes_(unittest.TestCase):
    def test_settings_and_the_child_options(self):
        axes = Axes(readers=[0, 4], writers=[0, 2], batches=[1, 100], processes=[False, True],
                    seconds=0.5, run_warmup=0)
        s = axes.settings()
        # No run without workers; no batch without writers, and such a setting once.
        self.assertEqual(s, [(4, 0, None, False), (0, 2, 1, False), (4, 2, 1, False),
                             (0, 2, 100, False), (4, 2, 100, False), (4, 0, None, True),
                             (0, 2, 1, True), (4, 2, 1, True), (0, 2, 100, True),
                             (4, 2, 100, True)])
        self.assertEqual(concurrency_axes.options((4, 2, 100, True), axes),
                         ["--readers", "4", "--writers", "2", "--seconds", "0.5", "--warmup", "0",
                          "--batch", "100", "--processes", "--json"])
        self.assertEqual(concurrency_axes.options((4, 0, None, False), axes),
                         ["--readers", "4", "--writers", "0", "--seconds", "0.5", "--warmup", "0",
                          "--json"])


def run_of(setting, rep, reader_ops, commits, seconds=0.5, window=0.625, starved=()):
    """A run's record: the binary's rates over its measured window (longer
    than the --seconds asked, as a binary's window may be), the roles in
    `starved` with no operation."""
    r, w, k, p = setting
    d = document(readers=r, writers=w, batch=k or 1, workers="processes" if p else "threads")
    d["concurrent"]["seconds"] = seconds
    for role in d["concurrent"]["roles"]:
        if role["role"] == "reader":
            role["ops_per_s"] = reader_ops
        else:
            role.update(transactions=commits, operations=commits * (k or 1),
                        ops_per_s=commits * (k or 1) / window)
        if role["role"] in starved:
            role.update(operations=0, ops_per_s=0, transactions=0, percentiles_ns=None,
                        busy_waits=43)
    c = parse_concurrent(json.dumps(d), setting, 100)
    return results.Run(flavour="durable", n=100, binary="/b", settings="WAL/FULL",
                       repetition=rep, concurrent=c,
                       command=["/b", "--readers", str(r), "--json", "durable", "100"])


class Figures(unittest.TestCase):
    def doc(self):
        runs = [run_of((1, 1, 10, False), 0, 100, 50), run_of((1, 1, 10, False), 1, 300, 60),
                run_of((1, 1, 10, False), 2, 200, 70), run_of((4, 1, 10, False), 0, 500, 40),
                run_of((1, 0, None, False), 0, 900, 0)]
        failed = results.Run(flavour="durable", n=100, binary="/b", settings="WAL/FULL",
                             repetition=1, error="boom", status=1)
        return results.Results(context={"variants": [["/b", "durable", "WAL/FULL"]],
                                        "concurrent": {"settings": [[1, 0, None, False],
                                                                    [1, 1, 10, False],
                                                                    [4, 1, 10, False]]}},
                               runs=runs + [failed])

    def test_medians_spread_and_transactions_per_second(self):
        rows = concurrency.summarize(self.doc())
        self.assertEqual([r.setting for r in rows], [(1, 0, None, False), (1, 1, 10, False),
                                                     (4, 1, 10, False)])
        one = rows[1]
        self.assertEqual(one.runs, 3)
        # The centre of three repetitions a < b < c is the Hodges-Lehmann
        # estimate on logarithms: the middle of the six Walsh averages,
        # (a c)^(1/4) b^(1/2), not the median b.

        def spread(a, b, c):
            return {"centre": (a * c) ** 0.25 * b ** 0.5, "min": a, "max": c}
        for (role, key), want in ((("reader", "ops_per_s"), spread(100, 200, 300)),
                                  # Transactions and statements per second over one window,
                                  # the binary's 0.625 s: exactly K = 10 statements per
                                  # transaction.
                                  (("writer", "transactions_per_s"), spread(80, 96, 112)),
                                  (("writer", "ops_per_s"), spread(800, 960, 1120))):
            got = one.roles[role][key]
            self.assertEqual((got["min"], got["max"]), (want["min"], want["max"]))
            self.assertAlmostEqual(got["centre"], want["centre"], places=9)
        self.assertEqual(one.roles["writer"]["p99_us"]["centre"], 400)
        self.assertEqual(one.roles["writer"]["busy_failures"]["centre"], 1)
        self.assertNotIn("writer", rows[0].roles)

    @needs_gnuplot
    def test_summary_and_chart_share_the_hodges_lehmann_centre(self):
        """Readers at 100, 200 and 900 reads/s: the median is 200, the
        Hodges-Lehmann estimate about 245; summary.md and the scaling chart's
        data both give the latter, the one centre of every figure."""
        doc = self.doc()
        doc.runs = [run_of((1, 1, 10, False), i, ops, 50)
                    for i, ops in enumerate((100, 200, 900))]
        want = intervals.centre([100, 200, 900])
        self.assertAlmostEqual(want, (100 * 900) ** 0.25 * 200 ** 0.5, places=9)
        md = concurrent_report.summary_markdown(doc)
        self.assertIn("| %s (100–900) |" % "{:,}".format(round(want)), md)
        self.assertNotIn("| 200 (100–900) |", md)
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        written = {}
        real = plot.write_rows

        def keep(path, rows):
            written[os.path.basename(path)] = list(rows)
            real(path, rows)
        with OutDir(tmp) as out, mock.patch.object(plot, "write_rows", keep):
            out.claim(lock=False)
            concurrent_charts.scaling_chart(doc, out, concurrency.summarize(doc))
        (row,) = written["scaling-0.dat"]
        self.assertAlmostEqual(row[1], want, places=9)
        self.assertEqual(row[2:4], (100, 900))

    def test_a_starved_role_shows_no_latency_and_says_so(self):
        """A role that completed nothing has "-" for its p99, never 0: in
        every run, or in some (the cell says in how many), and each such
        run is named with what its role did not do."""
        doc = self.doc()
        doc.runs = [run_of((1, 1, 10, False), 0, 0, 50, starved=("reader",)),
                    run_of((1, 1, 10, False), 1, 300, 60),
                    run_of((4, 1, 10, False), 0, 0, 40, starved=("reader",))]
        rows = concurrency.summarize(doc)
        self.assertEqual([r.roles["reader"]["p99_us"] for r in rows],
                         [{"centre": 9, "min": 9, "max": 9}, None])
        self.assertEqual([r.roles["reader"]["starved"] for r in rows], [1, 1])
        md = concurrent_report.summary_markdown(doc)
        table = [line for line in md.splitlines() if line.startswith("| b, durable")]
        self.assertIn("| 150 (0–300) | 9, starved in 1 of 2 | 11.4 (3–43) | 0 |", table[0])
        self.assertIn("| 0 | - | 43 | 0 |", table[1])
        self.assertIn("## Starved roles", md)
        self.assertIn("- `/b --readers 4 --json durable 100` (block 1): reader: starved: no read "
                      "completed in the window, 43 busy waits.", md)
        self.assertEqual(md.count("reader: starved:"), 2)

    def test_scaling_lines_and_their_ideal(self):
        lines = concurrency.lines(concurrency.summarize(self.doc()), "readers")
        line = lines[(("/b", "durable", "WAL/FULL"), 1, 10, False, 100)]
        self.assertEqual([r for r, _ in line], [1, 4])
        ideal = (100 * 300) ** 0.25 * 200 ** 0.5  # the centre of 100, 200, 300 reads/s
        self.assertEqual([r for r, _ in concurrency.ideal(line)], [1, 4])
        for (_, got), want in zip(concurrency.ideal(line), (ideal, 4 * ideal)):
            self.assertAlmostEqual(got, want, places=9)
        batches = concurrency.lines(concurrency.summarize(self.doc()), "batch")
        self.assertEqual(sorted(key[1] for key in batches), [1, 4])  # a line per R
        self.assertEqual([[k for k, _ in line] for line in batches.values()], [[10], [10]])

    @needs_gnuplot
    def test_each_ideal_line_named_and_the_variant_below(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        doc = self.doc()
        doc.context["engines"] = {"/b": {"sqlite": "3.51.2", "name": "SQLite 3.51.2",
                                         "engine": "SQLite 3.51.2 id", "compile_options": []}}
        with OutDir(tmp) as out:
            out.claim(lock=False)
            concurrent_charts.scaling_chart(doc, out, concurrency.summarize(doc))
        svg = read(os.path.join(tmp, "scaling.svg"))
        self.assertEqual(svg.count(">ideal: "), 2)  # a line W=0, a line W=1 K=10
        self.assertIn(">ideal: W=1 K=10 threads</text>", svg)
        self.assertIn(">SQLite 3.51.2, durable WAL/FULL</text>", svg)  # a caption line
        self.assertIn(">Readers beside writers: centre (Hodges-Lehmann) over the repetitions, "
                      "bars minimum to "
                      "maximum</text>", svg)

    def test_a_results_file_with_concurrent_runs_reads_back(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        doc = self.doc()
        doc.context.update(engines={}, repeat=3)
        path = os.path.join(tmp, "results.json")
        with open(path, "w") as f:
            json.dump(doc.to_json(), f)
        back = kinds.load_results(path)
        self.assertEqual([r.concurrent for r in back.runs], [r.concurrent for r in doc.runs])


def sweep(*args):
    return subprocess.run([sys.executable, SWEEP] + list(args), capture_output=True, text=True)


@needs_binary
class CommandLine(unittest.TestCase):
    def test_refusals(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        base = ["--binary", BIN, "--out", os.path.join(tmp, "out"), "--dir", tmp]
        cases = [
            (["--writers", "0", "--batch", "10"], "--batch: applies to writers; give --writers above 0"),
            (["--readers", "0"], "--readers and --writers: every run needs a reader or a writer"),
            (["--readers", "2", "--processes"], "--processes: workers as processes share a durable "
             "store only; give --flavours durable"),
            (["--readers", "-1"], "argument --readers: --readers -1: must be a list of whole "
             "numbers from 0 to 1024"),
            (["--writers", "1025"], "argument --writers: --writers 1025: must be a list of whole "
             "numbers from 0 to 1024"),
            (["--batch", "0", "--writers", "1"], "argument --batch: --batch 0: must be a list of "
             "whole numbers from 1 to 1000000"),
            # Every value by wrenmill's own rules, so that no run refuses it later.
            (["--batch", "1000001", "--writers", "1"], "argument --batch: --batch 1000001: must "
             "be a list of whole numbers from 1 to 1000000"),
            (["--readers", "1_0"], "argument --readers: --readers 1_0: must be a list of whole "
             "numbers from 0 to 1024"),
            (["--writers", "+1"], "argument --writers: --writers +1: must be a list of whole "
             "numbers from 0 to 1024"),
            (["--readers", "\u0661"], "argument --readers: --readers \u0661: must be a list of "
             "whole numbers from 0 to 1024"),
            (["--readers", "1000", "--writers", "100"], "--readers 1000 and --writers 100: at "
             "most 1024 workers in all"),
            (["--readers", "1,1000", "--writers", "0,25"], "--readers 1000 and --writers 25: at "
             "most 1024 workers in all"),
            (["--seconds", "1.0000000000"], "argument --seconds: --seconds 1.0000000000: more "
             "than 9 decimals; wrenmill counts whole nanoseconds"),
            (["--seconds", "1000000000.5"], "argument --seconds: --seconds 1000000000.5: must be "
             "at most 1000000000 seconds, wrenmill's limit"),
            (["--seconds", "1e3"], "argument --seconds: --seconds 1e3: must be a number of "
             "seconds above 0 in digits with at most one decimal point, as wrenmill reads it (no "
             "sign, exponent, \"_\" or blank)"),
            (["--run-warmup", "+1"], "argument --run-warmup: --run-warmup +1: must be a number of "
             "seconds in digits with at most one decimal point, as wrenmill reads it (no sign, "
             "exponent, \"_\" or blank)"),
            (["--seconds", "0.0000000001"], "argument --seconds: --seconds 0.0000000001: more "
             "than 9 decimals; wrenmill counts whole nanoseconds"),
            (["--seconds", "0.000000000"], "argument --seconds: --seconds 0.000000000: must be a "
             "number of seconds above 0"),
            (["--flavours", "durable", "--readers", "1", "--settings",
              "WAL/FULL,_journal_mode=WAL&_locking_mode=exclusive"],
             "--settings item '_journal_mode=WAL&_locking_mode=exclusive': _locking_mode "
             "EXCLUSIVE: a concurrent run's workers each need their own connection to the store"),
            (["--readers", "1,x"], "argument --readers: --readers 1,x: must be a list of whole "
             "numbers from 0 to 1024"),
            (["--readers", "2,2"], "--readers 2: given twice"),
            (["--seconds", "0"], "argument --seconds: --seconds 0: must be a number of seconds above 0"),
            (["--run-warmup", "-1"], "argument --run-warmup: --run-warmup -1: must be a number of seconds"),
            (["--processes", "maybe", "--flavours", "durable"],
             "argument --processes: --processes maybe: on, off or off,on"),
            (["--readers", "1", "--samples"], "--samples: not for a concurrent sweep (--readers, "
             "--writers, --batch, --processes, --seconds, --run-warmup)"),
        ]
        for args, line in cases:
            res = sweep(*(base + args))
            self.assertEqual(res.returncode, 2, (args, res.stderr))
            self.assertEqual(res.stderr.splitlines(), ["wrenmill-sweep: " + line], args)
            self.assertFalse(os.path.exists(os.path.join(tmp, "out", "results.json")))


FAKE = """#!%s
# Answers like wrenmill; a concurrent run prints the document of a run with
# readers only, whatever writers were asked for.
import json, sys
a = sys.argv[1:]
if a == ["--version"]:
    print("wrenmill 9.9.9 (SQLite 3.0.0)"); sys.exit(0)
if a == ["--engine"]:
    print("SQLite 3.0.0 2000-01-01 00:00:00 fake"); print("THREADSAFE=1"); sys.exit(0)
r = int(a[a.index("--readers") + 1])
n = int(a[a.index("--json") + 2])
if a[0] == "--check":
    print(json.dumps({"flavour": "ram", "n": n, "dir": None, "settings": {}, "workload": {},
                      "load": {}, "workloads": [{"name": "seed", "operations": n}]}))
    sys.exit(0)
print(json.dumps(%r | {"n": n, "phases": [{"name": "seed", "operations": n, "ops_per_s": 1}],
      "concurrent": {"seconds": 0.3, "warmup": 0, "workers": "threads", "roles": [
          {"role": "reader", "workers": r, "operations": 6, "ops_per_s": 20,
           "percentiles_ns": %r, "busy_waits": 0, "busy_failures": 0}]}}))
""" % (sys.executable, {"engine": {}, "flavour": "ram", "checkpoints": None}, pct(9))


class AWrongDocument(unittest.TestCase):
    def test_fails_its_run_and_stops_the_sweep_with_one_line(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        fake = os.path.join(tmp, "wrenmill")
        with open(fake, "w") as f:
            f.write(FAKE)
        os.chmod(fake, 0o755)
        out = os.path.join(tmp, "out")
        res = sweep("--binary", fake, "--flavours", "ram", "--n", "50", "--readers", "2",
                    "--writers", "0,1", "--seconds", "0.3", "--warmup", "0", "--repeat", "1",
                    "--out", out)
        self.assertEqual(res.returncode, 1, res.stderr)
        lines = res.stderr.splitlines()
        wrong = "wrenmill-sweep: run %s --readers 2 --writers 1 --seconds 0.3 --warmup 1 --batch 1 " \
            "--json ram 50 finished, but its output is wrong: concurrent roles are reader, not reader, " \
            "writer" % fake
        self.assertIn(wrong, lines)
        doc = read_json(os.path.join(out, "results.json"))
        self.assertEqual(doc["runs"][-1]["error"], "concurrent roles are reader, not reader, writer")
        self.assertNotIn("concurrent", doc["runs"][-1])
        self.assertIn("**Failed run**", read(os.path.join(out, "summary.md")))


CONCURRENT_FAKE = os.path.join(FIXTURES, "fake-wrenmill-concurrent")


class Values(unittest.TestCase):
    def test_passed_to_the_child_as_given(self):
        """Seconds as the user wrote them (no round trip through a float),
        counts up to wrenmill's own limits."""
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        cases = [(["--seconds", "0.1234567"], "--seconds", "0.1234567"),
                 (["--seconds", "0.00001"], "--seconds", "0.00001"),
                 (["--seconds", "1234567"], "--seconds", "1234567"),
                 (["--seconds", "1000000000.000"], "--seconds", "1000000000.000"),
                 (["--run-warmup", "0"], "--warmup", "0"),
                 (["--run-warmup", "2.5"], "--warmup", "2.5"),
                 (["--writers", "1", "--batch", "1000000"], "--batch", "1000000"),
                 (["--readers", "1000", "--writers", "24"], "--writers", "24")]
        for args, option, text in cases:
            with self.subTest(args):
                config = cli.sweep_config(["--binary", CONCURRENT_FAKE, "--out",
                                           os.path.join(tmp, "out")] + args)
                got = config.kind.options(config.kind.settings()[-1])
                self.assertEqual(got[got.index(option) + 1], text)


class FakeDocuments(unittest.TestCase):
    """Documents the real binary does not give, from a fake one."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.out = os.path.join(self.tmp, "out")
        self.args = os.path.join(self.tmp, "args")

    def sweep(self, mode, *extra):
        env = dict(os.environ, FAKE_WRENMILL=mode, FAKE_WRENMILL_ARGS=self.args)
        return subprocess.run([sys.executable, SWEEP, "--binary", CONCURRENT_FAKE, "--flavours",
                               "durable", "--n", "50", "--readers", "2", "--writers", "1",
                               "--seconds", "0.25", "--run-warmup", "0", "--warmup", "0",
                               "--repeat", "2", "--dir", self.tmp, "--out", self.out]
                              + list(extra), capture_output=True, text=True, env=env)

    def test_a_starved_role(self):
        res = self.sweep("starved", "--batch", "10")
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(self.out, "results.json"))
        for run in doc["runs"]:
            self.assertIsNone(run["concurrent"]["roles"][0]["percentiles_ns"])
        md = read(os.path.join(self.out, "summary.md"))
        row = next(line for line in md.splitlines() if line.startswith("| SQLite"))
        # The writer's transactions per second over the binary's own window,
        # as its statements per second are: 5,000 statements, 500 commits.
        self.assertIn("| 2 | 0 | - | 43 | 0 | 5,000 | 500 | 9 | 7 | 0 | 2 |", row)
        self.assertEqual(md.count("reader: starved: no read completed in the window, 43 busy "
                                  "waits."), 2)
        if shutil.which("gnuplot"):
            assert_svg(self, os.path.join(self.out, "scaling.svg"))

    def test_bad_documents_fail_their_run_in_one_line(self):
        cases = [("huge-transactions", "the writer role's transactions is Infinity, not a count"),
                 ("big-rate", "the reader role's ops_per_s is 100000000000000000000000000000000"
                  "0000..., not a finite number"),
                 ("no-max-ns", "output's checkpoints lack max_ns")]
        for mode, error in cases:
            with self.subTest(mode):
                shutil.rmtree(self.out, ignore_errors=True)
                res = self.sweep(mode)
                self.assertEqual(res.returncode, 1, res.stderr)
                self.assertNotIn("Traceback", res.stderr)
                lines = [line for line in res.stderr.splitlines() if line.startswith("wrenmill-sweep:")]
                self.assertEqual(len(lines), 2, lines)
                self.assertTrue(lines[0].endswith(" finished, but its output is wrong: " + error),
                                lines[0])
                run = read_json(os.path.join(self.out, "results.json"))["runs"][-1]
                self.assertEqual(run["error"], error)
                self.assertNotIn("concurrent", run)

    def test_the_settings_check_is_a_concurrent_run(self):
        res = self.sweep("check-refuses")
        self.assertEqual(res.returncode, 2, res.stderr)
        self.assertEqual(res.stderr.splitlines(), [
            "wrenmill-sweep: --settings item 'WAL/FULL': wrenmill: WRENMILL_SETTINGS: refused by "
            "a concurrent run"])
        self.assertFalse(os.path.exists(os.path.join(self.out, "results.json")))
        with open(self.args) as f:
            ran = [json.loads(line) for line in f]
        self.assertEqual(len(ran), 1)  # the check alone, no run
        self.assertEqual(ran[0][:-1], ["--readers", "1", "--seconds", "0.01", "--warmup", "0",
                                       "--json", "durable", "0"])


def two_builds_doc(binaries=("/b", "/c"), reps=6):
    """Six blocks of one setting for each binary: the second's readers twice
    as fast, its writers' p99 half as long again, its readers under a rate
    saturated in two blocks; the readers' by_type one type, "read"."""
    runs = []
    for rep in range(reps):
        for i, b in enumerate(binaries):
            r = run_of((1, 1, 10, False), rep, (100 + rep) * (1 + i), 50 + rep)
            r.binary = b
            for x in r.concurrent["roles"]:
                if x["role"] == "reader":
                    x.update(target_ops_per_s=1000, saturated=bool(i and rep < 2),
                             by_type={"read": {"operations": x["operations"],
                                               "percentiles_ns": pct(9000 + rep)}})
                else:
                    x["percentiles_ns"] = pct((400000 + rep) * (1 + i * 0.5))
            runs.append(r)
    return results.Results(context={"variants": [[b, "durable", "WAL/FULL"] for b in binaries],
                                    "concurrent": {"settings": [[1, 1, 10, False]]},
                                    "repeat": reps}, runs=runs)


class RolesSideBySide(unittest.TestCase):
    """Per role and operation type, each variant over the first, paired by
    block by the gate's own computation; two concurrent sweeps compared."""

    def test_summary_gives_each_roles_ratios_beside_the_tables(self):
        doc = two_builds_doc()
        md = concurrent_report.summary_markdown(doc)
        head, _, section = md.partition("\n## Roles side by side\n")
        # The tables before it as they were.
        with mock.patch.object(concurrent_report, "side_by_side_lines", return_value=[]):
            self.assertEqual(concurrent_report.summary_markdown(doc), head)
        rows = {line.split(" | ")[4]: line.split(" | ")[5:] for line in section.splitlines()
                if line.startswith("| durable |")}
        self.assertEqual(sorted(rows), ["reader", "reader/read", "writer"])
        reads = intervals.paired_ratios([2.0] * 6)
        self.assertEqual(rows["reader"][0], intervals.text(reads) + " " + reads.verdict())
        self.assertEqual(rows["reader"][3], "2 of 6 |")
        self.assertEqual(rows["reader/read"][0], rows["reader"][0])
        self.assertIn("**worse**", rows["writer"][2])  # p99
        self.assertNotIn("**worse**", rows["writer"][1])  # p50 the same
        self.assertEqual(rows["writer"][3], "- |")
        # One variant: nothing side by side.
        one = two_builds_doc(("/b",))
        self.assertNotIn("Roles side by side", concurrent_report.summary_markdown(one))

    def test_compare_of_two_concurrent_sweeps(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        both = two_builds_doc()
        paths = []
        for name, b in (("a", "/b"), ("b", "/c")):
            runs = [r for r in both.runs if r.binary == b]
            for r in runs:
                r.binary = "/b"
            context = dict(both.context, variants=[["/b", "durable", "WAL/FULL"]])
            doc = results.Results(context=context, runs=runs)
            paths.append(os.path.join(tmp, name + ".json"))
            with open(paths[-1], "w") as f:
                json.dump(doc.to_json(), f)
        out = os.path.join(tmp, "cmp")
        res = subprocess.run([sys.executable, SWEEP, "compare", paths[0], paths[1], "--out", out],
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        md = read(os.path.join(out, "compare.md"))
        rows = {line.split(" | ")[2]: line.split(" | ")[3:] for line in md.splitlines()
                if line.startswith("| durable |")}
        self.assertEqual(sorted(rows), ["reader at R=1 W=1 K=10 threads",
                                        "reader/read at R=1 W=1 K=10 threads",
                                        "writer at R=1 W=1 K=10 threads"])
        reader, writer = rows["reader at R=1 W=1 K=10 threads"], rows[
            "writer at R=1 W=1 K=10 threads"]
        reads = intervals.two_samples([2 * (100 + k) for k in range(6)],
                                      [100 + k for k in range(6)])
        self.assertEqual(reader[0], intervals.text(reads) + " yes")
        self.assertEqual(reader[5], "0 of 6 \u2192 2 of 6")
        self.assertIn("**worse**", writer[3])
        self.assertNotIn("**worse**", writer[2])
        record = read_json(os.path.join(out, "compare.json"))
        self.assertEqual(record["files"], ["compare.json", "compare.md", "report.html"])
        got = [v for v in record["verdicts"] if v["phase"] == "writer at R=1 W=1 K=10 threads"]
        self.assertEqual([v["figure"] for v in got], ["throughput", "p50", "p99"])
        self.assertEqual((got[2]["direction"], got[2]["unit"], got[2]["verdict"]),
                         ("regression", "ns", "yes"))
        self.assertEqual(set(got[0]), {"flavour", "n", "phase", "figure", "a", "b", "ratio",
                                       "ci_low", "ci_high", "level", "stands_out", "verdict",
                                       "direction", "a_centre", "b_centre", "unit", "differs"})


@needs_gnuplot
@needs_binary
class RealConcurrentSweep(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.out = os.path.join(cls.tmp, "out")
        cls.res = sweep("--binary", BIN, "--flavours", "durable", "--n", "200",
                        "--readers", "1,2", "--writers", "0,1", "--batch", "1,10",
                        "--processes", "off,on", "--seconds", "0.3", "--run-warmup", "0",
                        "--warmup", "0", "--repeat", "2", "--seed", "5", "--dir", cls.tmp,
                        "--out", cls.out)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_runs_record_the_concurrent_figures(self):
        self.assertEqual(self.res.returncode, 0, self.res.stderr)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["out"])  # every store removed
        doc = read_json(os.path.join(self.out, "results.json"))
        settings = [tuple(s) for s in doc["context"]["concurrent"]["settings"]]
        self.assertEqual(len(settings), 2 * (2 + 2 * 2))
        runs = doc["runs"]
        self.assertEqual(len(runs), 2 * len(settings))
        for rep in (0, 1):
            self.assertEqual(sorted(((r["concurrent"]["readers"], r["concurrent"]["writers"],
                                      r["concurrent"]["batch"] or 0, r["concurrent"]["processes"])
                                     for r in runs if r["repetition"] == rep)),
                             sorted((a, b, c or 0, d) for a, b, c, d in settings))
        for r in runs:
            c = r["concurrent"]
            self.assertEqual(r["command"][-4:-2], ["--json", "durable"])
            self.assertEqual(c["workers"], "processes" if c["processes"] else "threads")
            self.assertEqual([x["role"] for x in c["roles"]],
                             ["reader"] * (c["readers"] > 0) + ["writer"] * (c["writers"] > 0))
            for role in c["roles"]:
                self.assertGreater(role["operations"], 0, r["command"])
                if role["role"] == "writer":
                    self.assertEqual(role["batch"], c["batch"] or 1)
                    self.assertEqual(role["operations"], role["transactions"] * role["batch"])
            self.assertIsNone(r["cpu"])  # workers need several CPUs: nothing pinned
        # A concurrent results.json reads back (as --force needs), and compares with itself:
        # every role of every setting the same.
        self.assertEqual(len(kinds.load_results(os.path.join(self.out, "results.json")).runs),
                         len(runs))
        res = subprocess.run([sys.executable, SWEEP, "compare",
                              os.path.join(self.out, "results.json"),
                              os.path.join(self.out, "results.json"),
                              "--out", os.path.join(self.tmp, "cmp")], capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        verdicts = read_json(os.path.join(self.tmp, "cmp", "compare.json"))["verdicts"]
        self.assertEqual(len(verdicts), 3 * sum(len(x["roles"]) for x in (
            r["concurrent"] for r in runs if r["repetition"] == 0)))
        self.assertEqual({(v["ratio"], v["direction"]) for v in verdicts}, {(1.0, "same")})

    def test_summary_and_charts(self):
        self.assertEqual(self.res.returncode, 0, self.res.stderr)
        summary = read(os.path.join(self.out, "summary.md"))
        self.assertIn("2 repetitions.", summary)
        rows = [line for line in summary.splitlines() if line.startswith("| SQLite")]
        self.assertEqual(len(rows), 12)
        self.assertTrue(any("| 2 | 1 | 10 | processes | 2 |" in line for line in rows), rows)
        for name in ("scaling", "batch"):
            assert_svg(self, os.path.join(self.out, name + ".svg"))
            assert_png(self, os.path.join(self.out, name + ".png"))
        doc = read_json(os.path.join(self.out, "results.json"))
        for name in ("scaling.svg", "scaling.png", "batch.svg", "batch.png"):
            self.assertIn(name, doc["files"])


if __name__ == "__main__":
    unittest.main()
