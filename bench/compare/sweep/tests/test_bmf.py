"""bmf.json, the sweep's figures in the Bencher Metric Format: the format's
documented shape, what each benchmark holds, and the file as one of the
sweep's own in OUTDIR."""

import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import BIN, SWEEP, load, needs_binary
from test_reports import two_variant_doc
from wrenmill_sweep import bmf
from wrenmill_sweep.results import Results

SLUG = re.compile(r"^[a-z0-9]+(-[a-z0-9]+)*$")


def shape_problems(doc):
    """What in `doc` breaks the format's JSON schema: an object of
    benchmark names (at most 1024 characters) to objects of measure slugs
    (at most 64) to objects of numbers, `value` required, `lower_value` and
    `upper_value` optional and nothing else; each bound on its side of the
    value."""
    out = []
    if not isinstance(doc, dict):
        return ["not an object"]
    for name, measures in doc.items():
        if not name or len(name) > bmf.MAX_NAME:
            out.append("name of %d characters" % len(name))
        if not isinstance(measures, dict) or not measures:
            out.append("%s: not an object of measures" % name)
            continue
        for slug, m in measures.items():
            if len(slug) > bmf.MAX_SLUG or not SLUG.match(slug):
                out.append("%s: slug %r" % (name, slug))
            if not isinstance(m, dict) or "value" not in m:
                out.append("%s %s: no value" % (name, slug))
                continue
            for key, v in m.items():
                if key not in ("value", "lower_value", "upper_value"):
                    out.append("%s %s: key %s" % (name, slug, key))
                elif isinstance(v, bool) or not isinstance(v, (int, float)) or \
                        not math.isfinite(v):
                    out.append("%s %s: %s is %r" % (name, slug, key, v))
            if not m.get("lower_value", m["value"]) <= m["value"] <= \
                    m.get("upper_value", m["value"]):
                out.append("%s %s: bounds out of order" % (name, slug))
    return out


class Shape(unittest.TestCase):
    def test_the_checker_catches_what_breaks_the_shape(self):
        good = {"a": {"throughput": {"value": 2, "lower_value": 1, "upper_value": 3}}}
        self.assertEqual(shape_problems(good), [])
        for bad in ([], {"a": 1}, {"a": {}}, {"a": {"throughput": {"lower_value": 1}}},
                    {"a": {"throughput": {"value": "2"}}}, {"a": {"throughput": {"value": True}}},
                    {"a": {"Through Put": {"value": 2}}}, {"a": {"x" * 65: {"value": 2}}},
                    {"a" * 1025: {"latency": {"value": 2}}},
                    {"a": {"latency": {"value": 2, "median": 2}}},
                    {"a": {"latency": {"value": 2, "lower_value": 3}}}):
            with self.subTest(bad=bad):
                self.assertNotEqual(shape_problems(bad), [])


class Figures(unittest.TestCase):
    def test_a_timed_sweep(self):
        doc = two_variant_doc(4)
        for r in doc["runs"]:
            r["percentiles_ns"] = {p: {"50": 5000, "90": 6000, "99": 9000 + 10 * r["repetition"],
                                       "99.9": 12000, "99.99": 20000, "max": 40000}
                                   for p in r["phases"]}
        got = bmf.bmf(Results.from_json(doc))
        self.assertEqual(shape_problems(got), [])
        self.assertEqual(len(got), 8)  # two settings, four workloads
        seed = got["durable WAL/NORMAL, N=100: seed"]
        # Throughputs 20..23 over the four repetitions, p99 in exact
        # nanoseconds: the centre of their logarithms; with 4 repetitions no
        # interval reaches 95%, so the bounds are the lowest and highest.
        t, lat = seed["throughput"], seed["latency"]
        self.assertAlmostEqual(t["value"], 21.470885296140573)
        self.assertEqual((t["lower_value"], t["upper_value"]), (20, 23))
        self.assertAlmostEqual(lat["value"], 9014.993067104286)
        self.assertEqual((lat["lower_value"], lat["upper_value"]), (9000, 9030))
        self.assertIn("durable WAL/FULL, N=100: write", got)

    def test_names_stay_one_series(self):
        """The same benchmark keeps its name across an engine upgrade and
        settings typed two ways; the engine leads only with two binaries;
        two items with the same settings in force keep their typed text."""
        def names(change):
            doc = two_variant_doc(2)
            change(doc)
            return sorted(n for n in bmf.bmf(Results.from_json(doc)) if n.endswith("seed"))

        def upgrade(doc):
            doc["context"]["engines"]["/b/wrenmill"].update(sqlite="3.52.0", name="SQLite 3.52.0")

        def typed(doc):
            text = "_journal_mode=WAL&_synchronous=NORMAL"
            doc["context"]["variants"][1][2] = text
            for r in doc["runs"]:
                if r["settings"] == "WAL/NORMAL":
                    r.update(settings=text, in_force={"journal_mode": "WAL",
                                                      "synchronous": "NORMAL"})

        def two_binaries(doc):
            e = dict(doc["context"]["engines"]["/b/wrenmill"], name="SQLite 3.51.2 +X")
            doc["context"]["engines"]["/c/wrenmill"] = e
            for r in doc["runs"]:
                if r["settings"] == "WAL/NORMAL":
                    r.update(binary="/c/wrenmill", settings="WAL/FULL")

        def alike(doc):
            text = "_journal_mode=WAL"
            for r in doc["runs"]:
                if r["settings"] == "WAL/NORMAL":
                    r.update(settings=text, in_force={"journal_mode": "WAL", "synchronous": "FULL"})
                else:
                    r["in_force"] = {"journal_mode": "WAL", "synchronous": "FULL"}
        plain = ["durable WAL/FULL, N=100: seed", "durable WAL/NORMAL, N=100: seed"]
        cases = [(lambda doc: None, plain), (upgrade, plain), (typed, plain),
                 (two_binaries, ["SQLite 3.51.2 +X, durable WAL/FULL, N=100: seed",
                                 "SQLite 3.51.2, durable WAL/FULL, N=100: seed"]),
                 (alike, ["SQLite 3.51.2, durable WAL/FULL, N=100: seed",
                          "SQLite 3.51.2, durable _journal_mode=WAL (in force: WAL/FULL), N=100: "
                          "seed"])]
        for change, want in cases:
            with self.subTest(change.__name__):
                self.assertEqual(names(change), want)

    def test_bounds_are_the_centres_interval(self):
        # Eleven repetitions 100..110: the signed-rank interval between the
        # 11th and 56th of the 66 Walsh averages, inside the range.
        m = bmf.metric([float(x) for x in range(100, 111)])
        self.assertAlmostEqual(m["value"], 104.96904170461913)
        self.assertAlmostEqual(m["lower_value"], 102.4890238025517)
        self.assertAlmostEqual(m["upper_value"], 107.48953437428216)
        # A value of 0 has no logarithm: the median and the range.
        self.assertEqual(bmf.metric([0, 1, 2]), {"value": 1, "lower_value": 0, "upper_value": 2})

    def test_whole_microseconds_without_nanoseconds(self):
        got = bmf.bmf(Results.from_json(load("results_a.json")))
        self.assertEqual(shape_problems(got), [])
        self.assertEqual(got["ram, N=1000: seed"]["latency"]["value"], 20000)

    def test_a_counted_sweep_gives_instructions_alone(self):
        doc = Results.from_json(load("counted_a.json"))
        got = bmf.bmf(doc)
        self.assertEqual(shape_problems(got), [])
        self.assertTrue(got)
        for measures in got.values():
            self.assertEqual(list(measures), ["instructions"])
        r = doc.finished()[0]
        name = bmf.benchmark_name(doc, r.variant, r.n, "seed")
        self.assertEqual(got[name]["instructions"]["value"], r.phases["seed"]["instructions_per_op"])


@needs_binary
class Written(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.out = os.path.join(self.tmp, "out")

    def sweep(self, *more):
        return subprocess.run([sys.executable, SWEEP, "--binary", BIN, "--flavours", "ram",
                               "--n", "50", "--repeat", "2", "--cpu", "none", "--warmup", "0",
                               "--out", self.out] + list(more), capture_output=True, text=True)

    def test_beside_results_and_one_of_the_sweeps_files(self):
        res = self.sweep()
        self.assertEqual(res.returncode, 0, res.stderr)
        with open(os.path.join(self.out, "bmf.json")) as f:
            got = json.load(f)
        self.assertEqual(shape_problems(got), [])
        with open(os.path.join(self.out, "results.json")) as f:
            results = json.load(f)
        self.assertIn("bmf.json", results["files"])
        runs = results["runs"]
        name = "ram, N=50: read"
        self.assertEqual(got[name]["throughput"]["lower_value"],
                         min(r["phases"]["read"]["throughput"] for r in runs))
        # --force removes it with the rest before writing it again.
        os.utime(os.path.join(self.out, "bmf.json"), (0, 0))
        res = self.sweep("--force")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertNotEqual(os.stat(os.path.join(self.out, "bmf.json")).st_mtime, 0)

    def test_a_bmf_json_no_sweep_wrote_is_not_written_over(self):
        os.makedirs(self.out)
        with open(os.path.join(self.out, "bmf.json"), "w") as f:
            f.write("mine\n")
        res = self.sweep()
        self.assertNotEqual(res.returncode, 0)
        self.assertIn("bmf.json", res.stderr)
        with open(os.path.join(self.out, "bmf.json")) as f:
            self.assertEqual(f.read(), "mine\n")


if __name__ == "__main__":
    unittest.main()
