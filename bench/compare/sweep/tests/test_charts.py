"""What the charts draw, on literal inputs: ticks that label every panel
at least three times, a ratio axis around 1, and the ratio charts drawn
from real figures."""

import dataclasses
import os
import shutil
import tempfile
import unittest

from common import assert_png, assert_svg, load, needs_gnuplot, read
from wrenmill_sweep import plot
from wrenmill_sweep.kinds.timed import charts, figures
from wrenmill_sweep.intervals import Interval
from wrenmill_sweep.outdir import OutDir
from wrenmill_sweep.results import Results
from test_reports import two_variant_doc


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
