"""A concurrent sweep's summary.md and its charts, `scaling` and `batch`,
written from the figures of concurrency; this module only formats and
draws.

Path of a concurrent sweep: arguments (cli) -> configuration (config) ->
runs (concurrency, running) -> results (results) -> figures (concurrency)
-> reports (here)."""

from . import charts
from .concurrency import (batch_lines, ideal, scaling_lines, starved_runs,
                          starved_text, summarize)
from .errors import plural
from .figures import label
from .markdown import context_lines, disturbed_lines, stopped_lines


def _n(v):
    if v >= 100 or float(v).is_integer():
        return "{:,}".format(int(round(v)))
    return "%.1f" % v


def _cell(s):
    """median (min–max); "-" for none (a latency of a role that always starved)."""
    if s is None:
        return "-"
    if s["min"] == s["max"]:
        return _n(s["median"])
    return "%s (%s–%s)" % (_n(s["median"]), _n(s["min"]), _n(s["max"]))


def _latency_cell(role, runs):
    """A role's p99 cell: "-" when it starved in every run, and when it
    starved in some, how many: its latency is over the others only."""
    cell = _cell(role["p99_us"])
    if 0 < role["starved"] < runs:
        cell += ", starved in %d of %d" % (role["starved"], runs)
    return cell


def _role_cells(role, figures, runs):
    if not role:
        return ["-"] * len(figures)
    return [_latency_cell(role, runs) if f == "p99_us" else _cell(role[f]) for f in figures]


def starved_lines(doc):
    """The runs in which a role completed nothing, when any: their
    latencies are shown as "-", never as 0."""
    runs = starved_runs(doc)
    if not runs:
        return []
    out = ["", "## Starved roles", "",
           "Runs in which a role completed no operation in the measured window (its latency "
           "is \"-\": there is none):", ""]
    for run, roles in runs:
        out.append("- `%s` (block %s): %s." % (
            " ".join(run.command), "-" if run.repetition is None else run.repetition + 1,
            "; ".join(starved_text(x) for x in roles)))
    return out


def summary_markdown(doc):
    rows = summarize(doc)
    c = doc.context.get("concurrent", {})
    # The context's first line, with the repetitions of the concurrent runs.
    first, *rest = context_lines(doc)
    planned = doc.context.get("repeat", 0)
    done = sorted({row.runs for row in rows}) or [0]
    reps = plural(planned, "repetition") if done == [planned] else "%s of %s" % (
        "%d" % done[0] if len(done) == 1 else "%d to %d" % (done[0], done[-1]),
        plural(planned, "planned repetition"))
    first = first[:first.rfind("; ") + 2] + reps + "."
    out = ["# wrenmill concurrent sweep", "", first] + rest + [
        "", "Each run: the seed of N items, then R readers and W writers together, %g s measured "
        "after %g s not counted." % (c.get("seconds", 0), c.get("run_warmup", 0)), ""]
    out += stopped_lines(doc, "the tables hold")
    head = ["variant", "N", "R", "W", "K", "workers", "runs", "reader ops/s", "reader p99 us",
            "reader busy waits", "reader busy failures", "writer statements/s",
            "writer transactions/s", "writer p99 us", "writer busy waits",
            "writer busy failures", "checkpoints"]
    out += ["Median over the repetitions, in brackets minimum–maximum. Reader p99 per "
            "statement, writer p99 per transaction.", "",
            "| " + " | ".join(head) + " |", "|---|" + "---:|" * 4 + "---|" + "---:|" * 11]
    for row in rows:
        r, w, k, p = row.setting
        rd, wr = row.roles.get("reader"), row.roles.get("writer")
        cells = [label(row.variant, doc), "%d" % row.n, "%d" % r, "%d" % w,
                 "-" if k is None else "%d" % k, "processes" if p else "threads", "%d" % row.runs]
        cells += _role_cells(rd, ("ops_per_s", "p99_us", "busy_waits", "busy_failures"), row.runs)
        cells += _role_cells(wr, ("ops_per_s", "transactions_per_s", "p99_us", "busy_waits",
                                  "busy_failures"), row.runs)
        cells.append(_cell(row.checkpoints["count"]) if row.checkpoints else "-")
        out.append("| " + " | ".join(cells) + " |")
    return "\n".join(out + starved_lines(doc) + disturbed_lines(doc)) + "\n"


def _line_name(doc, variant, parts, n, many_n):
    """A line's legend entry; the variant named only when there are several."""
    listed = doc.context.get("variants") or []
    head = label(variant, doc) + ", " if len(listed) > 1 else ""
    return "%s%s%s" % (head, parts, ", N=%d" % n if many_n else "")


def _tail(role):
    """A role's median p99 for the log axis (0 us drawn at 0.5), None when
    the role always starved."""
    p99 = role["p99_us"]
    return None if p99 is None else max(p99["median"], 0.5)


def _axis(values, log=False):
    lo, hi = min(values), max(values)
    return charts._range(lo, hi, log=log)


def scaling_chart(doc, out, rows):
    lines = scaling_lines(rows)
    if not lines:
        return
    many_n = len({row.n for row in rows}) > 1
    files, reads, commits, tails = [], [], [], []
    rs, ys, cs, ps = [], [], [], []
    for i, ((variant, w, k, p, n), points) in enumerate(lines.items()):
        name = _line_name(doc, variant, "W=%d%s %s" % (w, "" if k is None else " K=%d" % k,
                                                       "processes" if p else "threads"), n, many_n)
        f = "scaling-%d.dat" % i
        data = []
        for (r, row), (_, best) in zip(points, ideal(points)):
            rd, wr = row.roles["reader"], row.roles.get("writer")
            t = wr["transactions_per_s"] if wr else None
            # A role that always starved has no latency: no point, never 0.
            tail_r = _tail(rd)
            tail_w = _tail(wr) if wr else None
            data.append((r, rd["ops_per_s"]["median"], rd["ops_per_s"]["min"],
                         rd["ops_per_s"]["max"], best,
                         "NaN" if t is None else t["median"], "NaN" if t is None else t["min"],
                         "NaN" if t is None else t["max"], "NaN" if tail_r is None else tail_r,
                         "NaN" if tail_w is None else tail_w))
            rs.append(r)
            ys += [rd["ops_per_s"]["min"], rd["ops_per_s"]["max"], best]
            ps += [p for p in (tail_r, tail_w) if p is not None]
            if wr:
                cs += [t["min"], t["max"]]
        charts._write(charts._data(out, f), data)
        files.append(f)
        q, st = charts._quote(f), charts.style(i)
        reads.append("%s using 1:2:3:4 with yerrorlines %s title %s" % (q, st, charts._quote(name)))
        reads.append("%s using 1:5 with lines %s dt 3 notitle" % (q, charts.style(i, lw=1.5)))
        if any(d[5] != "NaN" for d in data):
            commits.append("%s using 1:6:7:8 with yerrorlines %s notitle" % (q, st))
            tails.append("%s using 1:10 with linespoints %s dt 2 notitle" % (q, st))
        tails.append("%s using 1:9 with linespoints %s dt 1 notitle" % (q, st))
    xr = charts._range(min(rs), max(rs), log=False)
    if xr[0] == xr[1]:
        xr = (xr[0] - 1, xr[1] + 1)
    # A labelled tick at every R run.
    xaxis = ["set xlabel 'readers R'", "set xrange [%g:%g]" % xr,
             "set xtics (%s)" % ", ".join("'%d' %d" % (r, r) for r in sorted(set(rs)))]
    yr = charts._range(0, max(ys), log=False)
    panels = [("Aggregate reader operations per second; dotted: the ideal, R x one reader", xaxis + [
        "set ylabel 'reads per second'", "set yrange [0:%g]" % yr[1],
        charts.tics("y", 0, yr[1], log=False)], reads)]
    if commits:
        cr = charts._range(0, max(cs), log=False)
        panels.append(("Writer commits per second beside the readers", xaxis + [
            "set ylabel 'transactions per second'", "set yrange [0:%g]" % cr[1],
            charts.tics("y", 0, cr[1], log=False)], commits))
    if ps:
        pr = charts._range(min(ps), max(ps))
        panels.append(("p99 per role: readers solid, writers dashed", xaxis + [
            "set logscale y", "set ylabel 'p99 latency, us'", "set yrange [%g:%g]" % pr,
            charts.tics("y", *pr)], tails))
    title = "Readers beside writers: median over the repetitions, bars minimum to maximum"
    if len(doc.context.get("variants") or []) == 1:
        title += "\n" + label(tuple(doc.context["variants"][0]), doc)
    charts.draw("scaling", out, panels, title,
                size=(1200, 1100), layout=(len(panels), 1), files=files)


def batch_chart(doc, out, rows):
    lines = batch_lines(rows)
    if not any(len(pts) > 1 for pts in lines.values()):
        return  # a curve needs two K or more
    many_n = len({row.n for row in rows}) > 1
    files, clauses, ks, ys = [], [], [], []
    for i, ((variant, r, w, p, n), points) in enumerate(lines.items()):
        name = _line_name(doc, variant, "R=%d W=%d %s" % (r, w, "processes" if p else "threads"),
                          n, many_n)
        f = "batch-%d.dat" % i
        data = [(k or 1, row.roles["writer"]["ops_per_s"]["median"],
                 row.roles["writer"]["ops_per_s"]["min"], row.roles["writer"]["ops_per_s"]["max"])
                for k, row in points]
        charts._write(charts._data(out, f), data)
        files.append(f)
        ks += [d[0] for d in data]
        ys += [d[2] for d in data] + [d[3] for d in data]
        clauses.append("%s using 1:2:3:4 with yerrorlines %s title %s" % (
            charts._quote(f), charts.style(i), charts._quote(name)))
    xr = charts._range(min(ks), max(ks))
    yr = charts._range(min(ys), max(ys))
    panel = ("Writer statements per second against statements per transaction K", [
        "set logscale xy", "set xlabel 'statements per transaction K'",
        "set xrange [%g:%g]" % xr, charts.tics("x", *xr), "set ylabel 'statements per second'",
        "set yrange [%g:%g]" % yr, charts.tics("y", *yr)], clauses)
    title = "Batches: median over the repetitions, bars minimum to maximum"
    if len(doc.context.get("variants") or []) == 1:
        title += "\n" + label(tuple(doc.context["variants"][0]), doc)
    charts.draw("batch", out, [panel], title,
                size=(1000, 800), layout=(1, 1), files=files)


def concurrent_charts(doc, out):
    rows = summarize(doc)
    scaling_chart(doc, out, rows)
    batch_chart(doc, out, rows)
