"""Grouping a results document's runs: variants, their spreads over the
repetitions, the ratios between variants and between two sweeps."""

import json
import math
import os

from .errors import SweepError, shown
from .stats import METRICS, PHASES, mann_whitney_p, spread, verdict

DEFAULT_SETTINGS = "WAL/FULL"  # the store's built-in durable settings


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
        return "%s, durable %s" % (engine, settings or DEFAULT_SETTINGS)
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


def engine_of(doc, variant):
    """(identity line, compile options) of the engine a variant ran, as
    its results recorded it; older results name the version alone."""
    c = doc.get("context", {})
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


def pair_variants(a, b):
    """([(variant of A, variant of B)], [A's unpaired], [B's unpaired]):
    per flavour, a variant is paired with the other sweep's variant of the
    same engine and settings, and the rest in the sweeps' order."""
    oa, ob = ordered_variants(a), ordered_variants(b)
    key = lambda doc, v: (engine_of(doc, v), v[1], _settings(v))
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


def _count(runs, variant, n):
    return sum(1 for r in finished(runs) if variant_of(r) == variant and r["n"] == n)


def differences(a, b, va, vb, n):
    """What differs between variant va of A and vb of B at N, besides the
    figures: ["engines: A ..., B ...", "settings: ...", "repetitions: ..."]."""
    out = []
    if engine_of(a, va) != engine_of(b, vb):
        na, nb = engine_name(a, va), engine_name(b, vb)
        out.append("engines: A %s, B %s" % (na, nb) if na != nb else
                   "engines: same version, other build")
    if _settings(va) != _settings(vb):
        out.append("settings: A %s, B %s" % (_settings(va), _settings(vb)))
    ka, kb = _count(a["runs"], va, n), _count(b["runs"], vb, n)
    if ka != kb:
        out.append("repetitions: A %d, B %d" % (ka, kb))
    return out


def compare(a, b):
    """Rows of (flavour, n, phase, [tput A, tput B, change, p, verdict],
    [p99 A, p99 B, change, p, verdict], {"a": label, "b": label,
    "differs": [...]}) for every pair of variants (pair_variants) and every
    N both ran, and the lines saying what was not compared."""
    sa, sb = summarize(a["runs"]), summarize(b["runs"])
    pairs, only_a, only_b = pair_variants(a, b)
    rows, unpaired = [], []
    for va, vb in pairs:
        na = {n for (v, n) in sa if v == va}
        nb = {n for (v, n) in sb if v == vb}
        for n in sorted(na & nb):
            pairing = {"a": label(va, a), "b": label(vb, b),
                       "differs": differences(a, b, va, vb, n)}
            for phase in PHASES:
                row = [va[1], n, phase]
                for m in ("throughput", "p99"):
                    ma = sa[(va, n)][phase][m]["median"]
                    mb = sb[(vb, n)][phase][m]["median"]
                    change = (mb - ma) / ma if ma else float("nan")
                    xa = values(a["runs"], va, n, phase, m)
                    xb = values(b["runs"], vb, n, phase, m)
                    p = mann_whitney_p(xa, xb)
                    row.append([ma, mb, change, p, verdict(p, len(xa), len(xb))])
                row.append(pairing)
                rows.append(row)
        for side, v, doc, ns in (("A", va, a, na - nb), ("B", vb, b, nb - na)):
            for n in sorted(ns):
                unpaired.append("N = %d of %s is only in %s." % (n, label(v, doc), side))
    for side, vs, doc in (("A", only_a, a), ("B", only_b, b)):
        for v in vs:
            unpaired.append("%s is only in %s." % (label(v, doc), side))
    return rows, unpaired


def repetitions(doc):
    """The fewest finished repetitions of any variant and N."""
    counts = {}
    for r in finished(doc["runs"]):
        key = (variant_of(r), r["n"])
        counts[key] = counts.get(key, 0) + 1
    return min(counts.values()) if counts else 0


# ---- reading a results file

MAX_DEPTH = 64  # deeper JSON than this is no results.json


class _Odd(ValueError):
    pass


def _finite(text):
    value = float(text)
    if not math.isfinite(value):
        raise _Odd("%s is not a finite number" % text)
    return value


def _constant(name):
    raise _Odd("%s is not a finite number" % name)


def _depth(value):
    """Nesting depth of a JSON value, without recursion."""
    deepest, todo = 0, [(value, 1)]
    while todo:
        v, d = todo.pop()
        deepest = max(deepest, d)
        if isinstance(v, dict):
            todo += [(x, d + 1) for x in v.values()]
        elif isinstance(v, list):
            todo += [(x, d + 1) for x in v]
    return deepest


def _number(v):
    """A finite number a report can print: not a bool, no integer beyond
    what a float holds."""
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        return False
    return isinstance(v, float) or abs(v) < 2 ** 63


def _text_or_none(v):
    return v is None or isinstance(v, str)


def _texts(v):
    return isinstance(v, list) and all(isinstance(x, str) for x in v)


def _good_run(r):
    if not isinstance(r, dict) or not isinstance(r.get("flavour"), str) or \
            not isinstance(r.get("n"), int) or isinstance(r.get("n"), bool):
        return False
    if not _text_or_none(r.get("binary")) or not _text_or_none(r.get("settings")):
        return False
    if "command" in r and not _texts(r["command"]):
        return False
    if "repetition" in r and not (r["repetition"] is None or _number(r["repetition"])):
        return False
    if "samples" in r and not isinstance(r["samples"], str):
        return False
    if "error" in r:
        return isinstance(r["error"], str) and (r.get("status") is None or _number(r["status"]))
    phases = r.get("phases")
    if not isinstance(phases, dict):
        return False
    for phase in PHASES:
        cell = phases.get(phase)
        if not isinstance(cell, dict) or not all(_number(cell.get(m)) for m in ("n",) + METRICS):
            return False
    pct = r.get("percentiles_ns")
    if pct is not None and not (isinstance(pct, dict) and all(
            isinstance(pct.get(p), dict) and all(_number(x) for x in pct[p].values())
            for p in PHASES)):
        return False
    return True


def _context_problem(c):
    """What in a context is not as a sweep writes it, or None."""
    for field in ("wrenmill", "sqlite", "engine"):
        if field in c and not isinstance(c[field], str):
            return field
    if "compile_options" in c and not _texts(c["compile_options"]):
        return "compile_options"
    if "repeat" in c and not _number(c["repeat"]):
        return "repeat"
    engines = c.get("engines")
    if engines is not None:
        if not isinstance(engines, dict):
            return "engines"
        for e in engines.values():
            if not (isinstance(e, dict) and isinstance(e.get("sqlite"), str) and
                    isinstance(e.get("engine"), str) and _texts(e.get("compile_options")) and
                    _text_or_none(e.get("name"))):
                return "engines"
    variants = c.get("variants")
    if variants is not None and not (isinstance(variants, list) and all(
            isinstance(v, list) and len(v) == 3 and _text_or_none(v[0]) and
            isinstance(v[1], str) and _text_or_none(v[2]) for v in variants)):
        return "variants"
    return None


def load_results(path):
    """A results document, or a SweepError of one line saying what is
    wrong with the file."""
    name = shown(path)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise SweepError("%s: %s" % (name, e.strerror or e))
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise SweepError("%s: not UTF-8 text (byte 0x%02x at offset %d)" % (
            name, data[e.start], e.start))
    if not text.strip():
        raise SweepError("%s: empty file, not a results.json" % name)
    try:
        doc = json.loads(text, parse_float=_finite, parse_constant=_constant)
    except RecursionError:
        raise SweepError("%s: nested too deeply to be a results.json" % name)
    except ValueError as e:
        raise SweepError("%s: not JSON (%s)" % (name, shown(e)))
    if _depth(doc) > MAX_DEPTH:
        raise SweepError("%s: nested too deeply to be a results.json" % name)
    if not isinstance(doc, dict) or not isinstance(doc.get("runs"), list) or \
            not isinstance(doc.get("context"), dict):
        raise SweepError("%s: not a wrenmill-sweep results.json (it needs \"context\" and "
                         "\"runs\")" % name)
    problem = _context_problem(doc["context"])
    if problem:
        raise SweepError("%s: its context's \"%s\" is not as a sweep writes it" % (name, problem))
    for i, r in enumerate(doc["runs"]):
        if not _good_run(r):
            raise SweepError("%s: run %d is not a wrenmill run record" % (name, i))
    return doc
