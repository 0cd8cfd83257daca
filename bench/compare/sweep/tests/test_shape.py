"""The data's shape as variant axes (--keys, --value-bytes, --cold,
--key-seed): the command line's refusals, the runs and their records, the
document's workload and counters read strictly, the summary's columns,
the value-size chart and two shaped sweeps compared."""

import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import (FIXTURES, SWEEP, assert_png, assert_svg, needs_gnuplot, read, read_json)
from wrenmill_sweep import kinds, shape
from wrenmill_sweep.kinds.timed import report, value_chart
from wrenmill_sweep.results import Results

FAKE = os.path.join(FIXTURES, "fake-wrenmill-shape")
QUICK = ["--repeat", "1", "--warmup", "0", "--cpu", "none", "--seed", "3"]


def program(r):
    """A run record's command without the variables set before it."""
    words = r["command"]
    return words[next(i for i, w in enumerate(words) if not w.startswith("WRENMILL_")):]


def sweep(args, env=None, mode=None):
    env = dict(os.environ, **(env or {}))
    env.pop("FAKE_WRENMILL", None)
    if mode:
        env["FAKE_WRENMILL"] = mode
    return subprocess.run([sys.executable, SWEEP] + list(args), capture_output=True, text=True,
                          env=env)


class Tmp(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.out = os.path.join(self.tmp, "out")
        self.args_log = os.path.join(self.tmp, "args.jsonl")

    def run_sweep(self, *extra, mode=None, env=None, binary=FAKE):
        return sweep(["--binary", binary, "--out", self.out, "--dir", self.tmp] + QUICK +
                     list(extra), env=dict(env or {}, FAKE_WRENMILL_ARGS=self.args_log),
                     mode=mode)

    def commands(self):
        if not os.path.exists(self.args_log):
            return []
        with open(self.args_log) as f:
            runs = [json.loads(line) for line in f]
        # Not the settings check's runs of N = 0.
        return [a for a in runs if "--json" in a and a[a.index("--json") + 2] != "0"]


class Refused(Tmp):
    """What the sweep refuses itself, before anything is made or run: one
    line, status 2 (what a value may be is the binary's to say:
    test_shape_real)."""

    def test_bad_values(self):
        cases = [
            (["--keys", ","], "argument --keys: --keys ,: no item"),
            (["--keys", "zipfian,uniform,zipfian:0.99"],
             "--keys zipfian:0.99: the same as zipfian"),
            (["--keys", "hotspot:0.20:0.8,hotspot"], "--keys hotspot: the same as hotspot:0.20:0.8"),
            (["--value-bytes", "100,0100"], "--value-bytes 0100: the same as 100"),
            (["--value-bytes", "7-7,7"], "--value-bytes 7: the same as 7-7"),
            (["--cold", "maybe"], "argument --cold: --cold maybe: on, off or off,on"),
            (["--cold", "on,on"], "--cold on: given twice"),
            (["--cold", "on,off,off"], "--cold off: given twice"),
            (["--cold", "--flavours", "ram"], "--cold: drops a durable store's pages from the "
             "OS page cache; --flavours ram has no durable store"),
            (["--key-seed", "x", "--keys", "uniform"], "argument --key-seed: --key-seed x: not "
             "a whole number from 0 to 18446744073709551615"),
            (["--key-seed", "18446744073709551616", "--keys", "uniform"], "argument --key-seed: "
             "--key-seed 18446744073709551616: not a whole number from 0 to "
             "18446744073709551615"),
            (["--key-seed", "5"], "--key-seed needs --keys other than sequence, or a preset "
             "--mix: the key sequence has its fixed seeds"),
            (["--key-seed", "5", "--keys", "sequence"], "--key-seed needs --keys other than "
             "sequence, or a preset --mix: the key sequence has its fixed seeds"),
        ]
        for extra, line in cases:
            with self.subTest(extra=extra):
                res = self.run_sweep(*extra)
                self.assertEqual(res.returncode, 2, res.stderr)
                self.assertEqual(res.stderr.splitlines(), ["wrenmill-sweep: " + line])
                self.assertFalse(os.path.exists(self.out))
                self.assertEqual(self.commands(), [])

    def test_precision_needs_two_shapes_of_a_flavour(self):
        base = ["--binary", FAKE, "--out", self.out, "--cpu", "none", "--warmup", "0",
                "--precision", "0.5", "--budget", "30", "--n", "100"]
        for extra in (["--keys", "uniform"], ["--cold", "off,on", "--flavours", "ram"]):
            res = sweep(base + extra)
            self.assertEqual(res.returncode, 2)
            self.assertEqual(res.stderr.splitlines(), [
                "wrenmill-sweep: --precision needs two variants of a flavour to compare: two "
                "--binary, or two --settings items for durable runs"])
        res = sweep(base + ["--keys", "uniform,zipfian", "--flavours", "ram"])
        self.assertEqual(res.returncode, 0, res.stderr)
        ratios = read_json(os.path.join(self.out, "results.json"))["ratios"]
        self.assertEqual({(tuple(r["variant"][3].values()), tuple(r["base"][3].values()))
                          for r in ratios}, {(("zipfian", None, None, None),
                                              ("uniform", None, None, None))})

    def test_noise_takes_one_value_of_each(self):
        res = sweep(["noise", "--binary", FAKE, "--keys", "uniform,zipfian", "--out", self.out])
        self.assertEqual(res.returncode, 2)
        self.assertEqual(res.stderr.splitlines(), [
            "wrenmill-sweep: --keys: noise runs the binary against its copy on one shape of "
            "data; give one value"])

    def test_a_payload_above_the_engines_limit(self):
        """wrenmill keeps 64 bytes of the engine's length limit for the rest
        of a row: 936 of MAX_LENGTH=1000 is taken, 937 refused once the
        binaries have answered, before any probe or run."""
        env = {"FAKE_MAX_LENGTH": "1000"}
        res = self.run_sweep("--value-bytes", "10,900-937", "--flavours", "ram", env=env)
        self.assertEqual(res.returncode, 2, res.stderr)
        self.assertEqual(res.stderr.splitlines()[-1], "wrenmill-sweep: --value-bytes 900-937: "
                         "above the limit of 936 bytes for a payload of %s (SQLite 3.0.0 "
                         "2000-01-01 00:00:00 fake)" % FAKE)
        self.assertEqual(self.commands(), [])
        self.assertFalse(os.path.exists(os.path.join(self.out, "results.json")))
        res = self.run_sweep("--value-bytes", "936", "--flavours", "ram", "--n", "100",
                             "--force", env=env)
        self.assertEqual(res.returncode, 0, res.stderr)
        # SQLite's own default when a build names no MAX_LENGTH.
        self.assertEqual(shape.max_length(["THREADSAFE=1"]), 1000000000)


class ShapedSweep(Tmp):
    """One sweep over every axis: the plan, the commands, the records."""

    def setUp(self):
        super().setUp()
        self.res = self.run_sweep("--flavours", "ram,durable", "--n", "100",
                                  "--keys", "sequence,zipfian:0.5", "--value-bytes",
                                  "100,1000-3000,4000", "--cold", "off,on", "--key-seed", "7")
        self.assertEqual(self.res.returncode, 0, self.res.stderr)
        self.doc = read_json(os.path.join(self.out, "results.json"))

    def test_every_variant_runs_with_its_values_as_typed(self):
        # ram: 2 keys x 3 sizes; durable: x 2 cold.
        runs = self.doc["runs"]
        self.assertEqual(len(runs), 6 + 12)
        wanted = set()
        for k in ("sequence", "zipfian:0.5"):
            seed = [] if k == "sequence" else ["--key-seed", "7"]
            for b in ("100", "1000-3000", "4000"):
                wanted.add(("ram", tuple(["--keys", k] + seed + ["--value-bytes", b])))
                for c in ([], ["--cold"]):
                    wanted.add(("durable", tuple(["--keys", k] + seed + ["--value-bytes", b] + c)))
        got = set()
        for r, argv in zip(runs, self.commands()):
            self.assertEqual(program(r)[1:len(argv) + 1], argv)
            i = argv.index(r["flavour"])
            self.assertEqual(argv[i - 1], "--json")
            got.add((r["flavour"], tuple(argv[:i - 1])))
        self.assertEqual(got, wanted)

    def test_each_record_keeps_its_shape_workload_and_counters(self):
        for r in self.doc["runs"]:
            s = r["shape"]
            self.assertEqual(s["cold"] is None, r["flavour"] == "ram")
            self.assertEqual(s["key_seed"], None if s["keys"] == "sequence" else "7")
            self.assertEqual(r["workload"]["cold"], bool(s["cold"]))
            self.assertEqual(r["workload"]["keys"], s["keys"].split(":")[0])
            for phase, cell in r["phases"].items():
                self.assertEqual(sorted(cell["engine_stats"]), sorted(
                    ("cache_hit", "cache_miss", "cache_write", "cache_spill", "cache_used_bytes",
                     "lookaside_used", "fullscan_steps", "sorts", "vm_steps", "file_reads",
                     "file_read_bytes")))
                self.assertIn("read_bytes", cell["process"])
        ctx = self.doc["context"]
        self.assertEqual(ctx["shape"], {"keys": ["sequence", "zipfian:0.5"],
                                        "value_bytes": ["100", "1000-3000", "4000"],
                                        "cold": [False, True], "key_seed": "7"})
        self.assertEqual(len(ctx["variants"]), 18)
        self.assertEqual(ctx["variants"][0][3], {"keys": "sequence", "value_bytes": "100",
                                                 "cold": None, "key_seed": None})

    def test_labels_and_the_counters_beside_each_throughput(self):
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn("| variant | N | phase | ops/s centre | ops/s min | ops/s max | cache hit "
                      "centre | read B/op centre | file reads/op centre | file read B/op centre "
                      "| p50 us centre |", md)
        # Warm: 9 hits of 10 lookups, nothing read from storage; cold: 1 of
        # 2, 4096 bytes an operation; the engine reads one page a miss.
        self.assertIn("| SQLite 3.0.0, ram, keys sequence, 100 B | 100 | read | 90,909 | 90,909 "
                      "| 90,909 | 90.0% | 0 | 1 | 4,096 | 1 |", md)
        self.assertIn("| SQLite 3.0.0, durable WAL/FULL, keys zipfian:0.5, 1000-3000 B, cold | "
                      "100 | write | 33,333 | 33,333 | 33,333 | 50.0% | 4,096 | 1 | 4,096 | 1 |",
                      md)
        self.assertIn("| SQLite 3.0.0, durable WAL/FULL, keys zipfian:0.5, 4000 B, warm |", md)
        # Durable beside ram on the same data: one row per ram variant, its
        # durable twin warm (the first of --cold off,on).
        ratios = md[md.index("## Durable to ram"):]
        ratios = ratios[:ratios.index("\n## ", 1)] if "\n## " in ratios[1:] else ratios
        rows = [line for line in ratios.splitlines() if line.startswith("| SQLite")]
        self.assertEqual(len(rows), 6)
        self.assertIn("| SQLite 3.0.0, durable WAL/FULL, keys zipfian:0.5, 4000 B, warm | 100 | "
                      "1.0000 |", ratios)
        self.assertNotIn("cold", ratios)
        # Every variant of a flavour beside its first, the shapes named.
        self.assertIn("| ram | 100 | SQLite 3.0.0, ram, keys zipfian:0.5, 4000 B |", md)

    @needs_gnuplot
    def test_the_value_size_chart(self):
        for ext in (".svg", ".png"):
            self.assertIn("value-size" + ext, self.doc["files"])
        assert_svg(self, os.path.join(self.out, "value-size.svg"))
        assert_png(self, os.path.join(self.out, "value-size.png"))
        doc = Results.from_json(self.doc)
        got = value_chart.lines(doc)
        # One line per variant without its size: 2 ram keys, 2 x 2 durable.
        self.assertEqual(len(got), 6)
        (rest, n), points = got[0]
        self.assertEqual((rest[1], rest[3].keys, rest[3].value_bytes, n),
                         ("ram", "sequence", None, 100))
        self.assertEqual([(p[0], p[1]) for p in points], [(100, "100"), (2000, "1000-3000"),
                                                          (4000, "4000")])
        self.assertEqual([p[2]["read"]["throughput"]["centre"] for p in points],
                         [90909, 33333, 20000])
        # The p99 from the binary's exact nanoseconds, not whole microseconds.
        exact = copy.deepcopy(self.doc)
        for r in exact["runs"]:
            r["percentiles_ns"] = {p: {"50": 1234, "90": 2000, "99": 2345, "99.9": 3000,
                                       "99.99": 3500, "max": 4000} for p in r["phases"]}
        (_, points), = value_chart.lines(Results.from_json(exact))[:1]
        self.assertAlmostEqual(points[0][2]["read"]["p99"]["centre"], 2.345)
        svg = read(os.path.join(self.out, "value-size.svg"))
        for words in ("payload bytes", "read: p99", "1000-3000",
                      "SQLite 3.0.0, durable WAL/FULL, keys zipfian:0.5, cold"):
            self.assertIn(words, svg)

    def test_the_results_read_back_and_compare_with_an_unshaped_sweep(self):
        doc = kinds.load_results(os.path.join(self.out, "results.json"))
        self.assertEqual(doc.runs[0].variant[3], shape.Shape.from_json(self.doc["runs"][0]["shape"]))
        plain = os.path.join(self.tmp, "plain")
        res = sweep(["--binary", FAKE, "--out", plain, "--dir", self.tmp, "--flavours", "ram",
                     "--n", "100"] + QUICK)
        self.assertEqual(res.returncode, 0, res.stderr)
        res = sweep(["compare", os.path.join(plain, "results.json"),
                     os.path.join(self.out, "results.json"), "--out",
                     os.path.join(self.tmp, "cmp")])
        self.assertEqual(res.returncode, 0, res.stderr)
        md = read(os.path.join(self.tmp, "cmp", "compare.md"))
        self.assertIn("data: A none, B keys sequence 100 B", md)
        self.assertIn("SQLite 3.0.0, durable WAL/FULL, keys zipfian:0.5, 4000 B, warm is only "
                      "in B.", md)


class Concurrent(Tmp):
    def test_every_worker_takes_the_shape(self):
        fake = os.path.join(FIXTURES, "fake-wrenmill-concurrent")
        res = self.run_sweep("--flavours", "ram,durable", "--n", "100", "--readers", "1,2",
                             "--seconds", "0.1", "--keys", "uniform,latest", "--value-bytes",
                             "500", "--cold", binary=fake)
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(self.out, "results.json"))
        self.assertEqual(len(doc["runs"]), 2 * 2 * 2)
        for r in doc["runs"]:
            argv = program(r)[1:]
            cold = ["--cold"] if r["flavour"] == "durable" else []
            self.assertEqual(argv[:5 + len(cold)], ["--keys", r["shape"]["keys"],
                                                    "--value-bytes", "500"] + cold +
                             ["--readers"])
            self.assertEqual(r["workload"]["keys"], r["shape"]["keys"])
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn("| SQLite 3.0.0, ram, keys latest, 500 B | 100 | 2 |", md)
        self.assertIn("| SQLite 3.0.0, durable WAL/FULL, keys uniform, 500 B, cold | 100 | 1 |",
                      md)


class Documents(Tmp):
    """A shaped run's document read strictly: a binary that did not do as
    asked fails the run, in one line."""

    def test_what_is_wrong_is_named(self):
        cases = [
            ("ignores-keys", ["--keys", "uniform"],
             "output's workload keys is \"sequence\", not \"uniform\""),
            ("other-theta", ["--keys", "zipfian:0.9"],
             "output's workload theta is 0.5, not 0.9"),
            ("other-size", ["--value-bytes", "100-200"],
             "output's workload value_bytes is 7, not [100, 200]"),
            ("other-size", ["--keys", "uniform"],
             "output's workload value_bytes is 7, not null"),
            ("warm", ["--cold", "--flavours", "durable"],
             "output's workload cold is false, not true"),
            ("no-workload", ["--keys", "latest"],
             "output has no workload object, so it does not say what data it ran on"),
            ("bad-counter", ["--keys", "uniform"],
             "the read phase's engine_stats cache_miss is -1, not a count"),
            ("bad-file-reads", ["--keys", "uniform"],
             "the read phase's engine_stats file_reads is -1, not a count"),
        ]
        for mode, extra, line in cases:
            with self.subTest(mode=mode, extra=extra):
                res = self.run_sweep("--flavours", "ram", "--n", "100", "--force", *extra,
                                     mode=mode)
                self.assertEqual(res.returncode, 1, res.stderr)
                self.assertIn("finished, but its output is wrong: " + line, res.stderr)
                self.assertNotIn("Traceback", res.stderr)

    def test_bytes_the_system_does_not_count(self):
        res = self.run_sweep("--flavours", "ram", "--n", "100", "--keys", "uniform",
                             mode="no-io")
        self.assertEqual(res.returncode, 0, res.stderr)
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn("| SQLite 3.0.0, ram, keys uniform | 100 | read | 100,000 | 100,000 | "
                      "100,000 | 90.0% | - | 1 | 4,096 | 1 |", md)

    def test_a_binary_without_the_file_reads(self):
        res = self.run_sweep("--flavours", "ram", "--n", "100", "--keys", "uniform",
                             mode="no-file-reads")
        self.assertEqual(res.returncode, 0, res.stderr)
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn("| SQLite 3.0.0, ram, keys uniform | 100 | read | 100,000 | 100,000 | "
                      "100,000 | 90.0% | 0 | - | - | 1 |", md)

    def test_counters_are_shown_only_when_present(self):
        res = self.run_sweep("--flavours", "ram", "--n", "100", "--keys", "uniform",
                             mode="no-counters")
        self.assertEqual(res.returncode, 0, res.stderr)
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn("| SQLite 3.0.0, ram, keys uniform | 100 | seed |", md)
        self.assertNotIn("cache hit", md)

    def test_without_the_options_nothing_is_read_or_shown(self):
        """The binary's document has a workload and counters whatever it is
        asked; a sweep without the shape options records and shows none of
        them, as before."""
        res = self.run_sweep("--flavours", "ram,durable", "--n", "100")
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(self.out, "results.json"))
        self.assertNotIn("shape", doc["context"])
        for r in doc["runs"]:
            self.assertNotIn("shape", r)
            self.assertNotIn("workload", r)
            self.assertEqual(program(r)[1], "--json")
            for cell in r["phases"].values():
                self.assertEqual(sorted(cell), ["n", "p50", "p99", "throughput"])
        self.assertEqual([len(v) for v in doc["context"]["variants"]], [3, 3])
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn("| variant | N | phase | ops/s centre | ops/s min | ops/s max | p50 us "
                      "centre |", md)
        self.assertIn("| SQLite 3.0.0, ram | 100 | seed |", md)


class Figures(unittest.TestCase):
    def test_hit_ratio_and_bytes_per_operation(self):
        def cell(hit, miss, read_bytes, n):
            return {"n": n, "engine_stats": {"cache_hit": hit, "cache_miss": miss},
                    "process": {"read_bytes": read_bytes}}
        from wrenmill_sweep import counters
        cases = [((9, 1, 0, 10), "90.0%", "0"), ((0, 0, 100, 3), "-", "33.3"),
                 ((3, 1, None, 4), "75.0%", "-"),
                 ((1999, 1, 8192, 2), "99.9%", "4,096"), ((5, 0, 0, 0), "100%", "-"),
                 ((1, 1, 20001, 2), "50.0%", "10,000.5")]
        for args, hit, per_op in cases:
            c = cell(*args)
            self.assertEqual((counters.hit_text(counters.hit_ratio(c)),
                              counters.bytes_text(counters.read_per_op(c))), (hit, per_op))
        self.assertIsNone(counters.hit_ratio({"n": 1}))

    def test_shapes_of_a_flavour(self):
        axes = shape.Axes(keys=["sequence", "uniform"], cold=[True, False], key_seed="9")
        self.assertEqual([s.options() for s in axes.shapes("durable")],
                         [["--keys", "sequence", "--cold"], ["--keys", "sequence"],
                          ["--keys", "uniform", "--key-seed", "9", "--cold"],
                          ["--keys", "uniform", "--key-seed", "9"]])
        self.assertEqual([s.text() for s in axes.shapes("ram")],
                         ["keys sequence", "keys uniform"])


class Summary(unittest.TestCase):
    def test_an_old_results_file_reads_as_before(self):
        from common import load
        doc = Results.from_json(load("results_a.json"))
        self.assertNotIn("cache hit", report.summary_markdown(doc))
        self.assertEqual({len(r.variant) for r in doc.runs}, {3})

    def test_cold_runs_on_a_memory_filesystem_said_warm(self):
        """The line only for cold runs with their stores on tmpfs or ramfs,
        with the bytes they read (a timed run's phases, a concurrent run's
        roles), or "nothing" where the system does not count them."""
        from wrenmill_sweep.markdown import cold_lines
        from wrenmill_sweep.results import Run

        def run(cold, read_bytes, concurrent=False):
            cell = {"n": 5, "process": {"read_bytes": read_bytes}}
            r = Run(flavour="durable", n=10, shape=shape.Shape(cold=cold))
            if concurrent:
                r.concurrent = {"roles": [dict(cell, role="reader"), dict(cell, role="client")]}
            else:
                r.phases = {"read": cell, "write": cell}
            return r
        cases = [("tmpfs", [run(True, 0), run(False, 0)], "1 cold run", "0 bytes"),
                 ("ramfs", [run(True, 0, True), run(True, 4096)], "2 cold runs", "8,192 bytes"),
                 ("tmpfs", [run(True, None)], "1 cold run", "nothing"),
                 ("ext4", [run(True, 0)], None, None), ("tmpfs", [run(False, 0)], None, None),
                 ("tmpfs", [run(None, 0)], None, None)]
        for fs, runs, count, said in cases:
            with self.subTest(fs=fs, count=count, said=said):
                doc = Results(context={"filesystem": fs, "dir": "/m/d"}, runs=runs)
                lines = cold_lines(doc, runs)
                if count is None:
                    self.assertEqual(lines, [])
                    continue
                self.assertEqual(lines, [
                    "**Cold runs on %s.** The stores of the %s were in /m/d, on %s, a memory "
                    "filesystem, where a store's pages are memory and never on a device: they "
                    "read %s from a device, and their figures are warm ones. Cold figures need "
                    "a --dir on a disk." % (fs, count, fs, said), ""])


if __name__ == "__main__":
    unittest.main()
