"""The `timeline` chart of a concurrent sweep: each line the first
finished repetition of one variant, setting and N, interval by interval
from the run's own records (a percentile of one run's interval is not
averaged over repetitions): per role the response p99 and p50 and the
operations per second, then the WAL's size with the checkpoints marked."""

from ... import plot
from .axes import as_setting
from .figures import finished, setting_of
from .load_charts import legend, names, parts

MAX_LINES = len(plot.PALETTE)   # lines the chart draws, a colour and marker each
ROLE_ORDER = ("reader", "writer", "client")


def first_runs(doc):
    """[(run, its setting)]: the first finished repetition with intervals
    of every variant, setting and N, in the plan's order."""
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


def _lengths(run):
    """Each interval's seconds: to the next one's start, the last to the
    window's end."""
    starts = [x["t_s"] for x in run.concurrent["intervals"]]
    ends = starts[1:] + [max(run.concurrent["seconds"], starts[-1])]
    return [max(b - a, 1e-9) for a, b in zip(starts, ends)]


def _spans(run, rows):
    """The rows of a line (each starting with its interval's start), and,
    for a run of a single interval, the same figures again at its end: one
    interval drawn as a segment across it rather than a lone point at 0."""
    if len(rows) != 1:
        return rows
    end = run.concurrent["intervals"][0]["t_s"] + _lengths(run)[0]
    return rows + [(end,) + tuple(rows[0][1:])]


def _us(v):
    return "NaN" if v is None else max(v / 1000.0, 0.5)


def _axis(lo, hi, log):
    r = plot.axis_range(lo, hi, log=log)
    return r, plot.tics("y", *r, log=log)


def timeline_chart(doc, out):
    every = first_runs(doc)
    runs = every[:MAX_LINES]
    if not runs:
        return
    named, shared = names([parts(doc, run.variant, setting, run.n) for run, setting in runs])
    files, lat, ops, wal = [], {}, {}, []
    ys, rs, ws, ts, marked = {}, {}, [], [], False
    for i, (run, _) in enumerate(runs):
        iv = run.concurrent["intervals"]
        lengths = _lengths(run)
        ts += [x["t_s"] for x in iv] + ([iv[0]["t_s"] + lengths[0]] if len(iv) == 1 else [])
        for role in [r["role"] for r in run.concurrent["roles"]]:
            f = "timeline-%d-%s.dat" % (i, role)
            data = []
            for x, dt in zip(iv, lengths):
                got = x["roles"].get(role)
                if got is None:
                    data.append((x["t_s"], "NaN", "NaN", "NaN"))
                    continue
                data.append((x["t_s"], _us(got["p99_ns"]), _us(got["p50_ns"]),
                             got["operations"] / dt))
                ys.setdefault(role, []).extend(v for v in data[-1][1:3] if v != "NaN")
                rs.setdefault(role, []).append(data[-1][3])
            plot.write_rows(plot.data_path(out, f), _spans(run, data))
            files.append(f)
            q = plot.quote(f)
            lat.setdefault(role, []).extend([
                "%s using 1:2 with linespoints %s notitle" % (q, plot.style(i)),
                "%s using 1:3 with linespoints %s dt 2 notitle" % (q, plot.style(i, lw=1.5))])
            ops.setdefault(role, []).append(
                "%s using 1:4 with linespoints %s notitle" % (q, plot.style(i)))
        if any(x["wal_bytes"] is not None for x in iv):
            f = "timeline-%d-wal.dat" % i
            # 0: no commit in the interval, so no size to show.
            data = [(x["t_s"], x["wal_bytes"] / 2 ** 20 if x["wal_bytes"] else "NaN",
                     x["checkpoints"]) for x in iv]
            spans = _spans(run, data)
            if len(spans) > len(data):
                spans[-1] = spans[-1][:2] + (0,)  # the checkpoints marked once
            plot.write_rows(plot.data_path(out, f), spans)
            files.append(f)
            ws += [d[1] for d in data if d[1] != "NaN"]
            marked = marked or any(x["checkpoints"] for x in iv)
            q = plot.quote(f)
            colour = plot.PALETTE[i % len(plot.PALETTE)]
            wal += ["%s using 1:2 with linespoints %s notitle" % (q, plot.style(i)),
                    "%s using 1:($3 > 0 ? $2 : NaN) with points lc rgb '%s' pt 3 ps 2.5 lw 2 "
                    "notitle" % (q, colour)]
    xr = plot.axis_range(0, max(ts) or 1, log=False)
    single = all(len(run.concurrent["intervals"]) == 1 for run, _ in runs)
    xaxis = ["set xlabel %s" % plot.quote(
        "seconds into the measured window: its one interval, start to end" if single else
        "interval start, seconds into the measured window"),
             "set xrange [0:%g]" % xr[1], plot.tics("x", 0, xr[1], log=False)]
    panels = []
    for role in [r for r in ROLE_ORDER if r in lat]:
        if ys.get(role):
            (lo, hi), tics = _axis(min(ys[role]), max(ys[role]), True)
            panels.append(("%ss: response p99 solid, p50 dashed" % role.capitalize(), xaxis + [
                "set logscale y", "set ylabel 'latency, us'", "set yrange [%g:%g]" % (lo, hi),
                tics], lat[role]))
        (lo, hi), tics = _axis(0, max(rs.get(role) or [0]) or 1, False)
        panels.append(("%ss: operations per second in each interval" % role.capitalize(),
                       xaxis + ["set ylabel 'operations per second'",
                                "set yrange [0:%g]" % hi, tics], ops[role]))
    if wal:
        (lo, hi), tics = _axis(0, max(ws or [1]), False)
        panels.append(("The WAL's largest size at a commit in each interval", xaxis + [
            "set ylabel 'WAL, MiB'", "set yrange [0:%g]" % hi, tics], wal))
    # A line named by nothing (a single line: all it is, the caption says)
    # has no legend entry.
    panels[0][2].extend(legend([(i, n) for i, n in enumerate(named) if n]) + (
        ["NaN with points lc rgb '#000000' pt 3 ps 2.5 lw 2 title 'an interval with "
         "checkpoints'"] if marked else []))
    title = "Interval by interval, the first repetition of %s" % (
        "each line" if len(every) == len(runs) else
        "the first %d of %d lines" % (len(runs), len(every)))
    rows = -(-len(panels) // 2)
    plot.draw("timeline", out, panels, title, size=(1300, 330 + 300 * rows),
              layout=(rows, 2 if len(panels) > 1 else 1), files=files,
              caption=["All lines: " + shared] if shared else [])
