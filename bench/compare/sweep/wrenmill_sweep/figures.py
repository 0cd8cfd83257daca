"""The figures the reports show, computed from a sweep's runs: the variants
in plan order and their names, spreads over the repetitions, the ratios
between variants and between two sweeps, the samples each chart draws.

Path of a sweep: arguments (cli) -> configuration (config) -> runs
(running) -> results (results) -> statistics (here, stats) -> reports
(markdown, charts)."""

import dataclasses
import os
import statistics
from typing import Optional

from . import intervals
from .errors import plural
from .precision import half_width, reached
from .results import DEFAULT_SETTINGS
from .settings import settings_key
from .stats import METRICS, PHASES, mann_whitney_p, spread, verdict


def variants(runs):
    """The variants of the runs, in order of first appearance."""
    seen = []
    for r in runs:
        if r.variant not in seen:
            seen.append(r.variant)
    return seen


def ordered_variants(doc):
    """The variants with finished runs, in the plan's order (binary,
    flavour, settings) as the context lists them, then any others."""
    listed = [tuple(v) for v in doc.context.get("variants") or []]
    present = variants(doc.finished())
    return [v for v in listed if v in present] + [v for v in present if v not in listed]


def label(variant, doc):
    """A readable name: the engine's name, the flavour and, for durable
    runs, the settings item: "SQLite 3.51.2, durable WAL/NORMAL"."""
    binary, flavour, settings = variant
    engines = doc.context.get("engines") or {}
    if binary in engines:
        engine = engines[binary].get("name") or "SQLite " + engines[binary]["sqlite"]
    elif binary is None:
        engine = "SQLite " + doc.context.get("sqlite", "?")
    else:
        engine = os.path.basename(binary)
    if flavour == "durable":
        return "%s, durable %s" % (engine, settings or DEFAULT_SETTINGS)
    return "%s, %s" % (engine, flavour)


def summarize(doc):
    """{(variant, n): {phase: {metric: spread}}} over the finished
    repetitions; with samples, also "p99.9" and "max" in microseconds."""
    groups = {}
    for r in doc.finished():
        groups.setdefault((r.variant, r.n), []).append(r)
    summary = {}
    for key, group in groups.items():
        phases = {}
        for phase in PHASES:
            cell = {m: spread([g.phases[phase][m] for g in group]) for m in METRICS}
            with_pct = [g for g in group if g.percentiles_ns is not None]
            if with_pct and len(with_pct) == len(group):
                for name in ("99.9", "max"):
                    cell[name] = spread([g.percentiles_ns[phase][name] / 1000 for g in with_pct])
            phases[phase] = cell
        summary[key] = phases
    return summary


def values(doc, variant, n, phase, metric):
    return [r.phases[phase][metric] for r in doc.finished() if r.variant == variant and r.n == n]


def counts(doc):
    """{(variant, n): finished repetitions}."""
    out = {}
    for r in doc.finished():
        out[(r.variant, r.n)] = out.get((r.variant, r.n), 0) + 1
    return out


def repetitions(doc):
    """The fewest finished repetitions of any variant and N."""
    c = counts(doc)
    return min(c.values()) if c else 0


def repetitions_text(doc):
    """ "5 repetitions" when every variant and N ran the planned count, else
    what did: "2 of 5 planned repetitions", "1 to 2 of 5 planned ..."."""
    planned = doc.context.get("repeat", 0)
    c = counts(doc)
    lo, hi = (min(c.values()), max(c.values())) if c else (0, 0)
    if lo == hi == planned:
        return plural(planned, "repetition")
    done = "%d" % lo if lo == hi else "%d to %d" % (lo, hi)
    return "%s of %s" % (done, plural(planned, "planned repetition"))


# ---- variants side by side, within one sweep

@dataclasses.dataclass
class Ratio:
    """One variant's median throughput over the base variant's, in a phase."""
    ratio: float                  # median over the base's median (nan when the base's is 0)
    p: float                      # two-sided Mann-Whitney p over the repetitions
    verdict: str                  # "base", "yes", "no" or "cannot tell" (from the interval)
    pairs: Optional[tuple]        # (lowest, highest) ratio of one repetition's pair
    interval: Optional[intervals.Interval] = None  # paired ratio and its 95% interval


@dataclasses.dataclass
class RatioRow:
    flavour: str
    n: int
    variant: tuple                # (binary, flavour, settings)
    cells: dict                   # {phase: Ratio}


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
        for phase in PHASES:
            b = summary[(base, n)][phase]["throughput"]["median"]
            m = summary[(v, n)][phase]["throughput"]["median"]
            va = values(doc, base, n, phase, "throughput")
            vb = values(doc, v, n, phase, "throughput")
            p = mann_whitney_p(va, vb)
            pairs = paired_ratios(doc, v, base, n, phase)
            iv = block_interval(doc, v, base, n, phase)
            cells[phase] = Ratio(m / b if b else float("nan"), p,
                                 "base" if v == base else iv.verdict(),
                                 (min(pairs), max(pairs)) if pairs else None, iv)
        rows.append(RatioRow(flavour, n, v, cells))
    return rows


def variants_beside_base(doc, summary):
    """(flavour, n, base, variant) for every flavour and N of `summary` (keyed
    by (variant, n)) that has more than one variant: each of its variants in
    plan order, the first one included, beside that first one, the base."""
    order = ordered_variants(doc)
    for flavour in ("ram", "durable"):
        of_flavour = [v for v in order if v[1] == flavour]
        for n in sorted({n for (v, n) in summary if v in of_flavour}):
            present = [v for v in of_flavour if (v, n) in summary]
            if len(present) < 2:
                continue
            for v in present:
                yield flavour, n, present[0], v


def block_interval(doc, variant, base, n, phase):
    """The throughput ratio variant/base with its 95% signed-rank interval,
    from the pairs of runs in the same block (intervals.paired_ratios)."""
    return intervals.paired_ratios([r for r in paired_ratios(doc, variant, base, n, phase)
                                    if r > 0])


def compared_variants(doc):
    """[(flavour, n, base, variant)]: every variant after the first of its
    flavour, at every N both ran, in the plan's order."""
    order = ordered_variants(doc)
    present = set(counts(doc))
    out = []
    for flavour in ("ram", "durable"):
        of_flavour = [v for v in order if v[1] == flavour]
        for n in sorted({n for (v, n) in present if v in of_flavour}):
            here = [v for v in of_flavour if (v, n) in present]
            out += [(flavour, n, here[0], v) for v in here[1:]]
    return out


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
            for f, n, base, v in compared_variants(doc) for phase in PHASES]


def _rounded(x):
    return None if x is None else round(x, 6)


def ratio_records(doc, precision=None):
    """The "ratios" list of results.json: every RatioInterval as
    {flavour, n, variant, base, phase, ratio, ci_low, ci_high, stands_out,
    reached_precision, level, blocks}; variant and base as [binary,
    flavour, settings]; reached_precision null without a precision asked.
    A counted sweep's are by instructions per operation (count_records)."""
    if counted(doc):
        return count_records(doc)
    out = []
    for row in ratio_intervals(doc):
        iv = row.interval
        out.append({"flavour": row.flavour, "n": row.n, "variant": list(row.variant),
                    "base": list(row.base), "phase": row.phase, "ratio": _rounded(iv.ratio),
                    "ci_low": _rounded(iv.ci_low), "ci_high": _rounded(iv.ci_high),
                    "stands_out": iv.stands_out,
                    "reached_precision": None if precision is None else reached(iv, precision),
                    "level": round(iv.level, 4), "blocks": iv.count})
    return out


def count_records(doc):
    """The "ratios" of a counted sweep: each variant's instructions per
    operation over the base's (count_ratios), the interval the ratio itself
    when every repetition counted the same, else the lowest and highest
    ratio of one repetition's pair; stands_out when that excludes 1; level
    null (no confidence level), blocks the repetitions both ran."""
    out = []
    rows = count_ratios(doc)
    for row in rows:
        base = next(r.variant for r in rows if (r.flavour, r.n) == (row.flavour, row.n))
        if row.variant == base:
            continue

        def reps(v, n=row.n):
            return {r.repetition for r in doc.finished() if r.variant == v and r.n == n}
        for phase in PHASES:
            c = row.cells[phase]
            low, high = (c.ratio, c.ratio) if c.pairs is None else c.pairs
            out.append({"flavour": row.flavour, "n": row.n, "variant": list(row.variant),
                        "base": list(base), "phase": phase, "ratio": _rounded(c.ratio),
                        "ci_low": _rounded(low), "ci_high": _rounded(high),
                        "stands_out": None if c.ratio is None else not low <= 1 <= high,
                        "reached_precision": None, "level": None,
                        "blocks": len(reps(row.variant) & reps(base))})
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
    ratios: dict                  # {phase: durable over ram median throughput, None when ram's is 0}


def durable_ratios(doc):
    """Durable against ram median throughput for each binary, on its first
    durable settings, at every N both ran."""
    summary = summarize(doc)
    order = ordered_variants(doc)
    rows = []
    for binary in dict.fromkeys(v[0] for v in order):
        ram = next((v for v in order if v[0] == binary and v[1] == "ram"), None)
        dur = next((v for v in order if v[0] == binary and v[1] == "durable"), None)
        if not ram or not dur:
            continue
        for n in sorted({k for (w, k) in summary if w == ram} & {k for (w, k) in summary if w == dur}):
            ratios = {}
            for phase in PHASES:
                d = summary[(dur, n)][phase]["throughput"]["median"]
                r = summary[(ram, n)][phase]["throughput"]["median"]
                ratios[phase] = d / r if r else None
            rows.append(DurableRatio(dur, n, ratios))
    return rows


# ---- two sweeps compared

@dataclasses.dataclass
class Change:
    """A metric's medians in A and B, and whether the change stands out."""
    a: float                      # median in A
    b: float                      # median in B
    change: float                 # (b - a) / a; nan when a is 0
    p: float                      # two-sided Mann-Whitney p over the repetitions
    verdict: str                  # "yes", "no" or "cannot tell"
    interval: Optional[intervals.Interval] = None  # B over A with its Mann-Whitney interval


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


def engine_of(doc, variant):
    """(identity line, compile options) of the engine a variant ran, as
    its results recorded it; older results name the version alone."""
    c = doc.context
    e = (c.get("engines") or {}).get(variant[0])
    if e:
        return e.get("engine"), tuple(e.get("compile_options") or ())
    engine = c.get("engine") or ("SQLite " + c["sqlite"] if c.get("sqlite") else None)
    return engine, tuple(c.get("compile_options") or ())


def engine_name(doc, variant):
    """The engine part of a variant's label: "SQLite 3.51.2"."""
    return label(variant, doc).split(", ")[0]


def _settings(variant):
    return variant[2] or (DEFAULT_SETTINGS if variant[1] == "durable" else None)


def _settings_key(variant):
    """What a variant's settings set, however its item spelled them."""
    s = _settings(variant)
    return None if s is None else settings_key(s)


def pair_variants(a, b):
    """([(variant of A, variant of B)], [A's unpaired], [B's unpaired]):
    per flavour, a variant is paired with the other sweep's variant of the
    same engine and settings (however spelled), and the rest in the
    sweeps' order."""
    oa, ob = ordered_variants(a), ordered_variants(b)

    def key(doc, v):
        return engine_of(doc, v), v[1], _settings_key(v)
    pairs, rest_a, rest_b = [], [], list(ob)
    for va in oa:
        vb = next((v for v in rest_b if key(b, v) == key(a, va)), None)
        if vb is None:
            rest_a.append(va)
        else:
            pairs.append((va, vb))
            rest_b.remove(vb)
    only_a = []
    for va in rest_a:
        vb = next((v for v in rest_b if v[1] == va[1]), None)
        if vb is None:
            only_a.append(va)
        else:
            pairs.append((va, vb))
            rest_b.remove(vb)
    order = {v: i for i, v in enumerate(oa)}
    pairs.sort(key=lambda p: ({"ram": 0, "durable": 1}.get(p[0][1], 2), order[p[0]]))
    return pairs, only_a, rest_b


def differences(a, b, va, vb, n):
    """What differs between variant va of A and vb of B at N, besides the
    figures: ["engines: A ..., B ...", "settings: ...", "repetitions: ..."]."""
    out = []
    if engine_of(a, va) != engine_of(b, vb):
        na, nb = engine_name(a, va), engine_name(b, vb)
        out.append("engines: A %s, B %s" % (na, nb) if na != nb else
                   "engines: same version, other build")
    if _settings_key(va) != _settings_key(vb):
        out.append("settings: A %s, B %s" % (_settings(va), _settings(vb)))
    ka, kb = counts(a).get((va, n), 0), counts(b).get((vb, n), 0)
    if ka != kb:
        out.append("repetitions: A %d, B %d" % (ka, kb))
    return out


def compare(a, b):
    """([CompareRow] for every pair of variants (pair_variants), every N
    both ran and every phase; [lines saying what was not compared])."""
    sa, sb = summarize(a), summarize(b)
    pairs, only_a, only_b = pair_variants(a, b)
    rows, unpaired = [], []
    for va, vb in pairs:
        na = {n for (v, n) in sa if v == va}
        nb = {n for (v, n) in sb if v == vb}
        for n in sorted(na & nb):
            differs = differences(a, b, va, vb, n)
            for phase in PHASES:
                changes = []
                for m in ("throughput", "p99"):
                    ma = sa[(va, n)][phase][m]["median"]
                    mb = sb[(vb, n)][phase][m]["median"]
                    xa = values(a, va, n, phase, m)
                    xb = values(b, vb, n, phase, m)
                    p = mann_whitney_p(xa, xb)
                    changes.append(Change(ma, mb, (mb - ma) / ma if ma else float("nan"), p,
                                          verdict(p, len(xa), len(xb)),
                                          unpaired_interval(xa, xb) if m == "throughput"
                                          else None))
                rows.append(CompareRow(va[1], n, phase, changes[0], changes[1], label(va, a),
                                       label(vb, b), differs))
        for side, v, doc, ns in (("A", va, a, na - nb), ("B", vb, b, nb - na)):
            for n in sorted(ns):
                unpaired.append("N = %d of %s is only in %s." % (n, label(v, doc), side))
    for side, vs, doc in (("A", only_a, a), ("B", only_b, b)):
        for v in vs:
            unpaired.append("%s is only in %s." % (label(v, doc), side))
    return rows, unpaired


# ---- what the sample charts draw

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
        pooled = {p: [] for p in PHASES}
        for r in runs:
            for phase, s in load(r).items():
                pooled.setdefault(phase, []).extend(s)
        out.append((key, pooled))
    return out


# ---- counted sweeps: instructions per operation

# What a counted run gives per operation of a workload, in the order shown;
# the misses only when the caches were simulated.
COUNTS = ("instructions_per_op", "d1_misses_per_op", "ll_misses_per_op", "i1_misses_per_op")


def counted(doc):
    """Whether the sweep counted instructions rather than timed."""
    return doc.context.get("measure") == "instructions"


def count_values(doc, variant, n, phase, key):
    """key's value in each finished repetition of variant at N, in the order
    run; None for a workload of no operations."""
    return [r.phases[phase].get(key) for r in doc.finished() if r.variant == variant and r.n == n]


def count_keys(doc):
    """The per-operation counts every finished run has: instructions, and
    the simulated misses when the caches were simulated."""
    runs = doc.finished()
    return [k for k in COUNTS if runs and all(k in r.phases[PHASES[0]] for r in runs)]


def count_summary(doc):
    """{(variant, n): {phase: {key: spread, or None when the workload ran
    no operation}}} over the finished repetitions."""
    keys = count_keys(doc)
    out = {}
    for v in ordered_variants(doc):
        for n in sorted({r.n for r in doc.finished() if r.variant == v}):
            cell = {}
            for phase in PHASES:
                cell[phase] = {}
                for k in keys:
                    got = count_values(doc, v, n, phase, k)
                    cell[phase][k] = None if None in got else spread(got)
            out[(v, n)] = cell
    return out


def largest_difference(doc):
    """The largest relative difference between two repetitions of one
    variant, N and workload, in instructions; None with one repetition."""
    widest = None
    for (v, n), _ in count_summary(doc).items():
        for phase in PHASES:
            got = count_values(doc, v, n, phase, "instructions")
            if len(got) > 1:
                d = (max(got) - min(got)) / max(min(got), 1)
                widest = d if widest is None else max(widest, d)
    return widest


@dataclasses.dataclass
class AddUp:
    """A counted run's whole count, split into its workloads' timed loops
    and what lies outside them (setup, statement preparation, reporting,
    exit)."""
    variant: tuple
    n: int
    repetition: int
    loops: int                    # the four timed loops together
    outside: int                  # the rest of the process
    total: int                    # the process, as valgrind counted it


def add_ups(doc):
    """The AddUp of each variant and N's first repetition, in plan order."""
    out = []
    order = {v: i for i, v in enumerate(ordered_variants(doc))}
    seen = set()
    for r in sorted(doc.finished(), key=lambda r: (order.get(r.variant, 99), r.n,
                                                   r.repetition or 0)):
        if (r.variant, r.n) in seen or not r.instructions:
            continue
        seen.add((r.variant, r.n))
        loops = sum(r.phases[p]["instructions"] for p in PHASES)
        out.append(AddUp(r.variant, r.n, r.repetition or 0, loops, r.instructions["outside"],
                         r.instructions["total"]))
    return out


@dataclasses.dataclass
class CountRatio:
    """A variant's instructions per operation over the base variant's."""
    ratio: Optional[float]        # None when either ran no operation or the base counted 0
    exact: bool                   # every repetition of both counted the same
    pairs: Optional[tuple]        # (lowest, highest) ratio of one repetition's pair, when not exact


def _count_ratio(xs, ys, pairs):
    """xs over ys (each side's repetitions of instructions per operation)."""
    if None in xs or None in ys or not xs or not ys:
        return CountRatio(None, True, None)
    mx, my = statistics.median(xs), statistics.median(ys)
    exact = len(set(xs)) == 1 and len(set(ys)) == 1
    pairs = [a / b for a, b in pairs if a is not None and b]
    return CountRatio(mx / my if my else None, exact,
                      None if exact or not pairs else (min(pairs), max(pairs)))


def count_ratios(doc):
    """Like variant_ratios, by instructions per operation: for each flavour
    and N with more than one variant, a RatioRow per variant whose cells
    are CountRatios against the first variant."""
    summary = count_summary(doc)
    rows = []
    for flavour, n, base, v in variants_beside_base(doc, summary):
        cells = {}
        for phase in PHASES:
            def by_rep(w):
                return {r.repetition: r.phases[phase]["instructions_per_op"]
                        for r in doc.finished() if r.variant == w and r.n == n}
            a, b = by_rep(v), by_rep(base)
            pairs = [(a[k], b[k]) for k in sorted(set(a) & set(b), key=str)]
            cells[phase] = _count_ratio(list(a.values()), list(b.values()), pairs)
        rows.append(RatioRow(flavour, n, v, cells))
    return rows


@dataclasses.dataclass
class CountRow:
    """One workload of a variant at N in two counted sweeps."""
    flavour: str
    n: int
    phase: str
    a: dict                       # {key: A's median per operation, None when no operation}
    b: dict                       # the same of B
    ratio: CountRatio             # B's instructions per operation over A's
    label_a: str
    label_b: str
    differs: list


def count_compare(a, b):
    """([CountRow] for every pair of variants, N both ran and phase, by
    instructions per operation (and simulated misses when both simulated
    the caches); [lines saying what was not compared])."""
    sa, sb = count_summary(a), count_summary(b)
    keys = [k for k in count_keys(a) if k in count_keys(b)]
    pairs, only_a, only_b = pair_variants(a, b)
    rows, unpaired = [], []
    for va, vb in pairs:
        na = {n for (v, n) in sa if v == va}
        nb = {n for (v, n) in sb if v == vb}
        for n in sorted(na & nb):
            differs = differences(a, b, va, vb, n)
            for phase in PHASES:
                def med(s, v, n=n, phase=phase):
                    return {k: None if s[(v, n)][phase][k] is None else
                            s[(v, n)][phase][k]["median"] for k in keys}
                xa = count_values(a, va, n, phase, "instructions_per_op")
                xb = count_values(b, vb, n, phase, "instructions_per_op")
                # Two sweeps' repetitions are not paired: every A against every B.
                ratio = _count_ratio(xb, xa, [(y, x) for x in xa for y in xb])
                rows.append(CountRow(va[1], n, phase, med(sa, va), med(sb, vb), ratio,
                                     label(va, a), label(vb, b), differs))
        for side, v, doc, ns in (("A", va, a, na - nb), ("B", vb, b, nb - na)):
            for n in sorted(ns):
                unpaired.append("N = %d of %s is only in %s." % (n, label(v, doc), side))
    for side, vs, doc in (("A", only_a, a), ("B", only_b, b)):
        for v in vs:
            unpaired.append("%s is only in %s." % (label(v, doc), side))
    return rows, unpaired
