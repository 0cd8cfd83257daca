"""Timed runs: the four workloads, timed by the clock, each run read from
its document; the ratios between variants with their intervals, which
--precision narrows; two timed sweeps compared by a rank test."""

import json

from ... import counters, document
from ...errors import SweepError
from ...intervals import fewest_pairs
from ...results import number
from ...shape import several
from ...stats import METRICS, fewest_repetitions
from ...variants import repetitions
from ..base import Comparison, Kind, Own, store_warnings
from . import charts, figures, report, value_chart

# The options of the user's own workload: a single run's, not yet a concurrent one's.
SCRIPT_OPTIONS = (
    Own("script", "--script", why="scripts run in sweeps of single runs (timed or counted); "
        "concurrent runs of scripts are not built yet"),
    Own("init", "--init", lambda v: v is not None),
    Own("db", "--db", lambda v: v is not None))

LARGEST = 2 ** 63  # figures compare reckons with stay below this, as wrenmill's int64 does


def compared(binaries, flavours, settings):
    """Whether any flavour has two variants, so that there is a ratio."""
    return len(binaries) > 1 or ("durable" in flavours and len(settings) > 1)


class Timed(Kind):
    name = "timed"
    writes_bmf = True        # the workloads' figures, per variant and N
    OWN = (Own("samples", "--samples"), Own("precision", "--precision", lambda v: v is not None),
           Own("rerun_disturbed", "--rerun-disturbed")) + SCRIPT_OPTIONS

    def __init__(self, precision=None, scripted=False):
        self.precision = precision   # --precision: what a ratio's interval is judged against
        self.scripted = scripted     # --script: the workloads are the user's scripts
        self.comparison = TimedComparison()

    @classmethod
    def given(cls, args):
        return True  # a sweep that asks for no other kind

    @classmethod
    def from_args(cls, p, args, noise=False):
        if args.precision is not None and not noise and not (
                compared(args.binary, args.flavours, args.settings) or several(args)):
            p.error("--precision needs two variants of a flavour to compare: two --binary, or "
                    "two --settings items for durable runs")
        return cls(args.precision, scripted=bool(getattr(args, "script", None)))

    @classmethod
    def wrote(cls, context):
        return True

    def outputs(self, config):
        sizes = config.shapes.value_bytes if config.shapes is not None else None
        flavours = [v[1] for v in config.variants()]
        # The tails' ratios need two variants of a flavour.
        return ["throughput", "latency", "variants"] + (
            ["tails"] if any(flavours.count(f) > 1 for f in set(flavours)) else []) + (
            ["distribution", "timeline"] if config.samples else []) + (
            [value_chart.NAME] if len(sizes or []) >= value_chart.LEAST_SIZES else [])

    def store_warnings(self, config, filesystem):
        return store_warnings(config, filesystem)

    def repeat_warnings(self, config):
        if config.precision is None and config.repeat < fewest_repetitions():
            return ["warning: --repeat %d: with fewer than %d repetitions a side the rank test "
                    "can never say a change stands out" % (config.repeat, fewest_repetitions())]
        return []

    def plan_warnings(self, config):
        flavours = [v[1] for v in config.variants()]
        if config.precision is None and config.repeat < fewest_pairs() and any(
                flavours.count(f) > 1 for f in set(flavours)):
            return ["warning: --repeat %d: a 95%% interval of a ratio needs %d blocks; with fewer, "
                    "the variants' ratios say \"cannot tell\"" % (config.repeat, fewest_pairs())]
        return []

    def good_record(self, r):
        phases = r.get("phases")
        if not isinstance(phases, dict) or not phases:
            return False
        for phase in phases:
            cell = phases.get(phase)
            if not isinstance(cell, dict) or not all(number(cell.get(m)) for m in ("n",) + METRICS):
                return False
        if not _good_counts(r):
            return False
        pct = r.get("percentiles_ns")
        # A phase of no operations has no percentiles (null).
        return pct is None or (isinstance(pct, dict) and all(
            (pct.get(p) is None and p in pct and phases[p]["n"] == 0) or (
                isinstance(pct.get(p), dict) and all(number(x) for x in pct[p].values()) and
                all(name in pct[p] for name in ("99.9", "max"))) for p in phases))

    def cpu_bound(self, flavour):
        return flavour == "ram"

    def read(self, run, text, setting, work, expected):
        """The workloads its --check names, with their counters when the
        data's shape is asked for, and their latency percentiles in exact
        nanoseconds (kept samples, when asked for, give them again)."""
        doc = document.read(text)
        run.phases, run.query_rows = document.workloads(doc, expected, drawn=self.scripted)
        if run.shape is not None:
            counters.read(run, doc, expected)
        run.percentiles_ns = document.percentiles(doc, run.phases)
        if self.scripted:
            run.init = document.init_figures(doc, expected)
            run.statements = document.statements(doc)

    def intervals(self, doc):
        return {(x.flavour, x.n, x.variant, x.phase): x.interval
                for x in figures.ratio_intervals(doc)}

    def refresh(self, doc):
        doc.ratios = figures.ratio_records(doc, self.precision)
        doc.tails = figures.tail_records(doc)

    def summary(self, doc):
        return report.summary_markdown(doc)

    def charts(self, doc, out):
        charts.sweep_charts(doc, out)

    def noise(self, doc):
        """The noise command's record of how finely each flavour, N and
        phase was resolved."""
        return [{"flavour": x.flavour, "n": x.n, "phase": x.phase,
                 "half_width": None if x.half_width is None else round(x.half_width, 6),
                 "blocks": x.blocks, "seconds": x.seconds}
                for x in figures.resolutions(doc)]

    def noise_lines(self, doc):
        return report.noise_lines(doc)


class TimedComparison(Comparison):
    """Two timed sweeps compared by a rank test, with a chart."""

    draws_chart = True

    def check_figures(self, doc, path):
        """Refuses the figures compare cannot reckon with: a throughput not
        above 0 (but 0 for a workload of no operations), and any figure so
        large that arithmetic on it overflows."""
        def bad(v):
            return isinstance(v, bool) or not isinstance(v, (int, float)) or not 0 <= v < LARGEST
        for i, r in enumerate(doc.runs):
            if r.failed or r.phases is None or r.replaced:
                continue
            for phase in r.phases:
                cell = r.phases[phase]
                t = cell["throughput"]
                if bad(t) or (t == 0 and cell["n"] != 0):
                    raise SweepError("%s: run %d's %s throughput is %s: compare needs operations "
                                     "per second above 0 and below 2^63"
                                     % (path, i, phase, json.dumps(t)))
                for m in ("p50", "p99"):
                    if bad(cell[m]):
                        raise SweepError("%s: run %d's %s %s is %s: compare needs microseconds "
                                         "from 0 and below 2^63"
                                         % (path, i, phase, m, json.dumps(cell[m])))

    def rows(self, a, b):
        rows, unpaired = figures.compare(a, b)
        return figures.with_tails(a, b, rows), unpaired

    def notes(self, a, b):
        note = report.power_note(repetitions(a), repetitions(b))
        return ["note: " + note] if note else []

    def markdown(self, a, b, rows, differences, unpaired):
        return report.compare_markdown(a, b, rows, differences, unpaired)

    def chart(self, rows, out, names):
        charts.compare_chart(rows, out, names)


def _per_op(v):
    return v is None or number(v)


def _good_counts(r):
    """A counted run's counts are numbers (instructions per operation is
    null for a workload of no operations); a timed run has none."""
    if "instructions" not in r:
        return True
    c = r["instructions"]
    if not (isinstance(c, dict) and number(c.get("total")) and number(c.get("outside"))):
        return False
    return all(number(r["phases"][p].get("instructions")) and
               _per_op(r["phases"][p].get("instructions_per_op", False)) for p in r["phases"])
