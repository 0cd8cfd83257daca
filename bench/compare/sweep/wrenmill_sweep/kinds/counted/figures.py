"""The figures of counted sweeps: instructions per operation (and simulated
misses) over the repetitions, how far repetitions lie apart, how a run's
count adds up, and the ratios between variants and between two sweeps."""

import dataclasses
from typing import Optional

from ...intervals import centre
from ...shape import variant_json
from ...stats import spread
from ..timed.figures import both_workloads, one_side_workloads, rounded, row_differs
from ...variants import RatioRow, compared_pairs, label, ordered_variants, variants_beside_base


# What a counted run gives per operation of a workload, in the order shown;
# the misses only when the caches were simulated.
COUNTS = ("instructions_per_op", "d1_misses_per_op", "ll_misses_per_op", "i1_misses_per_op")


def count_values(doc, variant, n, phase, key):
    """key's value in each finished repetition of variant at N, in the order
    run; None for a workload of no operations."""
    return [r.phases[phase].get(key) for r in doc.finished() if r.variant == variant and r.n == n]


def count_keys(doc):
    """The per-operation counts every finished run has: instructions, and
    the simulated misses when the caches were simulated."""
    runs = doc.finished()
    return [k for k in COUNTS if runs and all(k in next(iter(r.phases.values())) for r in runs)]


def count_summary(doc):
    """{(variant, n): {phase: {key: spread, or None when the workload ran
    no operation}}} over the finished repetitions."""
    keys = count_keys(doc)
    out = {}
    for v in ordered_variants(doc):
        for n in sorted({r.n for r in doc.finished() if r.variant == v}):
            cell = {}
            for phase in doc.workloads():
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
        for phase in doc.workloads():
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
        loops = sum(r.phases[p]["instructions"] for p in doc.workloads())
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
    mx, my = centre(xs), centre(ys)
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
        for phase in doc.workloads():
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
    a: dict                       # {key: A's centre per operation, None when no operation}
    b: dict                       # the same of B
    ratio: CountRatio             # B's instructions per operation over A's
    label_a: str
    label_b: str
    differs: list


def count_compare(a, b):
    """([CountRow] for every pair of variants, N both ran and phase
    (variants.compared_pairs), by instructions per operation (and simulated
    misses when both simulated the caches); [lines saying what was not
    compared])."""
    sa, sb = count_summary(a), count_summary(b)
    keys = [k for k in count_keys(a) if k in count_keys(b)]
    pairs, unpaired = compared_pairs(a, b)
    rows = []
    for va, vb, n, differs in pairs:
        for phase in both_workloads(a, b):
            def med(s, v, n=n, phase=phase):
                return {k: None if s[(v, n)][phase][k] is None else
                        s[(v, n)][phase][k]["centre"] for k in keys}
            xa = count_values(a, va, n, phase, "instructions_per_op")
            xb = count_values(b, vb, n, phase, "instructions_per_op")
            # Two sweeps' repetitions are not paired: every A against every B.
            ratio = _count_ratio(xb, xa, [(y, x) for x in xa for y in xb])
            rows.append(CountRow(va[1], n, phase, med(sa, va), med(sb, vb), ratio,
                                 label(va, a), label(vb, b), row_differs(a, b, differs, phase)))
    return rows, unpaired + one_side_workloads(a, b)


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
        for phase in doc.workloads():
            c = row.cells[phase]
            low, high = (c.ratio, c.ratio) if c.pairs is None else c.pairs
            out.append({"flavour": row.flavour, "n": row.n, "variant": variant_json(row.variant),
                        "base": variant_json(base), "phase": phase, "ratio": rounded(c.ratio),
                        "ci_low": rounded(low), "ci_high": rounded(high),
                        "stands_out": None if c.ratio is None else not low <= 1 <= high,
                        "reached_precision": None, "level": None,
                        "blocks": len(reps(row.variant) & reps(base))})
    return out
