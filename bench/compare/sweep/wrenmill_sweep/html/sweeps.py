"""report.html's data of a sweep of each kind: timed (and the noise
command's), counted and concurrent, from its Results."""

from ..kinds.concurrent.axes import setting_text
from ..kinds.concurrent.figures import finished as concurrent_runs
from ..kinds.concurrent.figures import setting_of, summarize as concurrent_summary
from ..kinds.concurrent.timeline import first_runs
from ..kinds.counted.figures import count_keys, count_summary
from ..kinds.timed.figures import summarize
from ..kinds.timed.report import noise_lines
from ..shape import variant_of_json
from ..variants import label
from . import model
from .model import answer_order, binned, chart, direction, dot, line_chart, number, verdict_of


def _answer_rows(doc, variants, higher_better, figure):
    """The answer's rows from results.json's "ratios": each compared
    variant's ratio over its base with the interval and verdict recorded."""
    index = {v: i for i, v in enumerate(variants)}
    rows = []
    for r in doc.ratios or []:
        v, base = variant_of_json(r["variant"]), variant_of_json(r["base"])
        rows.append({"s": index.get(v), "against": label(base, doc), "name": label(v, doc),
                     "flavour": r["flavour"], "n": r["n"], "phase": r["phase"],
                     "figure": figure, "ratio": r["ratio"], "ci_low": r["ci_low"],
                     "ci_high": r["ci_high"], "level": r["level"],
                     "verdict": verdict_of(r["stands_out"]),
                     "direction": direction(r["ratio"], r["stands_out"], higher_better)})
    return answer_order(rows)


def _groups(doc, phases):
    """The x groups of a chart: each phase, and its N when there are several."""
    ns = sorted({r.n for r in doc.finished()})
    return [(p, n) for n in ns for p in phases], ns


def _group_name(g, ns):
    return g[0] if len(ns) == 1 else "%s N=%d" % g


def timed_model(doc, counted=False):
    """The page of a timed sweep (or a noise sweep, or with `counted` a
    counted sweep's, by instructions per operation)."""
    variants = model.ordered(doc)
    title = ("wrenmill counted sweep" if counted else
             "wrenmill noise" if doc.noise is not None else "wrenmill sweep")
    m = model.base_model(doc, "counted" if counted else "timed", title)
    m["series"] = model.variant_series(doc, variants)
    m["differences"], m["same"] = model.differences(doc, variants)
    m["answer"] = {"rows": _answer_rows(doc, variants, not counted,
                                        "instructions/op" if counted else "throughput"),
                   "lines": noise_lines(doc) if doc.noise is not None else [],
                   "what": ("instructions per operation of each variant over the first of its "
                            "flavour (below 1: fewer)" if counted else
                            "throughput of each variant over the first of its flavour: the "
                            "Hodges-Lehmann estimate of the paired blocks' ratios, its interval "
                            "exact Wilcoxon signed-rank (above 1: faster)")}
    phases = model.phases_of(doc)
    groups, ns = _groups(doc, phases)
    names = [_group_name(g, ns) for g in groups]
    index = {v: i for i, v in enumerate(variants)}
    charts = []
    if m["answer"]["rows"]:
        pts = [dot(r["s"], names.index(_group_name((r["phase"], r["n"]), ns)), r["ratio"],
                   r["ci_low"], r["ci_high"], "%s %s" % (r["verdict"], r["direction"]))
               for r in m["answer"]["rows"] if (r["phase"], r["n"]) in groups]
        charts.append(chart("ratios", ("Instructions per operation" if counted else "Throughput")
                            + " over the first variant of its flavour, with its interval",
                            "ratio", names, pts, log=True, ref=1))
    if doc.tails and not counted:
        # results.json's "tails": a group per phase and percentile (and N).
        tails = [(t["phase"] + " p" + t["percentile"], t["n"]) for t in doc.tails]
        tails = [g for g in [(p + " p" + q, n) for (p, n) in groups for q in ("99", "99.9")]
                 if g in tails]
        tnames = [_group_name(g, ns) for g in tails]
        pts = [dot(index.get(variant_of_json(t["variant"])),
                   tails.index((t["phase"] + " p" + t["percentile"], t["n"])), t["ratio"],
                   t["ci_low"], t["ci_high"], "%s %s" % (verdict_of(t["stands_out"]), direction(
                       t["ratio"], t["stands_out"], False))) for t in doc.tails]
        charts.append(chart("tails", "Tail latency (p99, p99.9) over the first variant of its "
                            "flavour, with its interval (above 1: slower)", "ratio", tnames,
                            pts, log=True, ref=1))
    summary = summarize(doc)
    figures = []
    for (v, n), cell in summary.items():
        for phase in doc.workloads():
            c = cell.get(phase)
            if c is None:
                continue
            row = {"s": index[v], "n": n, "phase": phase,
                   "ops": [number(c["throughput"][k]) for k in ("centre", "min", "max")]}
            for name in ("p50", "p99", "99.9", "max"):
                if name in c:
                    row[name] = [number(c[name][k]) for k in ("centre", "min", "max")]
            figures.append(row)
    if not counted:
        tp = [dot(f["s"], names.index(_group_name((f["phase"], f["n"]), ns)), *f["ops"],
                  tip="centre over %s" % _reps(doc, variants[f["s"]], f["n"]))
              for f in figures if (f["phase"], f["n"]) in groups]
        charts.append(chart("throughput", "Throughput: the centre over the repetitions, "
                            "bars from the lowest to the highest", "ops/s", names, tp, log=True))
        for name in ("p50", "p99"):
            lat = [dot(f["s"], names.index(_group_name((f["phase"], f["n"]), ns)),
                       *f[name]) for f in figures if name in f and
                   (f["phase"], f["n"]) in groups]
            charts.append(chart("latency-" + name, "Latency %s: the centre over the "
                                "repetitions, lowest to highest" % name, "us", names, lat,
                                log=True))
        per_line = max(20, min(model.MAX_POINTS, model.MAX_RUN_POINTS // max(
            1, len(variants) * len(ns) * len(phases))))
        for phase in phases:
            lines = []
            for v in variants:
                for n in ns:
                    runs = sorted((r for r in doc.finished() if r.variant == v and r.n == n),
                                  key=lambda r: r.repetition or 0)
                    pts, squeezed = binned([((r.repetition or 0) + 1, r.phases[phase]["throughput"])
                                            for r in runs], per_line)
                    if pts:
                        lines.append({"s": index[v], "name": label(v, doc) + (
                            "" if len(ns) == 1 else ", N=%d" % n), "points": pts, "marks": []})
                        if squeezed:
                            m["notes"].append("Each run's %s throughput: %d blocks summarised "
                                              "as at most %d points (centre, lowest and highest "
                                              "of consecutive blocks)."
                                              % (phase, len(runs), per_line))
            ys = [p[1] for x in lines for p in x["points"] if p[1]]
            charts.append(line_chart("runs-" + phase, "%s: the throughput of each run, block "
                                     "by block" % phase, "ops/s", "block", lines,
                                     log=bool(ys) and max(ys) > 10 * min(ys)))
    columns = [("variant", "text"), ("N", "num"), ("phase", "text"), ("ops/s centre", "num"),
               ("ops/s min", "num"), ("ops/s max", "num")]
    lat_unit = "us"
    rows = []
    counts = count_summary(doc) if counted else {}
    keys = count_keys(doc) if counted else []
    if counted:
        # Under callgrind the clock times the simulator: counts only.
        columns = columns[:3] + [(k.replace("_per_op", "/op") + " centre", "num") for k in keys] + [
            ("instructions/op min", "num"), ("instructions/op max", "num")]
        cpts = []
        for (v, n), cell in counts.items():
            for phase in doc.workloads():
                s = (cell.get(phase) or {}).get("instructions_per_op")
                if s is not None and (phase, n) in groups:
                    cpts.append(dot(index[v], names.index(_group_name((phase, n), ns)),
                                    s["centre"], s["min"], s["max"]))
        charts.insert(1 if charts else 0, chart(
            "instructions", "Instructions per operation of each workload's timed loop: the "
            "centre over the repetitions, lowest to highest", "instructions/op", names, cpts,
            log=True))
    else:
        columns += [("p50 %s centre" % lat_unit, "num"), ("p99 %s centre" % lat_unit, "num"),
                    ("p99 min", "num"), ("p99 max", "num"),
                    ("p99.9 %s centre" % lat_unit, "num"), ("max %s centre" % lat_unit, "num")]
    for f in figures:
        cells = [m["series"][f["s"]]["name"], f["n"], f["phase"]]
        if counted:
            c = counts.get((variants[f["s"]], f["n"]), {}).get(f["phase"], {})
            ipo = c.get("instructions_per_op")
            cells += [number(c[k]["centre"]) if c.get(k) else None for k in keys] + [
                number(ipo and ipo["min"]), number(ipo and ipo["max"])]
        else:
            cells += f["ops"] + [f.get("p50", [None])[0]] + (f.get("p99") or [None] * 3) + \
                [f.get("99.9", [None])[0], f.get("max", [None])[0]]
        rows.append({"s": f["s"], "cells": cells})
    m["table"] = {"columns": columns, "rows": rows,
                  "what": "Centre (the Hodges-Lehmann estimate, the one centre of every figure "
                          "of the sweep), lowest and highest over the repetitions; " + (
                              "per operation of each workload's timed loop, counted by callgrind."
                              if counted else "latency in microseconds, from the binary's exact "
                              "nanoseconds.")}
    m["charts"] = charts
    if doc.context.get("samples"):
        m["notes"].append("The samples' distribution and timeline are the charts distribution "
                          "and timeline (.svg, .png) beside this page: the samples themselves "
                          "are too many to embed.")
    return m


def _reps(doc, v, n):
    k = len([r for r in doc.finished() if r.variant == v and r.n == n])
    return "%d repetition%s" % (k, "" if k == 1 else "s")


ROLE_FIGURES = (("ops_per_s", "ops/s"), ("p99_us", "p99 us"), ("busy_waits", "busy waits"))


def concurrent_model(doc):
    """The page of a concurrent sweep: a series per variant and load
    setting."""
    m = model.base_model(doc, "concurrent", "wrenmill concurrent sweep")
    rows = concurrent_summary(doc)
    keys = []
    for row in rows:
        if (row.variant, row.setting) not in keys:
            keys.append((row.variant, row.setting))
    index = {k: i for i, k in enumerate(keys)}
    m["series"] = [{"name": label(v, doc) + ", " + setting_text(s)} for v, s in keys]
    load = [("readers R", [str(s[0]) for _, s in keys]), ("writers W", [str(s[1]) for _, s in keys]),
            ("batch K", [str(s[2]) for _, s in keys]),
            ("workers", ["processes" if s[3] else "threads" for _, s in keys]),
            ("load", [setting_text(s).split(" ", 4)[4] if len(setting_text(s).split(" ")) > 4
                      else "-" for _, s in keys])]
    m["differences"], m["same"] = model.differences(doc, [v for v, _ in keys], load)
    m["commands"] = model.commands(doc, key=lambda r: (r.variant, r.concurrent and setting_of(r),
                                                       r.n))
    ns = sorted({row.n for row in rows})
    roles = [r for r in ("reader", "writer", "client") if any(r in row.roles for row in rows)]
    answer, table, charts = [], [], []
    for row in rows:
        for role in roles:
            x = row.roles.get(role)
            if not x:
                continue
            ops, p99 = x.get("ops_per_s"), x.get("p99_us")
            answer.append({"s": index[(row.variant, row.setting)], "n": row.n, "role": role,
                           "ops": ops and number(ops["centre"]), "ops_lo": ops and number(ops["min"]),
                           "ops_hi": ops and number(ops["max"]),
                           "p99": p99 and number(p99["centre"]), "runs": row.runs,
                           "starved": x.get("starved", 0), "saturated": x.get("saturated", 0)})
            table.append({"s": index[(row.variant, row.setting)], "cells": [
                m["series"][index[(row.variant, row.setting)]]["name"], row.n, role, row.runs] + [
                number(x[f][k]) if x.get(f) else None for f, _ in ROLE_FIGURES
                for k in ("centre", "min", "max")] + [
                x.get("starved", 0),
                number(row.checkpoints["count"]["centre"]) if row.checkpoints else None]})
    m["answer"] = {"rows": [], "concurrent": answer, "lines": [],
                   "what": "Each role's operations per second and response p99 over the "
                           "repetitions (centre, lowest to highest): a concurrent sweep gives "
                           "no verdict between its series."}
    groups = [r if len(ns) == 1 else "%s N=%d" % (r, n) for n in ns for r in roles]
    for f, unit in ROLE_FIGURES:
        pts = []
        for row in rows:
            for role in roles:
                x = (row.roles.get(role) or {}).get(f)
                if x:
                    g = role if len(ns) == 1 else "%s N=%d" % (role, row.n)
                    pts.append(dot(index[(row.variant, row.setting)], groups.index(g),
                                   x["centre"], x["min"], x["max"], "%d runs" % row.runs))
        charts.append(chart("roles-" + f, "Each role's %s: the centre over the repetitions, "
                            "lowest to highest" % unit, unit, groups, pts, log=f != "busy_waits"))
    m["charts"] = charts
    m["table"] = {"columns": [("series", "text"), ("N", "num"), ("role", "text"), ("runs", "num")] +
                  [("%s %s" % (u, k), "num") for _, u in ROLE_FIGURES
                   for k in ("centre", "min", "max")] + [("starved runs", "num"),
                                                         ("checkpoints centre", "num")],
                  "rows": table,
                  "what": "Per series, N and role over the repetitions: centre (the "
                          "Hodges-Lehmann estimate), lowest and highest."}
    m["timelines"] = timelines(doc, index)
    return m


def timelines(doc, index):
    """Interval by interval, the first repetition of each series and N with
    intervals (a percentile of one interval is not averaged over runs): per
    role operations per second and response p99, and the WAL's size, each
    interval with checkpoints marked."""
    every = first_runs(doc)
    runs = every[:model.MAX_TIMELINES]
    if not runs:
        return []
    roles = [r for r in ("reader", "writer", "client")
             if any(r in x["roles"] for run, _ in runs for x in run.concurrent["intervals"])]
    out = []
    for role in roles:
        for f, unit, title in (("ops", "ops/s", "operations per second"),
                               ("p99_ns", "us", "response p99")):
            lines = []
            for run, setting in runs:
                iv = run.concurrent["intervals"]
                starts = [x["t_s"] for x in iv]
                ends = starts[1:] + [max(run.concurrent["seconds"], starts[-1])]
                pts = []
                for x, end in zip(iv, ends):
                    got = x["roles"].get(role)
                    if got is None:
                        continue
                    y = got["operations"] / max(end - x["t_s"], 1e-9) if f == "ops" else (
                        None if got.get("p99_ns") is None else got["p99_ns"] / 1000)
                    pts.append([x["t_s"], number(y), None, None])
                if pts:
                    lines.append({"s": index[(run.variant, setting)],
                                  "name": "%s, N=%d" % (
                                      label(run.variant, doc) + ", " + setting_text(setting),
                                      run.n),
                                  "points": pts[:model.MAX_POINTS],
                                  "marks": [x["t_s"] for x in iv if x.get("checkpoints")]})
            if lines:
                out.append(line_chart("timeline-%s-%s" % (role, f), "%ss: %s in each interval, "
                                      "checkpoints marked" % (role.capitalize(), title), unit,
                                      "interval start, seconds into the measured window", lines,
                                      log=f != "ops"))
    wal = []
    for run, setting in runs:
        iv = run.concurrent["intervals"]
        pts = [[x["t_s"], number(x["wal_bytes"] / 2 ** 20), None, None] for x in iv
               if x.get("wal_bytes")]
        if pts:
            wal.append({"s": index[(run.variant, setting)], "name": "%s, N=%d" % (
                label(run.variant, doc) + ", " + setting_text(setting), run.n), "points": pts,
                "marks": [x["t_s"] for x in iv if x.get("checkpoints")]})
    if wal:
        out.append(line_chart("timeline-wal", "The WAL's largest size at a commit in each "
                              "interval, checkpoints marked", "MiB",
                              "interval start, seconds into the measured window", wal))
    if len(every) > len(runs):
        out[0]["note"] = "The first %d of %d lines." % (len(runs), len(every))
    return out


def sweep_model(doc, kind_name):
    if kind_name == "concurrent":
        return concurrent_model(doc)
    return timed_model(doc, counted=kind_name == "counted")


def runs_finished(doc, kind_name):
    return concurrent_runs(doc) if kind_name == "concurrent" else doc.finished()
