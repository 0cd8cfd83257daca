"""Two sweeps compared: the verdicts as data (compare.json's "verdicts",
which report.html shows), and the comparison's page."""

from ..markdown import engine_differences
from . import model
from .model import answer_order, chart, direction, dot, number


def _rounded(v):
    return None if v is None else round(v, 6)


def verdicts(rows):
    """compare.json's "verdicts": per compared row and figure, B over A
    with its interval and verdict as compare.md gives them: [{"flavour",
    "n", "phase", "figure" (throughput, p50 (concurrent), p99, p99.9 or
    instructions_per_op), "a",
    "b" (the variants' labels), "ratio", "ci_low", "ci_high", "level" (null:
    no confidence level, the counts' lowest and highest pair), "stands_out",
    "verdict" ("yes", "no", "cannot tell"), "direction" ("regression",
    "improvement", "same"), "a_centre", "b_centre", "unit", "differs"}]."""
    out = []
    for r in rows:
        if hasattr(r, "throughput"):
            shown = (("throughput", r.throughput, True),) + (
                (("p50", r.p50, False),) if getattr(r, "p50", None) is not None else ()) + (
                ("p99", r.p99, False),) + (
                (("p99.9", r.p999, False),) if getattr(r, "p999", None) is not None else ())
            for figure, c, higher in shown:
                iv = c.interval
                out.append({"flavour": r.flavour, "n": r.n, "phase": r.phase, "figure": figure,
                            "a": r.a, "b": r.b, "ratio": _rounded(iv.ratio),
                            "ci_low": _rounded(iv.ci_low), "ci_high": _rounded(iv.ci_high),
                            "level": None if iv.ratio is None else round(iv.level, 4),
                            "stands_out": iv.stands_out, "verdict": iv.verdict(),
                            "direction": direction(iv.ratio, iv.stands_out, higher),
                            "a_centre": _rounded(c.a), "b_centre": _rounded(c.b), "unit": c.unit,
                            "differs": list(r.differs)})
        else:
            c = r.ratio
            low, high = (c.ratio, c.ratio) if c.pairs is None else c.pairs
            stands = None if c.ratio is None else not low <= 1 <= high
            out.append({"flavour": r.flavour, "n": r.n, "phase": r.phase,
                        "figure": "instructions_per_op", "a": r.label_a, "b": r.label_b,
                        "ratio": _rounded(c.ratio), "ci_low": _rounded(low),
                        "ci_high": _rounded(high), "level": None, "stands_out": stands,
                        "verdict": model.verdict_of(stands),
                        "direction": direction(c.ratio, stands, False),
                        "a_centre": _rounded(r.a.get("instructions_per_op")),
                        "b_centre": _rounded(r.b.get("instructions_per_op")),
                        "unit": "instructions/op", "differs": list(r.differs)})
    return out


def compare_model(a, b, names, records, unpaired, argv=None):
    """The comparison's page from the verdicts compare.json records."""
    pairs = []
    for v in records:
        if (v["a"], v["b"]) not in pairs:
            pairs.append((v["a"], v["b"]))
    index = {p: i for i, p in enumerate(pairs)}
    m = {"kind": "compare", "title": "wrenmill comparison", "date": None, "notes": [],
         "timelines": [], "stopped": False, "gate": None,
         "series": [{"name": pa if pa == pb else "A %s; B %s" % (pa, pb)} for pa, pb in pairs]}
    rows = []
    for v in records:
        rows.append(dict(v, s=index[(v["a"], v["b"])], name=m["series"][index[(v["a"], v["b"])]]
                         ["name"], against="A", figure=v["figure"].replace("_per_op", "/op")))
    m["answer"] = {"rows": answer_order(rows), "lines": [], "what":
                   "B over A per pair of variants, N and workload: the Hodges-Lehmann estimate "
                   "over every pair of repetitions with its interval (Mann-Whitney rank test; the "
                   "two sweeps ran apart, so their repetitions are not paired), or for counts "
                   "the ratio of centres between the lowest and highest pair. Throughput above "
                   "1: B is faster; p99 and instructions below 1: B is quicker."}
    diffs = engine_differences(a.context, b.context)
    m["differences"] = [{"what": "A and B", "values": [d]} for d in diffs] + [
        {"what": "%s, N=%d" % (p[0] if p[0] == p[1] else "A %s; B %s" % p, n),
         "values": [d]} for p in pairs for n, d in
        dict.fromkeys((v["n"], "; ".join(v["differs"])) for v in records
                      if (v["a"], v["b"]) == p and v["differs"])]
    m["differences"] += [{"what": "not compared", "values": [u]} for u in unpaired]
    m["series_diff_single"] = True
    m["same"] = [("A", names[0]), ("B", names[1])]
    phases = list(dict.fromkeys((v["phase"], v["n"]) for v in records))
    ns = {n for _, n in phases}
    groups = [p if len(ns) == 1 else "%s N=%d" % (p, n) for p, n in phases]
    charts = []
    for figure in dict.fromkeys(v["figure"] for v in records):
        pts = [dot(r["s"], phases.index((r["phase"], r["n"])), r["ratio"], r["ci_low"],
                   r["ci_high"], "%s: %s %s \u2192 %s %s" % (
                       r["verdict"], r["direction"], number(r["a_centre"]),
                       number(r["b_centre"]), r["unit"])) for r in rows
               if r["figure"] == figure.replace("_per_op", "/op") and r["ratio"] is not None]
        charts.append(chart("compare-" + figure.replace(".", "_"), "%s, B over A, with its "
                            "interval" % figure.replace("_per_op", " per operation"), "B/A",
                            groups, pts, log=True, ref=1))
    m["charts"] = charts
    m["table"] = {"columns": [("pair", "text"), ("flavour", "text"), ("N", "num"),
                              ("phase", "text"), ("figure", "text"), ("A centre", "num"),
                              ("B centre", "num"), ("unit", "text"), ("B/A", "num"),
                              ("low", "num"), ("high", "num"), ("verdict", "text"),
                              ("meaning", "text")],
                  "rows": [{"s": r["s"], "cells": [r["name"], r["flavour"], r["n"], r["phase"],
                                                   r["figure"], r["a_centre"], r["b_centre"],
                                                   r["unit"], r["ratio"], r["ci_low"],
                                                   r["ci_high"], r["verdict"], r["direction"]]}
                           for r in rows],
                  "what": "Every compared figure, the centres over each sweep's repetitions "
                          "(the Hodges-Lehmann estimate) as context."}
    m["machine"] = [("A " + k, v) for k, v in model.machine(a.context)] + [
        ("B " + k, v) for k, v in model.machine(b.context)]
    da, db = model.disturbed(a), model.disturbed(b)
    m["disturbed"] = {"count": da["count"] + db["count"], "of": da["of"] + db["of"],
                      "shown": (da["shown"] + db["shown"])[:model.MAX_DISTURBED]}
    ca, cb = model.commands(a), model.commands(b)
    m["commands"] = {"sweep": None, "runs": [], "count": 0, "omitted": 0, "extra": [
        x for x in (("The comparison", argv), ("Sweep A", ca["sweep"]), ("Sweep B", cb["sweep"]))
        if x[1]]}
    return m
