"""What report.html shows, as data: the answer, what differs between the
series, the charts, the figures, the timelines, the machine and the
commands, each taken from the records the run writes (results.json's
runs and ratios, compare.json's verdicts), never worked out anew. The
page (page.py) draws it; every figure keeps its exact value, so that
what the page shows on hover is the record's number.

A series is what one colour stands for: a variant (binary, flavour,
settings, shape) of a timed or counted sweep, a variant and load setting
of a concurrent one, a compared pair in a comparison."""

import math

from .. import intervals
from ..markdown import placement_line
from ..results import command_text
from ..variants import in_force, label, ordered_variants

# The page's bounds: at most this many points a series of one chart draws
# (more runs are summarised, each point the centre, lowest and highest of
# consecutive blocks), commands and disturbed runs listed, timeline lines.
MAX_POINTS = 200
MAX_RUN_POINTS = 12000   # all the per-run charts' points together
MAX_COMMANDS = 60
MAX_DISTURBED = 20
MAX_TIMELINES = 8


def number(v):
    """v as the page holds it: the record's own number, None when not a
    finite number."""
    if v is None or isinstance(v, bool) or not isinstance(v, (int, float)):
        return None
    if isinstance(v, float) and not math.isfinite(v):
        return None
    return v


def verdict_of(stands_out):
    """results.json's stands_out as the page's verdict, as summary.md says it."""
    return "cannot tell" if stands_out is None else "yes" if stands_out else "no"


def direction(ratio, stands_out, higher_better):
    """"regression", "improvement" or "same" (the interval includes 1 or
    cannot tell): what a verdict means for the user."""
    if not stands_out or ratio is None:
        return "same"
    return "improvement" if (ratio > 1) == higher_better else "regression"


ORDER = {"regression": 0, "improvement": 1, "same": 2}


def answer_order(rows):
    """Regressions first, tails (p99) before throughput within each, then
    by how far the ratio lies from 1."""
    def key(r):
        far = abs(math.log(r["ratio"])) if r.get("ratio") else 0
        return (ORDER[r["direction"]], 0 if r["figure"].startswith("p99") else 1, -far)
    return sorted(rows, key=key)


# ---- the series and what differs between them

def variant_series(doc, variants):
    return [{"name": label(v, doc)} for v in variants]


def differences(doc, variants, extra=None):
    """(rows, same): rows [{"what", "values": [one per series]}] of what
    differs between the series (engine, compile options one by one,
    settings and what is in force, data shape, load), same [(what, value)]
    of what all share. extra: further [(what, [values])] (the load)."""
    engines = doc.context.get("engines") or {}
    items = []

    def engine(v, key):
        e = engines.get(v[0]) or {}
        return e.get(key) or doc.context.get(key)
    items.append(("engine", [str(engine(v, "engine") or "?") for v in variants]))
    items.append(("binary", [str(v[0]) for v in variants]))
    items.append(("flavour", [v[1] for v in variants]))
    items.append(("settings", [v[2] or ("WAL/FULL" if v[1] == "durable" else "-")
                               for v in variants]))
    items.append(("in force (journal/synchronous)",
                  [in_force(v, doc) or "-" if v[1] == "durable" else "-" for v in variants]))
    items.append(("data shape", [v[3].text() if len(v) > 3 and v[3] is not None and
                                 v[3].parts() else "default" for v in variants]))
    items += extra or []
    options = [list(engine(v, "compile_options") or []) for v in variants]
    every = [o for o in dict.fromkeys(o for opts in options for o in opts)]
    shared = [o for o in every if all(o in opts for opts in options)]
    for o in every:
        if o not in shared:
            items.append(("compile option " + o, ["yes" if o in opts else "no" for opts in options]))
    rows, same = [], []
    for what, values in items:
        if len(set(values)) > 1:
            rows.append({"what": what, "values": values})
        else:
            same.append((what, values[0] if values else "-"))
    same.append(("compile options", ", ".join(shared) or "-"))
    return rows, same


# ---- charts

def dot(series, group, y, lo=None, hi=None, tip=""):
    return {"s": series, "g": group, "y": number(y), "lo": number(lo), "hi": number(hi),
            "tip": tip}


def chart(cid, title, unit, groups, points, log=False, ref=None, note=""):
    """A chart of dots along groups (x categories), one colour per series,
    each dot with its whisker from lo to hi."""
    return {"id": cid, "type": "dots", "title": title, "unit": unit, "groups": groups,
            "points": [p for p in points if p["y"] is not None], "log": log, "ref": ref,
            "note": note}


def line_chart(cid, title, unit, xlabel, lines, log=False, note=""):
    """A chart of lines along a numeric x: lines [{"s", "name", "points":
    [[x, y, lo, hi]], "marks": [x]}]."""
    return {"id": cid, "type": "lines", "title": title, "unit": unit, "xlabel": xlabel,
            "lines": lines, "log": log, "note": note}


def binned(values, most=MAX_POINTS):
    """[[x, centre, lo, hi]] of (x, y) values, at most `most` points: more
    are summarised in bins of consecutive ones (the centre, lowest and
    highest of each); (points, summarised)."""
    values = [(x, y) for x, y in values if y is not None]
    if len(values) <= most:
        return [[x, number(y), None, None] for x, y in values], False
    k = -(-len(values) // most)
    out = []
    for i in range(0, len(values), k):
        part = [y for _, y in values[i:i + k]]
        out.append([values[i][0], number(intervals.centre(part)), number(min(part)),
                    number(max(part))])
    return out, True


# ---- the machine and the commands

def machine(context):
    """[(what, value)] of the machine and the plan a context records."""
    c = context
    out = [(k, c[k]) for k in ("cpu", "cores", "kernel", "dir", "filesystem", "date", "wrenmill",
                               "repeat", "seed") if c.get(k) is not None]
    place = placement_line(c)
    if place:
        out.append(("placement", place))
    for k in ("testbed", "governor"):  # recorded by later sweeps: shown as they are
        if c.get(k) is not None:
            out.append((k, c[k]))
    return [(k, str(v)) for k, v in out]


def disturbed(doc):
    """{"count", "of", "shown": [command, reasons, replaced]} of the runs the
    disturbance rule flagged, at most MAX_DISTURBED named."""
    flagged = [r for r in doc.runs if r.disturbance and r.disturbance.get("disturbed")]
    return {"count": len(flagged), "of": len(doc.runs),
            "shown": [[command_text(r.command), ", ".join(r.disturbance.get("reasons") or
                                                          ["flagged"]), bool(r.replaced)]
                      for r in flagged[:MAX_DISTURBED]]}


def commands(doc, key=lambda r: (r.variant, r.n)):
    """{"sweep": the sweep's own command, "runs": [[series label, command]]
    one per variant and N (its first run), "count", "omitted"}: the exact
    commands, WRENMILL_ variables first, as results.json records them."""
    argv = doc.context.get("sweep")
    seen, runs = set(), []
    for r in doc.runs:
        k = key(r)
        if k in seen or not r.command:
            continue
        seen.add(k)
        runs.append([label(r.variant, doc) + ", N=%d" % r.n, command_text(r.command)])
    return {"sweep": command_text(argv) if argv else None, "runs": runs[:MAX_COMMANDS],
            "count": len(doc.runs), "omitted": max(0, len(runs) - MAX_COMMANDS)}


def base_model(doc, kind, title):
    return {"kind": kind, "title": title, "date": doc.context.get("date"),
            "machine": machine(doc.context), "disturbed": disturbed(doc),
            "commands": commands(doc), "timelines": [], "notes": [],
            "stopped": bool(doc.interrupted) or any(r.failed for r in doc.runs),
            "gate": None}


def phases_of(doc):
    return [p for p in doc.workloads()
            if any(r.phases and p in r.phases and r.phases[p]["n"] for r in doc.finished())]


def ordered(doc):
    return ordered_variants(doc)
