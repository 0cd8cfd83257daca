"""Grouping a results document's runs: variants, their spreads over the
repetitions, the ratios between variants and between two sweeps."""

import os

from .stats import METRICS, PHASES, mann_whitney_p, spread, verdict


def variant_of(run):
    """(binary, flavour, settings) of a run; results from before several
    binaries and settings existed have neither."""
    return (run.get("binary"), run["flavour"], run.get("settings"))


def finished(runs):
    return [r for r in runs if "error" not in r and "phases" in r]


def variants(runs):
    """The variants of the runs, in the order they first appear in the
    plan's variant order (binary, flavour, settings), as the sweep lists
    them in context["variants"], else in order of first appearance."""
    seen = []
    for r in runs:
        v = variant_of(r)
        if v not in seen:
            seen.append(v)
    return seen


def ordered_variants(doc):
    listed = [tuple(v) for v in doc.get("context", {}).get("variants", [])]
    present = variants(finished(doc["runs"]))
    return [v for v in listed if v in present] + [v for v in present if v not in listed]


def summarize(runs):
    """{(variant, n): {phase: {metric: spread}}} over the finished
    repetitions; with samples, also "p99.9" and "max" in microseconds."""
    groups = {}
    for r in finished(runs):
        groups.setdefault((variant_of(r), r["n"]), []).append(r)
    summary = {}
    for key, group in groups.items():
        phases = {}
        for phase in PHASES:
            cell = {m: spread([g["phases"][phase][m] for g in group]) for m in METRICS}
            with_pct = [g for g in group if "percentiles_ns" in g]
            if with_pct and len(with_pct) == len(group):
                for name in ("99.9", "max"):
                    cell[name] = spread([g["percentiles_ns"][phase][name] / 1000 for g in with_pct])
            phases[phase] = cell
        summary[key] = phases
    return summary


def values(runs, variant, n, phase, metric):
    return [r["phases"][phase][metric] for r in finished(runs)
            if variant_of(r) == variant and r["n"] == n]


def label(variant, doc):
    """A readable name: the engine's name, the flavour and, for durable
    runs, the settings item: "SQLite 3.51.2, durable WAL/NORMAL"."""
    binary, flavour, settings = variant
    engines = doc.get("context", {}).get("engines", {})
    if binary in engines:
        engine = engines[binary].get("name") or "SQLite " + engines[binary]["sqlite"]
    elif binary is None:
        engine = "SQLite " + doc.get("context", {}).get("sqlite", "?")
    else:
        engine = os.path.basename(binary)
    if flavour == "durable":
        return "%s, durable %s" % (engine, settings or "WAL/FULL")
    return "%s, %s" % (engine, flavour)


def paired_ratios(runs, variant, base, n, phase):
    """Throughput of `variant` over `base` in each repetition both ran:
    repetition r of every variant runs in one interleaved block, so the
    pair saw the same stretch of the machine's time."""
    def by_rep(v):
        return {r.get("repetition"): r["phases"][phase]["throughput"] for r in finished(runs)
                if variant_of(r) == v and r["n"] == n}
    a, b = by_rep(variant), by_rep(base)
    return [a[k] / b[k] for k in sorted(set(a) & set(b), key=str) if b[k]]


def variant_ratios(doc):
    """For each flavour and N that has more than one variant: rows of
    (flavour, n, variant, {phase: (ratio, p, verdict, (min, max))})
    comparing every variant's median throughput with the first variant's;
    min and max are those of the per-repetition ratios."""
    runs = doc["runs"]
    summary = summarize(runs)
    order = ordered_variants(doc)
    rows = []
    for flavour in ("ram", "durable"):
        of_flavour = [v for v in order if v[1] == flavour]
        counts = sorted({n for (v, n) in summary if v in of_flavour})
        for n in counts:
            present = [v for v in of_flavour if (v, n) in summary]
            if len(present) < 2:
                continue
            base = present[0]
            for v in present:
                cells = {}
                for phase in PHASES:
                    b = summary[(base, n)][phase]["throughput"]["median"]
                    m = summary[(v, n)][phase]["throughput"]["median"]
                    va = values(runs, base, n, phase, "throughput")
                    vb = values(runs, v, n, phase, "throughput")
                    p = mann_whitney_p(va, vb)
                    pairs = paired_ratios(runs, v, base, n, phase)
                    cells[phase] = (m / b if b else float("nan"), p,
                                    "base" if v == base else verdict(p, len(va), len(vb)),
                                    (min(pairs), max(pairs)) if pairs else None)
                rows.append((flavour, n, v, cells))
    return rows


def compare(a, b):
    """Rows of (flavour, n, phase, [tput A, tput B, change, p, verdict],
    [p99 A, p99 B, change, p, verdict]) for every flavour, N and phase both
    documents hold, for their first variant of each flavour."""
    sa, sb = summarize(a["runs"]), summarize(b["runs"])
    first = lambda doc: {v[1]: v for v in reversed(ordered_variants(doc))}
    fa, fb = first(a), first(b)
    rows = []
    for flavour in sorted(set(fa) & set(fb)):
        va, vb = fa[flavour], fb[flavour]
        counts = sorted({n for (v, n) in sa if v == va} & {n for (v, n) in sb if v == vb})
        for n in counts:
            for phase in PHASES:
                row = [flavour, n, phase]
                for m in ("throughput", "p99"):
                    ma = sa[(va, n)][phase][m]["median"]
                    mb = sb[(vb, n)][phase][m]["median"]
                    change = (mb - ma) / ma if ma else float("nan")
                    xa = values(a["runs"], va, n, phase, m)
                    xb = values(b["runs"], vb, n, phase, m)
                    p = mann_whitney_p(xa, xb)
                    row.append([ma, mb, change, p, verdict(p, len(xa), len(xb))])
                rows.append(row)
    return rows


def repetitions(doc):
    """The fewest finished repetitions of any variant and N."""
    counts = {}
    for r in finished(doc["runs"]):
        key = (variant_of(r), r["n"])
        counts[key] = counts.get(key, 0) + 1
    return min(counts.values()) if counts else 0
