"""The figures of timed sweeps: spreads over the repetitions, each
variant's throughput ratio over the first of its flavour with its
interval, durable against ram, two sweeps compared, the resolution a
noise sweep reached, and the samples each chart draws."""

import dataclasses
from typing import Optional

from ... import intervals
from ...precision import half_width, reached
from ...scripts import row_differences
from ...shape import shape_of, variant_json
from ...stats import mann_whitney_p
from ...variants import (RatioRow, compared_pairs, compared_variants, label, ordered_variants,
                         variants_beside_base)


def span(values):
    """The centre (intervals.centre: the one the sweep shows everywhere),
    minimum and maximum of the repetitions' values."""
    return {"centre": intervals.centre(values), "min": min(values), "max": max(values)}


def exact(runs, phase):
    """Whether every run has the binary's exact nanoseconds for the phase."""
    return all(r.percentiles_ns and r.percentiles_ns.get(phase) for r in runs)


def latency_us(runs, phase, name):
    """A latency percentile ("50", "99", ...) of each run in microseconds:
    from the exact nanoseconds when every run has them, else the result
    lines' whole microseconds (p50 and p99 only; None for the others)."""
    if exact(runs, phase):
        return [r.percentiles_ns[phase][name] / 1000 for r in runs]
    if name not in ("50", "99"):
        return None
    return [r.phases[phase]["p" + name] for r in runs]


def summarize(doc):
    """{(variant, n): {phase: {metric: span}}} over the finished
    repetitions, latency in microseconds (exact from the nanoseconds when
    every run has them), with them also "p99.9" and "max"; a phase of no
    operations (the query of N below 10) None: it has no figures."""
    groups = {}
    for r in doc.finished():
        groups.setdefault((r.variant, r.n), []).append(r)
    summary = {}
    for key, group in groups.items():
        phases = {}
        for phase in doc.workloads():
            if all(g.phases[phase]["n"] == 0 for g in group):
                phases[phase] = None
                continue
            cell = {"throughput": span([g.phases[phase]["throughput"] for g in group])}
            for name in ("50", "99", "99.9", "max"):
                got = latency_us(group, phase, name)
                if got is not None:
                    cell[name if "." in name or name == "max" else "p" + name] = span(got)
            phases[phase] = cell
        summary[key] = phases
    return summary


def values(doc, variant, n, phase, metric):
    return [r.phases[phase][metric] for r in doc.finished() if r.variant == variant and r.n == n]


@dataclasses.dataclass
class Ratio:
    """One variant's centre throughput over the base variant's, in a phase."""
    ratio: float                  # centre over the base's centre (nan without one)
    p: float                      # two-sided Mann-Whitney p over the repetitions
    verdict: str                  # "base", "yes", "no" or "cannot tell" (from the interval)
    pairs: Optional[tuple]        # (lowest, highest) ratio of one repetition's pair
    interval: Optional[intervals.Interval] = None  # paired ratio and its 95% interval


def paired_ratios(doc, variant, base, n, phase):
    """Throughput of `variant` over `base` in each repetition both ran:
    repetition r of every variant runs in one interleaved block, so the
    pair saw the same stretch of the machine's time."""
    def by_rep(v):
        return {r.repetition: r.phases[phase]["throughput"] for r in doc.finished()
                if r.variant == v and r.n == n}
    a, b = by_rep(variant), by_rep(base)
    return [a[k] / b[k] for k in sorted(set(a) & set(b), key=str) if b[k]]


def variant_ratios(doc):
    """For each flavour and N that has more than one variant, a RatioRow per
    variant comparing its median throughput with the first variant's."""
    summary = summarize(doc)
    rows = []
    for flavour, n, base, v in variants_beside_base(doc, summary):
        cells = {}
        for phase in doc.workloads():
            b = _centre_throughput(summary[(base, n)][phase])
            m = _centre_throughput(summary[(v, n)][phase])
            va = values(doc, base, n, phase, "throughput")
            vb = values(doc, v, n, phase, "throughput")
            p = mann_whitney_p(va, vb)
            pairs = paired_ratios(doc, v, base, n, phase)
            iv = block_interval(doc, v, base, n, phase)
            cells[phase] = Ratio(m / b if b and m is not None else float("nan"), p,
                                 "base" if v == base else iv.verdict(),
                                 (min(pairs), max(pairs)) if pairs else None, iv)
        rows.append(RatioRow(flavour, n, v, cells))
    return rows


def _centre_throughput(cell):
    """A summary cell's centre throughput; None for a phase of no operations."""
    return None if cell is None else cell["throughput"]["centre"]


def block_interval(doc, variant, base, n, phase):
    """The throughput ratio variant/base with its 95% signed-rank interval,
    from the pairs of runs in the same block (intervals.paired_ratios)."""
    return intervals.paired_ratios([r for r in paired_ratios(doc, variant, base, n, phase)
                                    if r > 0])


@dataclasses.dataclass
class RatioInterval:
    """One variant's throughput over the base's in a phase, with its interval."""
    flavour: str
    n: int
    variant: tuple                # (binary, flavour, settings)
    base: tuple                   # the first variant of the flavour
    phase: str
    interval: intervals.Interval


def ratio_intervals(doc):
    """A RatioInterval for every compared variant (compared_variants) and phase."""
    return [RatioInterval(f, n, v, base, phase, block_interval(doc, v, base, n, phase))
            for f, n, base, v in compared_variants(doc) for phase in doc.workloads()]


def tail_ratios(doc, variant, base, n, phase, name):
    """A latency percentile ("99", "99.9") of `variant` over `base` in each
    repetition both ran, paired as throughput is: from the binary's exact
    nanoseconds when every run of both has them, else (p99 only) from the
    whole microseconds; None where neither can be had."""
    a, b = ({r.repetition: r for r in doc.finished() if r.variant == v and r.n == n}
            for v in (variant, base))
    reps = sorted(set(a) & set(b), key=str)
    runs = [a[k] for k in reps] + [b[k] for k in reps]
    if exact(runs, phase):
        def get(r):
            return r.percentiles_ns[phase].get(name)
    elif name == "99":
        def get(r):
            return r.phases[phase]["p99"]
    else:
        return None
    return [get(a[k]) / get(b[k]) for k in reps
            if get(a[k]) is not None and get(b[k]) is not None and get(a[k]) > 0 and get(b[k]) > 0]


@dataclasses.dataclass
class TailInterval:
    """One variant's latency percentile over the base's in a phase."""
    flavour: str
    n: int
    variant: tuple
    phase: str
    percentile: str               # "99" or "99.9"
    interval: intervals.Interval
    base: tuple = None            # the first variant of the flavour

    def worse(self):
        """Whether the whole interval lies above 1: the variant's slowest
        operations are slower."""
        return self.interval.stands_out is True and self.interval.ci_low > 1


def tail_intervals(doc):
    """A TailInterval for every compared variant, phase and percentile the
    runs give (p99 always, p99.9 where they kept exact percentiles)."""
    out = []
    for f, n, base, v in compared_variants(doc):
        for phase in doc.workloads():
            for name in ("99", "99.9"):
                got = tail_ratios(doc, v, base, n, phase, name)
                if got:
                    out.append(TailInterval(f, n, v, phase, name, intervals.paired_ratios(got),
                                            base))
    return out


def rounded(x):
    return None if x is None else round(x, 6)


def ratio_records(doc, precision=None):
    """The "ratios" list of results.json: every RatioInterval as
    {flavour, n, variant, base, phase, ratio, ci_low, ci_high, stands_out,
    reached_precision, level, blocks}; variant and base as [binary,
    flavour, settings]; reached_precision null without a precision asked."""
    out = []
    for row in ratio_intervals(doc):
        iv = row.interval
        out.append({"flavour": row.flavour, "n": row.n, "variant": variant_json(row.variant),
                    "base": variant_json(row.base), "phase": row.phase, "ratio": rounded(iv.ratio),
                    "ci_low": rounded(iv.ci_low), "ci_high": rounded(iv.ci_high),
                    "stands_out": iv.stands_out,
                    "reached_precision": None if precision is None else reached(iv, precision),
                    "level": round(iv.level, 4), "blocks": iv.count})
    return out


def tail_records(doc):
    """The "tails" list of results.json: every TailInterval as {flavour, n,
    variant, base, phase, percentile, ratio, ci_low, ci_high, stands_out,
    worse, level, blocks}; variant and base as [binary, flavour, settings]."""
    out = []
    for row in tail_intervals(doc):
        iv = row.interval
        out.append({"flavour": row.flavour, "n": row.n, "variant": variant_json(row.variant),
                    "base": variant_json(row.base), "phase": row.phase,
                    "percentile": row.percentile, "ratio": rounded(iv.ratio),
                    "ci_low": rounded(iv.ci_low), "ci_high": rounded(iv.ci_high),
                    "stands_out": iv.stands_out, "worse": row.worse(),
                    "level": round(iv.level, 4), "blocks": iv.count})
    return out


@dataclasses.dataclass
class Resolution:
    """How finely the machine resolved one flavour, N and phase in a noise sweep."""
    flavour: str
    n: int
    phase: str
    interval: intervals.Interval
    half_width: Optional[float]   # relative half-width; None without a 95% interval
    blocks: int                   # pairs the interval rests on
    seconds: float                # wall time of the runs of that flavour and N, both variants


def resolutions(doc):
    """A Resolution per compared variant and phase (a noise sweep has one
    variant, the copy, per flavour)."""
    out = []
    for row in ratio_intervals(doc):
        seconds = sum(r.seconds or 0 for r in doc.runs if r.n == row.n and
                      r.variant in (row.variant, row.base) and r.seconds is not None)
        out.append(Resolution(row.flavour, row.n, row.phase, row.interval,
                              half_width(row.interval), row.interval.count, round(seconds, 1)))
    return out


@dataclasses.dataclass
class DurableRatio:
    variant: tuple                # the durable variant
    n: int
    ratios: dict                  # {phase: durable over ram centre throughput, None when ram's is 0}


def _same_data(durable, ram):
    """Whether a durable variant ran on the data a ram variant did, its
    cold start aside."""
    d, r = shape_of(durable), shape_of(ram)
    return (d and dataclasses.replace(d, cold=None)) == r


def durable_ratios(doc):
    """Durable against ram centre throughput for each binary (and data's
    shape), on its first durable settings, at every N both ran."""
    summary = summarize(doc)
    order = ordered_variants(doc)
    rows = []
    for ram in [v for v in order if v[1] == "ram"]:
        dur = next((v for v in order if v[0] == ram[0] and v[1] == "durable" and
                    _same_data(v, ram)), None)
        if not dur:
            continue
        for n in sorted({k for (w, k) in summary if w == ram} & {k for (w, k) in summary if w == dur}):
            ratios = {}
            for phase in doc.workloads():
                d = _centre_throughput(summary[(dur, n)][phase])
                r = _centre_throughput(summary[(ram, n)][phase])
                ratios[phase] = d / r if r and d is not None else None
            rows.append(DurableRatio(dur, n, ratios))
    return rows


@dataclasses.dataclass
class Change:
    """A metric of A and B: B over A with its interval, which gives the
    verdict, and the centres beside it as context."""
    a: float                      # centre in A (intervals.centre)
    b: float                      # centre in B
    change: float                 # (b - a) / a; nan when a is 0
    verdict: str                  # the interval's: "yes", "no" or "cannot tell"
    interval: intervals.Interval  # B over A with its Mann-Whitney interval
    unit: str = "ops/s"           # "ops/s", or for latency "ns" (exact) or "us" (whole)


def unpaired_interval(xa, xb):
    """B over A from two separate sweeps' repetitions, with its 95%
    Mann-Whitney interval; without data when a value is not above 0."""
    if not xa or not xb or min(xa + xb) <= 0:
        return intervals.NO_DATA
    return intervals.two_samples(xb, xa)


@dataclasses.dataclass
class CompareRow:
    flavour: str
    n: int
    phase: str
    throughput: Change
    p99: Change
    a: str                        # label of A's variant
    b: str                        # label of B's variant
    differs: list                 # what differs besides the figures: "engines: ...", ...
    p999: Optional[Change] = None  # p99.9 in exact ns, where every run of both sides has them


def latencies(doc, variant, n, phase, name):
    """(unit, values) of a latency percentile ("50", "99") over the
    repetitions: the exact nanoseconds the binary reported when every run
    has them, else the result lines' whole microseconds."""
    runs = [r for r in doc.finished() if r.variant == variant and r.n == n]
    if runs and exact(runs, phase):
        return "ns", [r.percentiles_ns[phase][name] for r in runs]
    return "us", [r.phases[phase]["p" + name] for r in runs]


def with_tails(a, b, rows):
    """compare's rows with p99.9 beside p99 where every run of both sides
    has exact nanoseconds (the row's p99 is in ns), from those nanoseconds."""
    pairs = {(label(va, a), label(vb, b), n): (va, vb)
             for va, vb, n, _ in compared_pairs(a, b)[0]}
    for r in rows:
        if r.p99.unit == "ns":
            va, vb = pairs[(r.a, r.b, r.n)]
            r.p999 = change(latencies(a, va, r.n, r.phase, "99.9")[1],
                            latencies(b, vb, r.n, r.phase, "99.9")[1], "ns")
    return rows


def change(xa, xb, unit):
    ma, mb = intervals.centre(xa), intervals.centre(xb)
    iv = unpaired_interval(xa, xb)
    return Change(ma, mb, (mb - ma) / ma if ma else float("nan"), iv.verdict(), iv, unit)


def both_workloads(a, b):
    """The workloads both sweeps ran, in A's order."""
    return [p for p in a.workloads() if p in b.workloads()]


def one_side_workloads(a, b):
    """The lines for the workloads only one of the sweeps ran (a script of
    one of them)."""
    return ["The workload %s is only in %s." % (p, side) for side, x, y in (("A", a, b), ("B", b, a))
            for p in x.workloads() if p not in y.workloads()]


def row_differs(a, b, differs, phase):
    """A row's differences: its pair's, then its script's, the init's and
    the database's (scripts.row_differences)."""
    return differs + row_differences(a.context, b.context, phase)


def compare(a, b):
    """([CompareRow] for every pair of variants, N both ran and phase
    (variants.compared_pairs); [lines saying what was not compared])."""
    pairs, unpaired = compared_pairs(a, b)
    rows = []
    for va, vb, n, differs in pairs:
        for phase in both_workloads(a, b):
            if not any(any(values(d, v, n, phase, "n")) for d, v in ((a, va), (b, vb))):
                continue  # a workload of no operations on both sides: nothing to compare
            tp = change(values(a, va, n, phase, "throughput"),
                        values(b, vb, n, phase, "throughput"), "ops/s")
            (ua, la), (ub, lb) = latencies(a, va, n, phase, "99"), latencies(b, vb, n, phase, "99")
            if ua != ub:  # one side has whole microseconds only: both in those
                la, lb = values(a, va, n, phase, "p99"), values(b, vb, n, phase, "p99")
                ua = "us"
            rows.append(CompareRow(va[1], n, phase, tp, change(la, lb, ua), label(va, a),
                                   label(vb, b), row_differs(a, b, differs, phase)))
    return rows, unpaired + one_side_workloads(a, b)


def sample_groups(doc):
    """[((variant, n), [runs with samples])] in plan order, then by N: the
    runs whose samples the distribution chart pools."""
    groups = {}
    for r in doc.finished():
        if r.samples:
            groups.setdefault((r.variant, r.n), []).append(r)
    order = {v: i for i, v in enumerate(ordered_variants(doc))}
    return [(k, groups[k]) for k in sorted(groups, key=lambda k: (order.get(k[0], 99), k[1]))]


def timeline_runs(doc):
    """The run each variant's timeline shows: at its largest N, its first
    repetition with samples."""
    runs = [r for r in doc.finished() if r.samples]
    chosen = []
    for v in ordered_variants(doc):
        mine = [r for r in runs if r.variant == v]
        if mine:
            top = max(r.n for r in mine)
            chosen.append(min((r for r in mine if r.n == top), key=lambda r: r.repetition))
    return chosen


def pooled_samples(doc, load):
    """[((variant, n), {phase: [ns]})]: every repetition's samples of a
    variant and N together, in sample_groups' order; load(run) gives a
    run's samples."""
    out = []
    for key, runs in sample_groups(doc):
        pooled = {p: [] for p in doc.workloads()}
        for r in runs:
            for phase, s in load(r).items():
                pooled.setdefault(phase, []).extend(s)
        out.append((key, pooled))
    return out
