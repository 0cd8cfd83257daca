"""Concurrent runs compared with intervals, per role (and per operation
type of a role's by_type): within a sweep, each variant's throughput and
response p50 and p99 over the first variant of its flavour, paired by
block as the gate pairs them ("Roles side by side" in summary.md); and two
concurrent sweeps compared, unpaired, by the Mann-Whitney interval."""

import dataclasses

from ... import gate, intervals
from ...intervals import level_text, text
from ...markdown import context_lines, whole
from ...shape import variant_of_json
from ...variants import compared_pairs, label
from ..base import Comparison
from ..timed.figures import Change, change
from ..timed.report import power_note
from .figures import finished

FIGURES = ("throughput", "p50", "p99")


def _variants(doc):
    """The variants with finished concurrent runs, in the plan's order."""
    listed = [variant_of_json(v) for v in doc.context.get("variants") or []]
    present = []
    for r in finished(doc):
        if r.variant not in present:
            present.append(r.variant)
    return [v for v in listed if v in present] + [v for v in present if v not in listed]


def _groups(doc, variant, n):
    """{load: [runs by repetition]} of a variant's finished runs at N."""
    return {load: [runs[k] for k in sorted(runs, key=str)]
            for load, runs in gate._groups(doc, variant, n).items()}


def _saturated(runs, name):
    """(how many runs saturated, how many ran) of a role under a rate; None
    without a rate."""
    got = [gate.role_of(r, name) for r in runs]
    if not any(x and x.get("target_ops_per_s") is not None for x in got) and \
            not any(x and isinstance(x.get("saturated"), bool) for x in got):
        return None
    return sum(1 for x in got if x and x.get("saturated") is True), len(runs)


@dataclasses.dataclass
class RoleRatio:
    """A variant's role over the base's at one flavour, N and setting."""
    flavour: str
    n: int
    load: str                     # the setting, as progress lines name it
    variant: tuple
    role: str                     # "reader", or "client/read" for an operation type
    figures: dict                 # {figure: Interval}
    saturated: object             # (saturated runs, runs) of the variant, None without a rate


def side_by_side(doc):
    """A RoleRatio for every variant after the first of its flavour, N,
    setting and role, its repetitions paired by block with the base's."""
    out = []
    order = _variants(doc)
    for flavour in ("ram", "durable"):
        mine = [v for v in order if v[1] == flavour]
        for n in sorted({r.n for r in finished(doc) if r.variant in mine}):
            here = [v for v in mine if any(r.variant == v and r.n == n for r in finished(doc))]
            if len(here) < 2:
                continue
            base = gate._groups(doc, here[0], n)
            for v in here[1:]:
                other = gate._groups(doc, v, n)
                for load in [k for k in base if k in other]:
                    reps = sorted(set(base[load]) & set(other[load]), key=str)
                    pa = [base[load][k] for k in reps]
                    pb = [other[load][k] for k in reps]
                    got = {}
                    for (name, _, figure), ratios in gate.role_figures(pa, pb, FIGURES, True):
                        got.setdefault(name, {})[figure] = intervals.paired_ratios(ratios) \
                            if ratios else intervals.NO_DATA
                    for name, figs in got.items():
                        out.append(RoleRatio(flavour, n, load, v, name, figs,
                                             _saturated(pb, name)))
    return out


def _worse(iv):
    return iv.stands_out is True and iv.ci_low > 1


def _cell(iv, tail):
    if iv.ratio is None:
        return "-"
    return "%s %s%s" % (text(iv), iv.verdict(), " **worse**" if tail and _worse(iv) else "")


def _saturated_text(s):
    return "-" if s is None else "%d of %d" % s


def side_by_side_lines(doc):
    """summary.md's "Roles side by side": empty with one variant a flavour."""
    rows = side_by_side(doc)
    if not rows:
        return []
    level = level_text(iv for r in rows for iv in r.figures.values())
    out = ["", "## Roles side by side", "",
           "Per role (and per operation type of clients), each variant over the first variant "
           "of its flavour at the same setting, paired by block: throughput (above 1: the "
           "variant is faster) and response p50 and p99 (above 1: slower, **worse** when the "
           "whole interval lies above 1), with the %s interval; under a rate, in how many of "
           "the variant's repetitions the role saturated." % level, "",
           "| flavour | N | setting | variant | role | throughput | p50 | p99 | saturated |",
           "|---|---:|---|---|---|---|---|---|---:|"]
    for r in rows:
        cells = [r.flavour, whole(r.n), r.load, label(r.variant, doc), r.role] + [
            _cell(r.figures.get(f, intervals.NO_DATA), f != "throughput") for f in FIGURES] + [
            _saturated_text(r.saturated)]
        out.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    return out


@dataclasses.dataclass
class RoleRow:
    """A role of a variant of A beside the one of B, the two sweeps' runs
    unpaired; its fields are those compare.json's verdicts read."""
    flavour: str
    n: int
    phase: str                    # "reader at R=1 W=1 K=10 threads": the role and setting
    throughput: Change
    p50: Change
    p99: Change
    a: str
    b: str
    differs: list
    saturated: tuple = (None, None)  # (A's, B's): (saturated runs, runs), None without a rate
    p999: object = None


class _Concurrent:
    """A concurrent sweep as the variants' pairing reads a sweep: its
    finished runs are its concurrent ones."""

    def __init__(self, doc):
        self.doc, self.context, self.runs = doc, doc.context, doc.runs

    def finished(self):
        return finished(self.doc)


def compare_rows(a, b):
    """([RoleRow] for every pair of variants (as a timed compare pairs
    them), N both ran, setting and role; [lines saying what was not
    compared])."""
    pairs, unpaired = compared_pairs(_Concurrent(a), _Concurrent(b))
    rows = []
    for va, vb, n, differs in pairs:
        ga, gb = _groups(a, va, n), _groups(b, vb, n)
        for load in ga:
            if load not in gb:
                unpaired.append("%s of %s at N = %d is only in A." % (load, label(va, a), n))
                continue
            for name in gate.role_names(ga[load], True):
                def got(runs, figure, name=name):
                    return [x for x in gate.role_values(runs, name, figure) if x is not None]
                cs = [change(got(ga[load], f), got(gb[load], f), "ops/s" if
                             f == "throughput" else "ns") for f in FIGURES]
                rows.append(RoleRow(va[1], n, "%s at %s" % (name, load), *cs,
                                    label(va, a), label(vb, b), differs,
                                    (_saturated(ga[load], name), _saturated(gb[load], name))))
        unpaired += ["%s of %s at N = %d is only in B." % (load, label(vb, b), n)
                     for load in gb if load not in ga]
    return rows, unpaired


def _whole(v):
    """A centre; "-" for none (a role that completed nothing in every run)."""
    return "-" if v is None else whole(v)


def repetitions(doc):
    """The fewest finished repetitions of any variant, N and setting."""
    counts = {}
    for r in finished(doc):
        key = (r.variant, r.n, gate.load_of(r))
        counts[key] = counts.get(key, 0) + 1
    return min(counts.values()) if counts else 0


def _first(doc):
    """The context's first line, with the repetitions of the concurrent runs."""
    line = context_lines(doc)[0]
    counts = {}
    for r in finished(doc):
        key = (r.variant, r.n, gate.load_of(r))
        counts[key] = counts.get(key, 0) + 1
    lo, hi = (min(counts.values()), max(counts.values())) if counts else (0, 0)
    return line[:line.rfind("; ") + 2] + ("%d" % lo if lo == hi else "%d to %d" % (lo, hi)) + \
        " repetitions"


def compare_markdown(a, b, rows, differences, unpaired=()):
    level = level_text(c.interval for r in rows for c in (r.throughput, r.p50, r.p99))
    out = ["# wrenmill comparison", "", "A: %s; B: %s." % (_first(a), _first(b)), ""]
    if differences:
        out += ["**" + " ".join(differences) + "** A change below may be the engine's, "
                "not the workload's.", ""]
    out += ["Concurrent sweeps, per role (and per operation type of clients) and setting: B "
            "over A, the Hodges-Lehmann estimate over every pair of repetitions, in brackets "
            "its %s interval from the Mann-Whitney rank test (the two sweeps ran apart, so "
            "their repetitions are not paired); \"yes\" when the interval excludes 1. "
            "Throughput above 1: B is faster; response p50 and p99 above 1: B is slower, "
            "**worse** when the whole interval lies above 1. Saturated: under a rate, in how "
            "many repetitions the role could not keep up, A \u2192 B." % level, ""]
    note = power_note(repetitions(a), repetitions(b))
    if note:
        out += ["**" + note + "**", ""]
    out += [
            "| flavour | N | role | throughput B/A [%s] | ops/s centres, A \u2192 B | "
            "p50 B/A [%s] | p99 B/A [%s] | p99 centres, A \u2192 B | saturated | variant | "
            "differs |" % (level, level, level),
            "|---|---:|---|---|---:|---|---|---:|---|---|---|"]
    for r in rows:
        sa, sb = r.saturated
        cells = [r.flavour, whole(r.n), r.phase, _cell(r.throughput.interval, False),
                 "%s \u2192 %s" % (_whole(r.throughput.a), _whole(r.throughput.b)),
                 _cell(r.p50.interval, True), _cell(r.p99.interval, True),
                 "%s \u2192 %s ns" % (_whole(r.p99.a), _whole(r.p99.b)),
                 "-" if sa is None and sb is None else
                 "%s \u2192 %s" % (_saturated_text(sa), _saturated_text(sb)),
                 r.a if r.a == r.b else "A %s; B %s" % (r.a, r.b), "; ".join(r.differs) or "-"]
        out.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    if unpaired:
        out += ["", "Not compared: " + " ".join(unpaired)]
    return "\n".join(out) + "\n"


class ConcurrentComparison(Comparison):
    """Two concurrent sweeps compared per role, unpaired; no chart."""

    def rows(self, a, b):
        return compare_rows(a, b)

    def notes(self, a, b):
        note = power_note(repetitions(a), repetitions(b))
        return ["note: " + note] if note else []

    def markdown(self, a, b, rows, differences, unpaired):
        return compare_markdown(a, b, rows, differences, unpaired)
