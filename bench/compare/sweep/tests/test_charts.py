"""What the charts draw, on literal inputs: ticks that label every panel
at least three times, a ratio axis around 1, and the ratio charts drawn
from real figures."""

import copy
import dataclasses
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

from common import BIN, SWEEP, assert_png, assert_svg, load, needs_binary, needs_gnuplot, read
from wrenmill_sweep import bmf, plot
from wrenmill_sweep.kinds.concurrent import charts as concurrent_charts
from wrenmill_sweep.kinds.concurrent import figures as concurrency
from wrenmill_sweep.kinds.timed import charts, figures, report
from wrenmill_sweep.intervals import Interval
from wrenmill_sweep.outdir import OutDir
from wrenmill_sweep.results import Results
from test_concurrent import run_of
from test_reports import two_variant_doc


def drawn(test, chart, *args):
    """[(script, {data file: rows})] of each gnuplot run `chart` makes,
    read before the data files are removed."""
    got = []

    def capture(script, workdir):
        got.append((script, {f: [line.split() for line in read(os.path.join(workdir, f))
                                 .splitlines()]
                             for f in os.listdir(workdir) if f.endswith(".dat")}))
        target = next(line for line in script.splitlines() if line.startswith("set output"))
        open(os.path.join(workdir, target.split("'")[1]), "w").close()
    tmp = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, tmp)
    with mock.patch.object(plot, "gnuplot", capture), OutDir(tmp) as out:
        out.claim(lock=False)
        chart(*args, out)
    return got


def spread_doc(reps=8):
    """results_a.json's one N (ram and durable) with `reps` repetitions whose
    seed throughputs and p99s differ from one repetition to the next."""
    doc = Results.from_json(load("results_a.json"))
    runs = []
    for flavour in ("ram", "durable"):
        first = next(r for r in doc.runs if r.flavour == flavour)
        for k in range(reps):
            r = copy.deepcopy(first)
            r.repetition = k
            r.phases["seed"]["throughput"] = first.phases["seed"]["throughput"] * (1 + 0.03 * k)
            r.phases["seed"]["p99"] = 20 + 3 * k
            runs.append(r)
    doc.runs = runs
    return doc


def exact_doc():
    """results_b.json (ram at N 1000 and 5000, durable at 1000) with the
    binary's nanoseconds, p50 611 ns and p99 771 ns plus the repetition, as
    a whole microsecond would draw at 0; the smaller ram N's query a
    workload of no operations, with no percentiles, as wrenmill gives the
    query of N below 10."""
    doc = load("results_b.json")
    for r in doc["runs"]:
        r["percentiles_ns"] = {p: {"50": 611 + r["repetition"], "90": 700,
                                   "99": 771 + r["repetition"], "99.9": 900, "99.99": 950,
                                   "max": 1000} for p in r["phases"]}
        for cell in r["phases"].values():
            cell["p50"], cell["p99"] = 0, 0
        if (r["flavour"], r["n"]) == ("ram", 1000):
            r["phases"]["query"] = {"n": 0, "throughput": 0, "p50": 0, "p99": 0}
            r["percentiles_ns"]["query"] = None
    return Results.from_json(doc)


class ExactFigures(unittest.TestCase):
    """Charts and bmf.json from the binary's exact nanoseconds, without a
    workload of no operations."""

    def test_latency_from_the_nanoseconds(self):
        doc = exact_doc()
        (tput, tdata), _, (lat, ldata), _ = drawn(self, charts.throughput_and_latency, doc)
        for f, rows in ldata.items():
            for row in rows:
                # p50 and p99 centres in microseconds from 611.. and 771.. ns.
                self.assertTrue(0.611 <= float(row[4]) <= 0.616, (f, row))
                self.assertTrue(0.771 <= float(row[7]) <= 0.776, (f, row))
        # ram's query has no point at N=1000, where it had no operations.
        self.assertEqual([row[0] for row in ldata["series-query-0.dat"]], ["5000"])
        self.assertEqual([row[0] for row in ldata["series-read-0.dat"]], ["1000", "5000"])
        got = bmf.bmf(doc)
        self.assertNotIn("ram, N=1000: query", " ".join(got))
        lat99 = got[next(k for k in got if k.endswith("ram, N=1000: seed"))]["latency"]
        self.assertTrue(771 <= lat99["value"] <= 775, lat99)
        self.assertEqual((lat99["lower_value"], lat99["upper_value"]), (771, 775))

    def test_no_bar_or_zero_for_a_workload_of_no_operations(self):
        doc = exact_doc()
        doc.runs = [r for r in doc.runs if r.n == 1000]  # ram and durable at one N
        got = drawn(self, charts.variants_chart, doc)
        files = got[0][1]
        self.assertEqual(sorted(f for f in files if f.startswith("variants-")),
                         ["variants-query.dat", "variants-read.dat", "variants-seed.dat",
                          "variants-write.dat"])
        self.assertEqual([row[0] for row in files["variants-query.dat"]], ["1"])  # durable only
        one = drawn(self, charts.throughput_and_latency, doc)
        self.assertNotIn("series-query-0.dat", one[0][1])
        self.assertIn("series-query-1.dat", one[0][1])


class OneCentre(unittest.TestCase):
    """One centre everywhere: summary.md, the charts and bmf.json give the
    same figure for a variant, N and workload."""

    def test_summary_charts_and_bmf_agree(self):
        doc = spread_doc(6)
        for r in doc.runs:  # skewed: the median and the Hodges-Lehmann estimate differ
            r.phases["seed"]["throughput"] = (100, 110, 120, 130, 300, 900)[r.repetition] * (
                1 if r.flavour == "ram" else 2)
        figures_ = bmf.bmf(doc)
        md = report.summary_markdown(doc)
        bars = drawn(self, charts.variants_chart, doc)[0][1]["variants-seed.dat"]
        one = drawn(self, charts.throughput_and_latency, doc)[0][1]
        for i, flavour in enumerate(("ram", "durable")):
            name = next(k for k in figures_ if k.startswith(flavour) and k.endswith(": seed"))
            value = figures_[name]["throughput"]["value"]
            self.assertNotAlmostEqual(value, 125 * (1 if flavour == "ram" else 2), places=0)
            self.assertAlmostEqual(float(bars[i][1]), value, places=6)
            self.assertAlmostEqual(float(one["series-seed-%d.dat" % i][0][1]), value, places=6)
            self.assertIn("| seed | {:,} |".format(int(round(value))), md)

    def test_one_n_throughput_from_0_in_every_panel(self):
        got = drawn(self, charts.throughput_and_latency, spread_doc())
        ranges = [line for line in got[0][0].splitlines() if line.startswith("set yrange")]
        self.assertEqual(len(ranges), 4)
        for line in ranges:
            self.assertTrue(line.startswith("set yrange [0:"), line)


class Legends(unittest.TestCase):
    """Every series named in its legend: one column when two of the
    longest entries do not fit side by side (gnuplot leaves out what does
    not fit, and cuts an entry at the edge)."""

    def test_long_names_in_one_column(self):
        cases = [  # (settings text, legend rows of the three series)
            ("WAL/NORMAL", 2),
            ("_journal_mode=WAL&_synchronous=NORMAL&_locking_mode=EXCLUSIVE", 3),
        ]
        for settings, rows in cases:
            with self.subTest(settings=settings):
                doc = spread_doc(3)
                extra = [copy.deepcopy(r) for r in doc.runs if r.flavour == "durable"]
                for r in extra:
                    r.settings = settings
                doc.runs += extra
                doc.context["variants"] = [[None, "ram", None], [None, "durable", "WAL/FULL"],
                                           [None, "durable", settings]]
                script = drawn(self, charts.throughput_and_latency, doc)[0][0]
                self.assertEqual(script.count(" title 'SQLite"), 4 * 3)
                self.assertIn("maxrows %d " % rows, script)


@needs_binary
@needs_gnuplot
class SmallSweeps(unittest.TestCase):
    """Sweeps of the real binary whose charts have empty or single-valued
    series: N below 10 (a query of no operations), three value sizes."""

    def sweep(self, *more):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        out = os.path.join(tmp, "out")
        res = subprocess.run([sys.executable, SWEEP, "--binary", BIN, "--n", "5", "--repeat",
                              "2", "--cpu", "none", "--warmup", "0", "--dir", tmp, "--out", out]
                             + list(more), capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        return out

    def test_n_below_10(self):
        cases = [  # (options, charts drawn)
            (["--flavours", "ram,durable"], ("throughput", "latency", "variants")),
            (["--flavours", "ram", "--value-bytes", "100,1000,2000"],
             ("throughput", "latency", "variants", "value-size")),
        ]
        for more, charts_ in cases:
            with self.subTest(more=more):
                out = self.sweep(*more)
                for chart in charts_:
                    assert_png(self, os.path.join(out, chart + ".png"))
                results = json.loads(read(os.path.join(out, "results.json")))
                got = json.loads(read(os.path.join(out, "bmf.json")))
                self.assertFalse([k for k in got if k.endswith(": query")])  # no operations
                for r in results["runs"]:
                    # Exact nanoseconds kept beside a workload of none.
                    self.assertIsNone(r["percentiles_ns"]["query"])
                    self.assertIsInstance(r["percentiles_ns"]["read"]["99"], int)
                self.assertTrue(any(m["latency"]["lower_value"] % 1000 for m in got.values()))


class Ticks(unittest.TestCase):
    def test_at_least_three_inside_the_range(self):
        cases = [
            # (lo, hi, log) -> ticks
            ((13333, 30000, True), [15000, 20000, 25000, 30000]),      # one N
            ((8000, 125000, True), [10000, 20000, 50000, 100000]),     # two Ns a decade apart
            ((1.5, 2000, True), [2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000]),
            ((0.5, 2e6, True), [1, 10, 100, 1000, 10000, 100000, 1000000]),
            ((0.96, 1.04, False), [0.96, 0.98, 1.0, 1.02, 1.04]),
            ((280000, 350000, True), [280000, 300000, 320000, 340000]),
        ]
        for (lo, hi, log), want in cases:
            got = plot.nice_ticks(lo, hi, log)
            self.assertEqual(got, want, (lo, hi))
            self.assertGreaterEqual(len(got), 3)
            self.assertTrue(all(lo <= t <= hi for t in got))

    def test_labels(self):
        self.assertEqual([plot._label_value(v) for v in (250000, 1200000, 0.5, 1.0, 20000)],
                         ["250k", "1.2M", "0.5", "1", "20k"])
        self.assertEqual(plot.tics("y", 0.96, 1.04, log=False),
                         "set ytics ('0.96' 0.96, '0.98' 0.98, '1' 1.0, '1.02' 1.02, '1.04' 1.04)")

    def test_ratio_axis_holds_1_and_every_interval(self):
        ivs = [Interval(1.07, 1.04, 1.10, 0.95, True, 8), Interval(1.2, 1.15, 1.3, 0.95, True, 8)]
        lo, hi = plot.ratio_range(ivs)
        self.assertLess(lo, 1.0)
        self.assertGreater(hi, 1.3)  # with room above for the printed values


@needs_gnuplot
class RatioCharts(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.out)

    def test_compare_and_variants_drawn(self):
        a, b = (Results.from_json(load(n)) for n in ("results_a.json", "results_b.json"))
        rows, _ = figures.compare(a, b)
        with OutDir(self.out) as out:
            out.claim(lock=False)
            charts.compare_chart(rows, out, ("a.json (SQLite 3.40.1)", "b.json (SQLite 3.45.0)"))
        svg = open(os.path.join(self.out, "compare.svg"), encoding="utf-8").read()
        # The picture names A and B and prints each ratio with its interval.
        self.assertIn("A: a.json (SQLite 3.40.1)", svg)
        self.assertIn("B: b.json (SQLite 3.45.0)", svg)
        self.assertIn("1.20 [1.17\u20131.23]", svg)
        assert_svg(self, os.path.join(self.out, "compare.svg"))
        assert_png(self, os.path.join(self.out, "compare.png"))
        self.assertEqual(sorted(os.listdir(self.out)), ["compare.png", "compare.svg"])
        self.assertIn("ram/1k/seed", svg)
        self.assertNotIn("[1]", svg)  # each flavour, N and phase once: nothing to number

    def test_a_one_line_title_and_the_detail_below(self):
        a, b = (Results.from_json(load(n)) for n in ("results_a.json", "results_b.json"))
        rows, _ = figures.compare(a, b)
        with OutDir(self.out) as out:
            out.claim(lock=False)
            charts.compare_chart(rows, out, ("a.json", "b.json"))
        svg = read(os.path.join(self.out, "compare.svg"))
        self.assertIn(">Throughput of B over A, whiskers its 95% interval</text>", svg)
        self.assertIn(">A: a.json</text>", svg)  # a line of its own, below
        self.assertIn(">B: b.json</text>", svg)
        # The colours say what the interval says, as compare.md does.
        self.assertIn("interval excludes 1: stands out", svg)
        self.assertNotIn("p &lt; 0.05", svg)

    def test_bars_of_two_flavours_on_a_linear_axis(self):
        """ram and durable, a tenth apart in the fixture: each workload's
        panel starts at 0 (no log axis) and prints each median."""
        doc = Results.from_json(load("results_a.json"))
        with OutDir(self.out) as out:
            out.claim(lock=False)
            charts.variants_chart(doc, out)
        svg = read(os.path.join(self.out, "variants.svg"))
        self.assertEqual(svg.count(">0</text>"), 4)  # a 0 tick in each workload's panel
        for median in ("100", "10", "400", "40"):
            self.assertIn(">%s</text>" % median, svg)
        for phase in ("seed", "read", "query", "write"):
            self.assertIn(">%s</text>" % phase, svg)
        assert_png(self, os.path.join(self.out, "variants.png"))

    def test_tails_ratio_chart(self):
        """The second setting's p99 twice the first's, its p99.9 the same:
        a panel of its p99 and p99.9 over the first, each printed with its
        interval; nothing drawn without two variants of a flavour."""
        doc = two_variant_doc(8)
        for r in doc["runs"]:
            slow = 2 if r["settings"] == "WAL/NORMAL" else 1
            r["percentiles_ns"] = {p: {"50": 500, "90": 700, "99": (1000 + r["repetition"]) * slow,
                                       "99.9": 5000 + 10 * r["repetition"], "99.99": 6000,
                                       "max": 7000} for p in r["phases"]}
        doc = Results.from_json(doc)
        with OutDir(self.out) as out:
            out.claim(lock=False)
            charts.sweep_charts(doc, out)
        svg = read(os.path.join(self.out, "tails.svg"))
        assert_svg(self, os.path.join(self.out, "tails.svg"))
        assert_png(self, os.path.join(self.out, "tails.png"))
        self.assertIn("durable, N=100: over SQLite 3.51.2, durable WAL/FULL", svg)
        for phase in ("seed", "read", "query", "write"):
            self.assertIn(">%s p99</text>" % phase, svg)
            self.assertIn(">%s p99.9</text>" % phase, svg)
        self.assertIn(">2.00 [2.00\u20132.00]</text>", svg)
        self.assertIn(">1.00 [1.00\u20131.00]</text>", svg)
        self.assertIn("whiskers its 95% interval", svg)
        # A sweep of one variant per flavour draws none, nor lists one.
        single = Results.from_json(load("results_a.json"))
        other = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, other)
        with OutDir(other) as out:
            out.claim(lock=False)
            charts.tails_chart(single, out)
        self.assertEqual(os.listdir(other), [])

    def test_titles_name_the_real_level(self):
        """An interval of too few blocks or repetitions is not called 95%."""
        doc = Results.from_json(two_variant_doc(4))
        with OutDir(self.out) as out:
            out.claim(lock=False)
            charts.variant_ratio_chart(doc, out, figures.ratio_intervals(doc))
        svg = read(os.path.join(self.out, "variants.svg"))
        self.assertIn("whiskers its 87.5% interval", svg)
        self.assertNotIn("95% interval", svg.replace("a 95% interval", ""))
        a, b = (Results.from_json(load(n)) for n in ("results_a.json", "results_b.json"))
        for d in (a, b):
            d.runs = [r for r in d.runs if r.repetition is None or r.repetition < 3]
        rows, _ = figures.compare(a, b)
        with OutDir(self.out) as out:
            out.claim(lock=False)
            charts.compare_chart(rows, out, ("a.json", "b.json"))
        svg = read(os.path.join(self.out, "compare.svg"))
        self.assertIn("whiskers its 90% interval", svg)

    def test_pairs_sharing_a_flavour_are_numbered(self):
        a, b = (Results.from_json(load(n)) for n in ("results_a.json", "results_b.json"))
        rows, _ = figures.compare(a, b)
        twice = rows + [dataclasses.replace(r, b=r.b + " other") for r in rows]
        with OutDir(self.out) as out:
            out.claim(lock=False)
            charts.compare_chart(twice, out, ("a.json", "b.json"))
        svg = open(os.path.join(self.out, "compare.svg"), encoding="utf-8").read()
        self.assertIn("ram/1k/seed [1]", svg)
        self.assertIn("ram/1k/seed [3]", svg)
        self.assertIn("[3] A SQLite 3.40.1, ram, B SQLite 3.45.0, ram other", svg)


class SingleN(unittest.TestCase):
    """With one N, each series is a dot with the interval of its centre,
    apart from the others along x, on an axis that holds the interval."""

    def test_a_dot_per_series_with_the_interval_of_its_centre(self):
        doc = spread_doc()
        got = drawn(self, charts.throughput_and_latency, doc)
        (tput, tdata), _, (lat, ldata), _ = got  # svg and png of each chart
        self.assertNotIn("yerrorlines", tput + lat)
        self.assertIn("bars its 95% interval", tput)
        figures_ = bmf.bmf(doc)
        for i, flavour in enumerate(("ram", "durable")):
            rows = tdata["series-seed-%d.dat" % i]
            self.assertEqual(len(rows), 1)  # one point per series
            x, centre, low, high = (float(v) for v in rows[0][:4])
            self.assertEqual(x, i)  # a place of its own
            name = next(k for k in figures_ if flavour in k and k.endswith(": seed"))
            want = figures_[name]
            self.assertAlmostEqual(centre, want["throughput"]["value"], places=6)
            self.assertAlmostEqual(low, want["throughput"]["lower_value"], places=6)
            self.assertAlmostEqual(high, want["throughput"]["upper_value"], places=6)
            seeds = [r.phases["seed"]["throughput"] for r in doc.runs if r.flavour == flavour]
            self.assertGreater(low, min(seeds))  # the centre's interval, not min to max
            self.assertLess(high, max(seeds))
            # p50 and p99 beside each other, the p99 from its own interval.
            p50x, p99x = float(rows[0][4]), float(rows[0][8])
            self.assertLess(p50x, i)
            self.assertGreater(p99x, i)
            p99s = [r.phases["seed"]["p99"] for r in doc.runs if r.flavour == flavour]
            lo99, hi99 = float(rows[0][10]), float(rows[0][11])
            self.assertGreater(lo99, min(p99s))
            self.assertLess(hi99, max(p99s))
            self.assertEqual(ldata, tdata)
        # The seed panel's y axis (the first) holds every interval's ends.
        y = next(line for line in tput.splitlines() if line.startswith("set yrange"))
        lo, hi = (float(v) for v in y[len("set yrange ["):-1].split(":"))
        for rows in (tdata["series-seed-%d.dat" % i] for i in range(2)):
            self.assertLessEqual(lo, float(rows[0][2]))
            self.assertGreaterEqual(hi, float(rows[0][3]))

    def test_few_repetitions_name_their_level(self):
        got = drawn(self, charts.throughput_and_latency, spread_doc(3))
        self.assertIn("bars its 75% interval", got[0][0])

    def test_two_n_keep_their_lines(self):
        doc = Results.from_json(load("results_b.json"))
        (tput, tdata), _, _, _ = drawn(self, charts.throughput_and_latency, doc)
        self.assertIn("with yerrorlines", tput)
        self.assertIn("bars from minimum to maximum", tput)
        self.assertIn(["1000"], [row[:1] for row in tdata["series-seed-0.dat"]])

    @needs_gnuplot
    def test_drawn(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        with OutDir(tmp) as out:
            out.claim(lock=False)
            charts.throughput_and_latency(spread_doc(), out)
        for name in ("throughput", "latency"):
            assert_svg(self, os.path.join(tmp, name + ".svg"))
            assert_png(self, os.path.join(tmp, name + ".png"))
        self.assertIn(">N=1k</text>", read(os.path.join(tmp, "throughput.svg")))


class ScalingLinesApart(unittest.TestCase):
    def test_coinciding_lines_stay_apart(self):
        """Threads and processes with the very same figures: each line its
        own small shift along R and its own dash."""
        settings = [(r, 1, 10, p) for p in (False, True) for r in (1, 4)]
        runs = [run_of(s, rep, 100 * s[0] + rep, 50) for s in settings for rep in range(2)]
        doc = Results(context={"variants": [["/b", "durable", "WAL/FULL"]],
                               "concurrent": {"settings": [list(s) for s in settings]}},
                      runs=runs)
        got = drawn(self, lambda d, out: concurrent_charts.scaling_chart(
            d, out, concurrency.summarize(d)), doc)
        script, data = got[0]
        lines = [data["scaling-%d.dat" % i] for i in range(2)]
        self.assertEqual([row[1:] for row in lines[0]], [row[1:] for row in lines[1]])
        xs = [[float(row[0]) for row in line] for line in lines]
        for a, b, r in zip(xs[0], xs[1], (1, 4)):
            self.assertNotEqual(a, b)
            self.assertLess(abs(a - r), 0.2)
            self.assertLess(abs(b - r), 0.2)
        dashes = [clause.split(" dt ")[1].split()[0] for clause in script.split("\n")
                  if "using 1:2:3:4 with yerrorlines" in clause]
        self.assertEqual(len(dashes), 2)
        self.assertNotEqual(dashes[0], dashes[1])
        self.assertIn("set xtics ('1' 1, '4' 4)", script)  # ticks at the R run

    def test_one_r_a_place_per_series(self):
        """One R: each line a place of its own, as the one-N charts draw
        it, and no ideal, which would be the point itself."""
        settings = [(2, 1, k, False) for k in (1, 10)]
        runs = [run_of(s, rep, 100 * s[2] + rep, 50) for s in settings for rep in range(2)]
        doc = Results(context={"variants": [["/b", "durable", "WAL/FULL"]],
                               "concurrent": {"settings": [list(s) for s in settings]}},
                      runs=runs)
        script, data = drawn(self, lambda d, out: concurrent_charts.scaling_chart(
            d, out, concurrency.summarize(d)), doc)[0]
        self.assertEqual([[float(row[0]) for row in data["scaling-%d.dat" % i]] for i in (0, 1)],
                         [[0], [1]])
        self.assertNotIn("ideal", script)
        self.assertIn("unset xtics", script)
        self.assertIn("set xlabel 'readers R=2'", script)
