"""The load of concurrent sweeps: rates, arrivals, begin, clients and their
mix as axes; their values checked before anything runs and passed on as
typed; the settings they make; the document's added parts checked; the
summary's sections and the latency-throughput chart, from a fake binary's
documents and in short sweeps of the real one."""

import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import (BIN, FIXTURES, SWEEP, assert_judged_by_binary, assert_png, assert_svg,
                    needs_binary, needs_check, needs_gnuplot, parse_concurrent, read, read_json)
from test_concurrent import document, pct
from wrenmill_sweep import cli, kinds
from wrenmill_sweep.answer_first import answer_first
from wrenmill_sweep.errors import SweepError
from wrenmill_sweep.kinds.concurrent import report
from wrenmill_sweep.kinds.concurrent.axes import Axes, options

FAKE = os.path.join(FIXTURES, "fake-wrenmill-concurrent")


def sweep(*args, env=None):
    return subprocess.run([sys.executable, SWEEP] + list(args), capture_output=True, text=True,
                          env=env)


class Refused(unittest.TestCase):
    def test_before_anything_is_created(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        out = os.path.join(tmp, "out")
        base = ["--binary", FAKE, "--out", out, "--dir", tmp, "--flavours", "durable"]
        cases = [
            (["--reader-rate", "100,100.0"], "--reader-rate 100.0: given twice"),
            (["--writer-rate", "100"], "--writer-rate: applies to writers; give --writers above 0"),
            (["--readers", "1", "--client-rate", "5"],
             "--client-rate: applies to clients; give --clients above 0"),
            (["--clients", "2", "--mix", "a", "--mix", "a"], "--mix a: given twice"),
            # One mix however its shares are ordered, or a share of 0 spelled out, as
            # wrenmill reads it: one variant, never two.
            (["--clients", "2", "--mix", "read=50,update=50", "--mix", "update=50,read=50"],
             "--mix update=50,read=50: given twice"),
            (["--clients", "2", "--mix", "scan=10,read=90", "--mix", "read=90,insert=0,scan=10"],
             "--mix read=90,insert=0,scan=10: given twice"),
            # --key-seed: only where a run's clients draw a preset's own keys.
            (["--clients", "2", "--mix", "read=50,update=50", "--key-seed", "5"],
             "--key-seed needs --keys other than sequence, or a preset --mix: the key sequence "
             "has its fixed seeds"),
            (["--clients", "2", "--mix", "a", "--keys", "sequence", "--key-seed", "5"],
             "--key-seed needs --keys other than sequence, or a preset --mix: the key sequence "
             "has its fixed seeds"),
            (["--mix", "a"], "--mix: applies to clients; give --clients above 0"),
            (["--clients", "1025", "--mix", "a"], "argument --clients: --clients 1025: must be "
             "a list of whole numbers from 0 to 1024"),
            (["--readers", "100", "--clients", "1000", "--mix", "a"],
             "--readers 100, --writers 0 and --clients 1000: at most 1024 workers in all"),
            (["--readers", "1", "--long-reader", "5"], "--long-reader: applies to writers or "
             "clients; give --writers or --clients above 0"),
            (["--writers", "1", "--long-reader", "2,2.0"], "--long-reader 2.0: given twice"),
            (["--readers", "1", "--checkpointer", "full:5"], "--checkpointer: applies to "
             "writers or clients; give --writers or --clients above 0"),
            (["--writers", "1", "--checkpointer", "full:5,full:5.0"],
             "--checkpointer full:5.0: given twice"),
            (["--readers", "1", "--arrivals", "poisson"], "--arrivals: spaces a rate's "
             "arrivals; give --reader-rate, --writer-rate or --client-rate"),
            (["--reader-rate", "off", "--arrivals", "poisson"], "--arrivals: spaces a rate's "
             "arrivals; give --reader-rate, --writer-rate or --client-rate"),
            (["--begin", "deferred"], "--begin: applies to writers or clients; give --writers "
             "or --clients above 0"),
        ]
        for args, line in cases:
            with self.subTest(args):
                res = sweep(*(base + args))
                self.assertEqual(res.returncode, 2, (args, res.stderr))
                self.assertEqual(res.stderr.splitlines(), ["wrenmill-sweep: " + line])
                self.assertFalse(os.path.exists(out))


@needs_check
class JudgedByTheBinary(unittest.TestCase):
    """What a load value may be is the binary's to say: a run of the plan
    it refuses stops the sweep before anything is made, in one line naming
    the binary and the run, in the binary's own words."""

    def test_its_refusals(self):
        assert_judged_by_binary(self, [
            (["--reader-rate", "0"], "--reader-rate"), (["--reader-rate", "-5"], "--reader-rate"),
            (["--reader-rate", "1e3"], "--reader-rate"),
            (["--writers", "1", "--writer-rate", "1.0000000001"], "--writer-rate"),
            (["--clients", "1", "--mix", "a", "--client-rate", "1000000001"], "--client-rate"),
            (["--clients", "2", "--mix", "read=50,update=40"], "--mix"),
            (["--clients", "2", "--mix", "delete=100"], "--mix"),
            (["--clients", "2", "--mix", "read=50,read=50"], "--mix"),
            (["--clients", "2", "--mix", "read=1_00"], "--mix"),
            (["--clients", "2", "--mix", "g"], "--mix"),
            (["--writers", "1", "--long-reader", "5", "--flavours", "ram"], "--long-reader"),
            (["--writers", "1", "--long-reader", "0"], "--long-reader"),
            (["--writers", "1", "--checkpointer", "full:5", "--flavours", "ram,durable"],
             "--checkpointer"),
            (["--writers", "1", "--checkpointer", "bogus:1"], "--checkpointer"),
            (["--writers", "1", "--checkpointer", "full"], "--checkpointer"),
            (["--writers", "1", "--checkpointer", "full:0"], "--checkpointer"),
            (["--writers", "1", "--checkpointer", "FULL:1"], "--checkpointer"),
            (["--writers", "1", "--checkpointer", "full:1e3"], "--checkpointer"),
            (["--reader-rate", "10", "--arrivals", "sometimes"], "--arrivals"),
            (["--writers", "1", "--begin", "later"], "--begin"),
            (["--clients", "0,2"], "--mix"),
            (["--clients", "1", "--mix", "e", "--scan-length", "0"], "--scan-length"),
        ], ["--flavours", "durable", "--n", "100"])


class Settings(unittest.TestCase):
    def test_what_does_not_apply_is_left_out_and_each_setting_is_run_once(self):
        axes = Axes(readers=[0, 2], writers=[0, 1], batches=[1], processes=[False],
                    load={"clients": ["0", "3"], "mix": ["a"], "reader_rate": ["off", "100"],
                          "arrivals": ["poisson"], "begin": ["deferred"]})
        self.assertEqual(axes.settings(), [
            # --begin with clients alone: their read-modify-writes' transactions.
            (0, 0, None, False, (("clients", "3"), ("mix", "a"), ("begin", "deferred"))),
            (2, 0, None, False, ()),
            (2, 0, None, False, (("reader_rate", "100"), ("arrivals", "poisson"))),
            (2, 0, None, False, (("clients", "3"), ("mix", "a"), ("begin", "deferred"))),
            (2, 0, None, False, (("clients", "3"), ("mix", "a"), ("reader_rate", "100"),
                                 ("arrivals", "poisson"), ("begin", "deferred"))),
            (0, 1, 1, False, (("begin", "deferred"),)),
            (0, 1, 1, False, (("clients", "3"), ("mix", "a"), ("begin", "deferred"))),
            (2, 1, 1, False, (("begin", "deferred"),)),
            (2, 1, 1, False, (("reader_rate", "100"), ("arrivals", "poisson"),
                              ("begin", "deferred"))),
            (2, 1, 1, False, (("clients", "3"), ("mix", "a"), ("begin", "deferred"))),
            (2, 1, 1, False, (("clients", "3"), ("mix", "a"), ("reader_rate", "100"),
                              ("arrivals", "poisson"), ("begin", "deferred")))])
        self.assertEqual(options(axes.settings()[-1], axes)[10:], [
            "--clients", "3", "--mix", "a", "--reader-rate", "100", "--arrivals", "poisson",
            "--begin", "deferred", "--json"])
        # A long reader, off and on: only beside writes; without them the run is once.
        axes = Axes(readers=[2], writers=[0, 1], batches=[1], processes=[False],
                    load={"long_reader": ["off", "5"]})
        self.assertEqual(axes.settings(), [(2, 0, None, False, ()), (2, 1, 1, False, ()),
                                           (2, 1, 1, False, (("long_reader", "5"),))])

    def test_values_go_to_the_child_as_typed(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        cases = [(["--readers", "1", "--reader-rate", "1000.50"], "--reader-rate", "1000.50"),
                 (["--writers", "1", "--writer-rate", "0.000000001"], "--writer-rate",
                  "0.000000001"),
                 (["--clients", "2", "--mix", "read=50,update=50"], "--mix",
                  "read=50,update=50"),
                 (["--clients", "2", "--mix", "e", "--scan-length", "0100"], "--scan-length",
                  "0100"),
                 (["--readers", "1", "--begin", "deferred", "--clients", "1", "--mix", "f",
                   "--client-rate", "5."], "--client-rate", "5."),
                 (["--readers", "1", "--reader-rate", ".5", "--arrivals", "poisson"],
                  "--reader-rate", ".5"),
                 (["--writers", "1", "--long-reader", "2.50"], "--long-reader", "2.50"),
                 (["--writers", "1", "--checkpointer", "truncate:0.50"], "--checkpointer",
                  "truncate:0.50")]
        for args, option, text in cases:
            with self.subTest(args):
                config = cli.sweep_config(["--binary", FAKE, "--out", os.path.join(tmp, "out"),
                                           "--flavours", "durable"] + args)
                got = config.kind.options(config.kind.settings()[-1])
                self.assertEqual(got[got.index(option) + 1], text)
        # Presets as a list, a mix of shares as one value; --readers 0 by default with clients.
        config = cli.sweep_config(["--binary", FAKE, "--out", os.path.join(tmp, "out"),
                                   "--clients", "4", "--mix", "a,f", "--mix", "read=95,insert=5"])
        self.assertEqual([s[4] for s in config.kind.settings()],
                         [(("clients", "4"), ("mix", m)) for m in ("a", "f", "read=95,insert=5")])
        self.assertEqual({s[0] for s in config.kind.settings()}, {0})

    def test_without_load_options_a_setting_is_as_before(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        kind = cli.sweep_config(["--binary", FAKE, "--out", os.path.join(tmp, "out"),
                                 "--readers", "1", "--writers", "1"]).kind
        self.assertEqual(kind.settings(), [(1, 1, 1, False)])
        self.assertEqual(kind.context()["concurrent"]["settings"], [[1, 1, 1, False]])
        self.assertNotIn("load", kind.context()["concurrent"])
        self.assertEqual(kind.outputs(None), ["scaling", "batch"])


def loaded(readers=2, writers=1, clients=0):
    """A document of a run with a reader and a writer rate, and clients."""
    d = document(readers=readers, writers=writers, batch=1)
    for role in d["concurrent"]["roles"]:
        role.update(target_ops_per_s=1000.5, saturated=False, service_percentiles_ns=pct(8000),
                    lateness_percentiles_ns=pct(50))
        if role["role"] == "writer":
            role.update(target_ops_per_s=None, saturated=None, lateness_percentiles_ns=None,
                        lock_wait_percentiles_ns=pct(100), statements_percentiles_ns=pct(200),
                        commit_percentiles_ns=None, busy_snapshot=0)
    if clients:
        d["concurrent"]["roles"].append(
            {"role": "client", "workers": clients, "operations": 10, "ops_per_s": 20,
             "percentiles_ns": pct(9), "busy_waits": 0, "busy_failures": 0, "mix": "a",
             "scan_length": 10, "transactions": 10, "rows_inserted": 0,
             "by_type": {"read": {"operations": 10, "percentiles_ns": pct(9)},
                         "scan": {"operations": 0, "percentiles_ns": None}}})
    d["checkpoints"] = {"count": 1, "total_ns": 5, "max_ns": 5, "wal_max_bytes": 9}
    return d


class Documents(unittest.TestCase):
    SETTING = (2, 1, None, False, (("clients", "3"), ("mix", "a"), ("scan_length", "010"),
                                   ("reader_rate", "1000.50")))

    def test_a_good_document_keeps_its_load(self):
        got = parse_concurrent(json.dumps(loaded(clients=3)), self.SETTING, 100)
        self.assertEqual(got["load"], {"clients": "3", "mix": "a", "scan_length": "010",
                                       "reader_rate": "1000.50"})
        self.assertEqual([r["role"] for r in got["roles"]], ["reader", "writer", "client"])
        self.assertEqual(got["roles"][2]["by_type"]["read"]["operations"], 10)

    def test_what_is_wrong_is_named_in_one_line(self):
        def changed(f):
            d = copy.deepcopy(loaded(clients=3))
            f(d)
            return json.dumps(d)
        roles = lambda d: d["concurrent"]["roles"]  # noqa: E731
        cases = [
            (changed(lambda d: d["concurrent"].update(long_reader=2)),
             "concurrent long_reader is 2, not null"),
            (changed(lambda d: d["concurrent"].update(checkpointer="full:1")),
             "concurrent checkpointer is \"full:1\", not null"),
            (changed(lambda d: d["checkpoints"].update(frames_copied="7")),
             "output's checkpoints are not finite numbers"),
            (changed(lambda d: roles(d).pop()), "concurrent roles are reader, writer, not "
             "reader, writer, client"),
            (changed(lambda d: roles(d)[0].update(target_ops_per_s=2001)),
             "the reader role's target_ops_per_s is 2001, not the rate asked, 1000.50"),
            (changed(lambda d: roles(d)[0].pop("target_ops_per_s")),
             "the reader role's target_ops_per_s is null, not the rate asked, 1000.50"),
            (changed(lambda d: roles(d)[1].update(target_ops_per_s=5)),
             "the writer role's target_ops_per_s is 5, but no rate was asked"),
            (changed(lambda d: roles(d)[0].update(saturated=1)),
             "the reader role's saturated is 1, not true or false"),
            (changed(lambda d: roles(d)[0]["service_percentiles_ns"].pop("99")),
             "the reader role's service_percentiles_ns lacks finite 50, 90, 99"),
            (changed(lambda d: roles(d)[1].update(lock_wait_percentiles_ns=[1])),
             "the writer role's lock_wait_percentiles_ns lacks finite"),
            (changed(lambda d: roles(d)[1].update(busy_snapshot=-1)),
             "the writer role's busy_snapshot is -1, not a count"),
            (changed(lambda d: roles(d)[2].update(workers=2)),
             "the client role has 2 workers, not 3"),
            (changed(lambda d: roles(d)[2].update(mix="read=50,update=50")),
             "the client role's mix is \"read=50,update=50\", not the mix asked, a"),
            (changed(lambda d: roles(d)[2].update(scan_length=11)),
             "the client role's scan_length is 11, not the 10 asked"),
            (changed(lambda d: roles(d)[2].update(transactions=-1)),
             "the client role's transactions is -1, not a count"),
            (changed(lambda d: roles(d)[2].pop("by_type")),
             "the client role's by_type is null, not an object of operation types"),
            (changed(lambda d: roles(d)[2]["by_type"].update(delete={"operations": 1})),
             "the client role's by_type has \"delete\", not an operation type"),
            (changed(lambda d: roles(d)[2]["by_type"]["read"].update(percentiles_ns=None)),
             "the client role's by_type read has operations but no percentiles_ns"),
        ]
        for text, message in cases:
            with self.subTest(message):
                with self.assertRaises(SweepError) as e:
                    parse_concurrent(text, self.SETTING, 100)
                self.assertIn(message, str(e.exception))
                self.assertNotIn("\n", str(e.exception))


class FakeSweeps(unittest.TestCase):
    """Whole sweeps of the fake binary: a reader reaches 20,000 reads per
    second at most, a writer 500 statements per batch, clients 8,000."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.out = os.path.join(self.tmp, "out")

    def sweep(self, *extra, mode=""):
        env = dict(os.environ, FAKE_WRENMILL=mode)
        return sweep("--binary", FAKE, "--flavours", "durable", "--n", "50", "--seconds", "3",
                     "--run-warmup", "0", "--warmup", "0", "--repeat", "2", "--seed", "3",
                     "--dir", self.tmp, "--out", self.out, *extra, env=env)

    def rows(self, md, section):
        part = md.split("## " + section + "\n", 1)[1].split("\n## ", 1)[0]
        return [line for line in part.splitlines() if line.startswith("| SQLite")]

    def test_rates_saturation_and_the_charts(self):
        res = self.sweep("--readers", "2", "--writers", "1", "--reader-rate", "10000,40000",
                         "--begin", "immediate,deferred", "--batch", "1,2")
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(self.out, "results.json"))
        self.assertEqual(doc["context"]["concurrent"]["load"],
                         {"reader_rate": ["10000", "40000"], "begin": ["immediate", "deferred"]})
        self.assertEqual(len(doc["context"]["concurrent"]["settings"]), 8)
        self.assertEqual(len(doc["runs"]), 16)
        for run in doc["runs"]:
            load = run["concurrent"]["load"]
            self.assertEqual(run["command"][run["command"].index("--reader-rate") + 1],
                             load["reader_rate"])
        md = read(os.path.join(self.out, "summary.md"))
        rates = self.rows(md, "Rates and response times")
        self.assertEqual(len(rates), 16)  # a row per setting and role
        # Beyond the reader's 20,000 reads per second: saturated in both
        # repetitions, the response time grown with the queue, service not.
        row = next(r for r in rates if "reader-rate 40000 begin deferred | reader" in r and
                   "K=2" in r)
        self.assertIn("| 40,000 | 20,000 | 2 of 2 | 8 | 72 | 1 | 9 | 0.2 | 1.4 |", row)
        row = next(r for r in rates if "reader-rate 10000 begin deferred | writer" in r and
                   "K=2" in r)
        self.assertIn("| writer | - | 1,000 | - | 1 | 9 | 1 | 9 | - | - |", row)
        writers = self.rows(md, "Where a writer transaction's time went")
        self.assertEqual([r.endswith("| 5 | 0 |") for r in writers],
                         ["deferred" in r for r in writers])
        # A sweep's summary reads back the same from its results.json.
        back = kinds.load_results(os.path.join(self.out, "results.json"))
        self.assertEqual(answer_first(report.summary_markdown(back)), md)
        if shutil.which("gnuplot"):
            for name in ("latency-throughput", "scaling", "batch"):
                assert_svg(self, os.path.join(self.out, name + ".svg"))
                assert_png(self, os.path.join(self.out, name + ".png"))
                self.assertIn(name + ".svg", doc["files"])
            svg = read(os.path.join(self.out, "latency-throughput.svg"))
            # One panel, the readers' (the writer has no rate), a line per
            # K and begin, named by what differs; the rest in the title.
            for text in ("saturated in most repetitions", "reader: K=2 begin deferred",
                         "durable WAL/FULL, R=2 W=1 threads N=50"):
                self.assertTrue(text in svg, text)
            self.assertFalse("Writers:" in svg)

    def test_clients_a_long_reader_and_checkpoints(self):
        res = self.sweep("--writers", "1", "--clients", "0,3", "--mix", "b", "--begin",
                         "deferred", "--long-reader", "off,2", "--checkpointer", "off,passive:0.5")
        self.assertEqual(res.returncode, 0, res.stderr)
        md = read(os.path.join(self.out, "summary.md"))
        types = self.rows(md, "Clients by operation type")
        # Each type's share of the role's 8,000 operations per second.
        self.assertEqual([r.split(" | ")[-3:] for r in types],
                         [["read", "6,000", "9 |"], ["update", "2,000", "27 |"],
                          ["scan", "0", "- |"]] * 4)
        # The log beside a long reader grows: its largest size in MiB; a
        # checkpointer's frames copied, incomplete beside the long reader.
        cps = self.rows(md, "Checkpoints")
        self.assertEqual(len(cps), 8)
        for r in cps:
            frames = ("900", "1" if "long-reader 2" in r else "0") if "checkpointer" in r \
                else ("-", "-")
            self.assertEqual(r.split(" | ")[-5:], ["2", *frames, "3", "9 |" if "long-reader 2"
                                                   in r else "3.9 |"], r)
        # Closed-loop roles: nothing asked, response time as service time.
        self.assertTrue(all("| - | 8,000 | - |" in r for r in self.rows(
            md, "Rates and response times") if "| client |" in r))
        doc = read_json(os.path.join(self.out, "results.json"))
        self.assertEqual(sorted(set(tuple(sorted(r["concurrent"]["load"])) for r in doc["runs"])),
                         [("begin",), ("begin", "checkpointer"),
                          ("begin", "checkpointer", "clients", "long_reader", "mix"),
                          ("begin", "checkpointer", "clients", "mix"),
                          ("begin", "checkpointer", "long_reader"),
                          ("begin", "clients", "long_reader", "mix"),
                          ("begin", "clients", "mix"), ("begin", "long_reader")])
        # No rate, no latency-throughput chart.
        self.assertFalse(os.path.exists(os.path.join(self.out, "latency-throughput.svg")))

    def test_a_writer_that_committed_nothing_keeps_its_rows(self):
        res = self.sweep("--writers", "1", "--begin", "immediate,deferred",
                         mode="writer-starved")
        self.assertEqual(res.returncode, 0, res.stderr)
        rows = self.rows(read(os.path.join(self.out, "summary.md")),
                         "Where a writer transaction's time went")
        self.assertEqual([r.split(" | ")[3:] for r in rows],
                         [["0.5", "4.5", "1.8", "0.3", "2.7", "0", "0 |"],
                          ["-", "-", "-", "-", "-", "5", "0 |"]])
        rates = self.rows(read(os.path.join(self.out, "summary.md")), "Rates and response times")
        self.assertEqual([r.split(" | ")[-6:] for r in rates if "| writer |" in r],
                         [["1", "9", "1", "9", "-", "- |"], ["-"] * 5 + ["- |"]])
        self.assertEqual(len(rates), 4)  # the readers beside them too

    def test_lines_named_by_what_differs(self):
        res = self.sweep("--readers", "1", "--writers", "1", "--writer-rate", "100,1000",
                         "--reader-rate", "off,1000", "--clients", "0,2", "--mix", "c")
        self.assertEqual(res.returncode, 0, res.stderr)
        if not shutil.which("gnuplot"):
            return
        svg = read(os.path.join(self.out, "latency-throughput.svg"))
        # A line without an option others have names it off, without clients
        # C=0 (and no "mix off": a mix needs clients).
        for text in ("writer: C=0 reader-rate off", "writer: C=2 mix c reader-rate 1000",
                     "reader: C=0", "reader: C=2 mix c"):
            self.assertTrue(text in svg, text)
        self.assertFalse("mix off" in svg)
        self.assertFalse("writer-rate off" in svg)  # the rate along the line is no name

    def test_bad_documents_fail_their_run_in_one_line(self):
        cases = [("wrong-target", ["--readers", "1", "--reader-rate", "300"],
                  "the reader role's target_ops_per_s is 600.0, not the rate asked, 300"),
                 ("wrong-mix", ["--clients", "1", "--mix", "read=90,insert=0,scan=10"],
                  "the client role's mix is \"c\", not the mix asked, read=90,scan=10"),
                 ("wrong-long-reader", ["--writers", "1", "--long-reader", "0.5"],
                  "concurrent long_reader is null, not the 0.5 s asked"),
                 ("wrong-checkpointer", ["--writers", "1", "--checkpointer", "full:1"],
                  "concurrent checkpointer is \"full:9\", not full:1"),
                 ("bad-type", ["--clients", "1", "--mix", "c"],
                  "the client role's by_type has \"delete\", not an operation type")]
        for mode, args, error in cases:
            with self.subTest(mode):
                shutil.rmtree(self.out, ignore_errors=True)
                res = self.sweep(*args, mode=mode)
                self.assertEqual(res.returncode, 1, res.stderr)
                run = read_json(os.path.join(self.out, "results.json"))["runs"][-1]
                self.assertEqual(run["error"], error)
                self.assertNotIn("concurrent", run)


@needs_gnuplot
@needs_binary
class RealLoadSweeps(unittest.TestCase):
    """Short sweeps of the built binary, each of a few new axes: the
    options reach every run as typed and its document says it ran them."""

    def run_sweep(self, *args):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        out = os.path.join(tmp, "out")
        res = sweep("--binary", BIN, "--flavours", "durable", "--n", "200", "--seconds", "0.3",
                    "--run-warmup", "0", "--warmup", "0", "--repeat", "1", "--seed", "7",
                    "--dir", tmp, "--out", out, *args)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(sorted(os.listdir(tmp)), ["out"])  # every store removed
        doc = read_json(os.path.join(out, "results.json"))
        back = kinds.load_results(os.path.join(out, "results.json"))
        self.assertEqual(answer_first(report.summary_markdown(back)),
                         read(os.path.join(out, "summary.md")))
        return out, doc

    def test_rates_and_arrivals(self):
        out, doc = self.run_sweep("--readers", "1", "--writers", "1", "--reader-rate",
                                  "2000,off", "--writer-rate", "100.0", "--arrivals",
                                  "fixed,poisson")
        # Arrivals only where a rate is: reader-rate off with a writer rate still has one.
        self.assertEqual(len(doc["runs"]), 4)
        for run in doc["runs"]:
            c = run["concurrent"]
            roles = {x["role"]: x for x in c["roles"]}
            self.assertEqual(roles["writer"]["target_ops_per_s"], 100)
            self.assertEqual(roles["reader"]["target_ops_per_s"],
                             2000 if "reader_rate" in c["load"] else None)
            self.assertEqual(c["arrivals"], c["load"]["arrivals"])
            self.assertIn(run["command"][run["command"].index("--writer-rate") + 1], ["100.0"])
            for x in roles.values():
                self.assertIsInstance(x["service_percentiles_ns"], dict)
        md = read(os.path.join(out, "summary.md"))
        self.assertIn("## Rates and response times", md)
        self.assertIn("## Where a writer transaction's time went", md)
        for name in ("latency-throughput", "scaling"):
            assert_svg(self, os.path.join(out, name + ".svg"))
            assert_png(self, os.path.join(out, name + ".png"))
            self.assertIn(name + ".png", doc["files"])

    def test_clients_mixes_and_begin(self):
        out, doc = self.run_sweep("--writers", "0,1", "--clients", "1", "--mix", "e",
                                  "--mix", "read=50,insert=0,rmw=50", "--scan-length", "05",
                                  "--begin", "immediate,deferred", "--client-rate", "400")
        self.assertEqual(len(doc["runs"]), 8)
        for run in doc["runs"]:
            c = run["concurrent"]
            client = c["roles"][-1]
            self.assertEqual((client["role"], client["scan_length"]), ("client", 5))
            self.assertEqual(sorted(client["by_type"]), ["read", "rmw"] if "rmw" in
                             c["load"]["mix"] else ["insert", "scan"])
            # Explicit transactions: the writers', and the clients' rmw.
            explicit = c["writers"] > 0 or "rmw" in c["load"]["mix"]
            self.assertEqual(c["begin"], c["load"]["begin"] if explicit else None)
        md = read(os.path.join(out, "summary.md"))
        self.assertIn("| rmw |", md)
        assert_svg(self, os.path.join(out, "latency-throughput.svg"))

    def test_a_preset_mix_takes_the_key_seed(self):
        """--key-seed without --keys: each run whose clients draw a preset's
        own keys gets it, as wrenmill takes it; a mix of shares draws the
        key sequence, which has its fixed seeds, and is run without it."""
        out, doc = self.run_sweep("--clients", "1", "--mix", "a", "--mix", "read=50,update=50",
                                  "--key-seed", "7")
        self.assertEqual(len(doc["runs"]), 2)
        for run in doc["runs"]:
            client = run["concurrent"]["roles"][-1]
            preset = run["concurrent"]["load"]["mix"] == "a"
            self.assertEqual("--key-seed" in run["command"], preset, run["command"])
            self.assertEqual((client["keys"], client["key_seed"]),
                             ("zipfian", 7) if preset else ("sequence", None))

    def test_a_long_reader_and_a_checkpointer(self):
        out, doc = self.run_sweep("--writers", "1", "--long-reader", "off,0.10",
                                  "--checkpointer", "off,passive:0.050")
        self.assertEqual(len(doc["runs"]), 4)
        for run in doc["runs"]:
            c, load = run["concurrent"], run["concurrent"]["load"]
            self.assertEqual(c.get("long_reader"), 0.1 if "long_reader" in load else None)
            self.assertEqual(c.get("checkpointer"), "passive:0.05" if "checkpointer" in load
                             else None)
            self.assertEqual("frames_copied" in c["checkpoints"], "checkpointer" in load)
        self.assertIn("## Checkpoints", read(os.path.join(out, "summary.md")))


if __name__ == "__main__":
    unittest.main()
