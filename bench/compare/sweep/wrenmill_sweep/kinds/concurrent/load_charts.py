"""The charts of a concurrent sweep's load: `latency-throughput`, each
role's response time against the rate it reached as its rate is raised,
the saturated points marked; and `intervals`, each setting's run interval
by interval (operations per second, p99, the WAL's size and checkpoints)."""

import statistics

from ... import plot
from ...variants import label
from . import load
from .axes import as_setting
from .figures import finished, setting_of, summarize

ROLES = (("reader", "reader_rate"), ("writer", "writer_rate"), ("client", "client_rate"))
DASHES = {"reader": 1, "writer": 2, "client": 4}   # a role's line in the timeline


def outputs(given):
    """The charts a sweep with these load options may draw."""
    if not given:
        return []
    rated = any(t != load.OFF for name in load.RATES for t in given.get(name, []))
    return (["latency-throughput"] if rated else []) + ["intervals"]


MAX_TIMELINES = len(plot.PALETTE)   # settings the intervals chart draws, a colour each


def parts(doc, variant, setting, n):
    """A line's name in pieces, (key, text): the variant, R, W, K, the
    workers, each load option by its name, N."""
    r, w, k, p = setting[:4]
    out = [("variant", label(variant, doc)), ("R", "R=%d" % r), ("W", "W=%d" % w)]
    out += [] if k is None else [("K", "K=%d" % k)]
    out.append(("workers", "processes" if p else "threads"))
    out += [(name, load.text(((name, text),))) for name, text in
            (setting[4] if len(setting) > 4 else ())]
    return out + [("N", "N=%d" % n)]


def _off(name):
    """What a line without a load option others have is named by."""
    return "C=0" if name == "clients" else "%s off" % load.option(name)[2:]


def names(pieces):
    """(each line's name, what all share): the pieces every line has said
    once, in the title, and each line named by the rest, a load option
    that others have and it has not as "off"."""
    if not pieces:
        return [], ""
    texts = [[t for _, t in p] for p in pieces]
    common = [t for t in texts[0] if all(t in x for x in texts)]
    loads = [key for key in load.ORDER if any(key in dict(p) for p in pieces)]
    rank = ["variant", "R", "W", "K", "workers"] + list(load.ORDER) + ["N"]
    out = []
    for p in pieces:
        keys = dict(p)
        counts = {"readers": int(keys["R"][2:]), "writers": int(keys["W"][2:]),
                  "clients": int(load.value(tuple(p), "clients") is not None)}
        words = [(key, t) for key, t in p if t not in common]
        # Off only where the option could apply: no "mix off" without clients.
        words += [(key, _off(key)) for key in loads if key not in keys and
                  any(counts[role] for role in load.NEEDS.get(key, ("readers", "writers",
                                                                    "clients")))]
        out.append(" ".join(t for _, t in sorted(words, key=lambda x: rank.index(x[0]))))
    shared = common[:1] + ([" ".join(common[1:])] if len(common) > 1 else [])
    return out, ", ".join(shared)


def legend(entries):
    """Legend-only clauses for [(style index, name)], so that one key names
    the lines of every panel."""
    return ["NaN with linespoints %s title %s" % (plot.style(i), plot.quote(name))
            for i, name in entries]


def rate_lines(rows, role, rate):
    """{(variant, setting without the rate, n): [(rate asked, Row)]} of the
    rows whose setting asks `rate` of `role`, sorted by the rate."""
    out = {}
    for row in rows:
        if len(row.setting) < 5 or role not in row.roles:
            continue
        asked = load.value(row.setting[4], rate)
        if asked is None:
            continue
        rest = row.setting[:4] + (tuple(x for x in row.setting[4] if x[0] != rate),)
        out.setdefault((row.variant, rest, row.n), []).append((load.decimal(asked, 1e18), row))
    return {k: sorted(v, key=lambda x: x[0]) for k, v in out.items()}


def _median(s):
    return "NaN" if s is None else max(s["median"], 0.5)


def latency_throughput_chart(doc, out, rows):
    panels, files, entries, marked = [], [], [], False
    keys = [(role, rate, key) for role, rate in ROLES for key in rate_lines(rows, role, rate)]
    named, shared = names([parts(doc, *key) for _, _, key in keys])
    for role, rate in ROLES:
        drawn = rate_lines(rows, role, rate)
        if not drawn:
            continue
        clauses, xs, ys = [], [], []
        for key, points in drawn.items():
            i = keys.index((role, rate, key))
            f = "latency-throughput-%d.dat" % i
            data = []
            for _, row in points:
                x = row.roles[role]
                saturated = x["saturated"] * 2 > row.runs
                p99 = _median(x["p99_us"])
                data.append((x["ops_per_s"]["median"], _median(x["p50_us"]), p99,
                             _median(x["service_p99_us"]), p99 if saturated else "NaN"))
                xs.append(x["ops_per_s"]["median"])
                ys += [v for v in data[-1][1:4] if v != "NaN"]
                marked = marked or saturated
            plot.write_rows(plot.data_path(out, f), data)
            files.append(f)
            q = plot.quote(f)
            entries.append((i, "%s: %s" % (role, named[i])))
            clauses += ["%s using 1:3 with linespoints %s notitle" % (q, plot.style(i)),
                        "%s using 1:2 with linespoints %s dt 2 notitle" % (q, plot.style(i)),
                        "%s using 1:4 with lines %s dt 3 notitle" % (q, plot.style(i, lw=1.5)),
                        "%s using 1:5 with points lc rgb '%s' pt 6 ps 3 lw 2 notitle" % (
                            q, plot.PALETTE[i % len(plot.PALETTE)])]
        if not ys:
            continue
        xr, yr = plot.axis_range(min(xs), max(xs)), plot.axis_range(min(ys), max(ys))
        panels.append(("%ss: response p99 solid, p50 dashed, service p99 dotted" % role.capitalize(), [
            "set logscale xy", "set xlabel '%s operations per second reached'" % role,
            "set xrange [%g:%g]" % xr, plot.tics("x", *xr), "set ylabel 'latency, us'",
            "set yrange [%g:%g]" % yr, plot.tics("y", *yr)], clauses))
    if not panels:
        return
    # One key for every panel's lines, and the saturated points' mark.
    panels[0][2].extend(legend(entries) + (
        ["NaN with points lc rgb '#000000' pt 6 ps 3 lw 2 title 'saturated in most "
         "repetitions'"] if marked else []))
    title = "Latency against the rate reached, median over the repetitions" + (
        ": " + shared if shared else "")
    plot.draw("latency-throughput", out, panels, title,
              size=(1100, 420 + 380 * len(panels)), layout=(max(len(panels), 1), 1), files=files)


def first_runs(doc):
    """[(run, its setting)]: the first finished repetition with intervals of
    every variant, setting and N, in the plan's order."""
    seen, out = set(), []
    for run in finished(doc):
        key = (run.variant, setting_of(run), run.n)
        if key not in seen and run.concurrent.get("intervals"):
            seen.add(key)
            out.append((run, key[1]))
    listed = [tuple(v) for v in doc.context.get("variants") or []]
    order = [as_setting(s) for s in doc.context.get("concurrent", {}).get("settings") or []]

    def rank(item):
        run, setting = item
        return (listed.index(run.variant) if run.variant in listed else len(listed),
                order.index(setting) if setting in order else len(order), run.n)
    return sorted(out, key=rank)


def _spacing(times):
    """The seconds of one interval: the median step between interval
    times, or the one time there is."""
    steps = [b - a for a, b in zip(times, times[1:])]
    return statistics.median(steps) if steps else (times[0] or 1.0)


def intervals_chart(doc, out):
    every = first_runs(doc)
    runs = every[:MAX_TIMELINES]
    if not runs:
        return
    named, shared = names([parts(doc, run.variant, setting, run.n) for run, setting in runs])
    files, rates, tails, wal = [], [], [], []
    ts, ops, ps, ws = [], [], [], []
    for i, (run, setting) in enumerate(runs):
        iv = run.concurrent["intervals"]
        times = [x["t_s"] for x in iv]
        step = _spacing(times)
        ts += times
        for role in [r["role"] for r in run.concurrent["roles"]]:
            f = "intervals-%d-%s.dat" % (i, role)
            data = []
            for x in iv:
                got = x["roles"].get(role)
                rate = got["operations"] / step if got else "NaN"
                p99 = got["p99_ns"] / 1000.0 if got and got.get("p99_ns") else "NaN"
                data.append((x["t_s"], rate, max(p99, 0.5) if p99 != "NaN" else p99))
                ops += [rate] if rate != "NaN" else []
                ps += [data[-1][2]] if p99 != "NaN" else []
            plot.write_rows(plot.data_path(out, f), data)
            files.append(f)
            st = "%s dt %d" % (plot.style(i), DASHES.get(role, 1))
            rates.append("%s using 1:2 with linespoints %s notitle" % (plot.quote(f), st))
            tails.append("%s using 1:3 with linespoints %s notitle" % (plot.quote(f), st))
        if any(x.get("wal_bytes") is not None for x in iv):
            f = "intervals-%d-wal.dat" % i
            data = [(x["t_s"], (x.get("wal_bytes") or 0) / 2 ** 20,
                     (x.get("wal_bytes") or 0) / 2 ** 20 if x.get("checkpoints") else "NaN")
                    for x in iv]
            plot.write_rows(plot.data_path(out, f), data)
            files.append(f)
            ws += [d[1] for d in data]
            wal += ["%s using 1:2 with lines %s notitle" % (plot.quote(f), plot.style(i)),
                    "%s using 1:3 with points lc rgb '%s' pt 2 ps 1.5 notitle" % (
                        plot.quote(f), plot.PALETTE[i % len(plot.PALETTE)])]
    xr = plot.axis_range(0, max(ts), log=False)
    xaxis = ["set xlabel 'seconds into the measured window'", "set xrange [0:%g]" % xr[1],
             plot.tics("x", 0, xr[1], log=False)]
    roles = "readers solid, writers dashed, clients dash-dotted"
    panels = []
    if ops:
        yr = plot.axis_range(0, max(ops), log=False)
        panels.append(("Operations per second in each interval; " + roles, xaxis + [
            "set ylabel 'operations per second'", "set yrange [0:%g]" % yr[1],
            plot.tics("y", 0, yr[1], log=False)], rates))
    if ps:
        pr = plot.axis_range(min(ps), max(ps))
        panels.append(("p99 in each interval (response time under a rate)", xaxis + [
            "set logscale y", "set ylabel 'p99 latency, us'", "set yrange [%g:%g]" % pr,
            plot.tics("y", *pr)], tails))
    if wal:
        wr = plot.axis_range(0, max(ws) or 1, log=False)
        panels.append(("The WAL's size at each interval's end; x: an interval with checkpoints",
                       xaxis + ["set ylabel 'WAL, MiB'", "set yrange [0:%g]" % wr[1],
                                plot.tics("y", 0, wr[1], log=False)], wal))
    panels[0][2].extend(legend(list(enumerate(named))))
    title = "Interval by interval, the first repetition of %s" % (
        "each setting" if len(every) == len(runs) else
        "the first %d of %d settings" % (len(runs), len(every))) + (
            ": " + shared if shared else "")
    plot.draw("intervals", out, panels, title, size=(1200, 300 + 330 * len(panels)),
              layout=(max(len(panels), 1), 1), files=files)


def load_charts(doc, out):
    if not doc.context.get("concurrent", {}).get("load"):
        return
    latency_throughput_chart(doc, out, summarize(doc))
    intervals_chart(doc, out)
