"""The charts of a concurrent sweep: `scaling` against the readers and
`batch` against the statements per transaction."""

from ... import plot
from ...shape import variant_of_json
from ...variants import label
from . import load
from .figures import ideal, lines, summarize


def _line_name(doc, variant, parts, n, many_n):
    """A line's legend entry; the variant named only when there are several."""
    listed = doc.context.get("variants") or []
    head = label(variant, doc) + ", " if len(listed) > 1 else ""
    return "%s%s%s" % (head, parts, ", N=%d" % n if many_n else "")


def _load_text(rest):
    """The load of a line's key, after its other axes: " C=4 reader-rate 100"."""
    return " " + load.text(rest[0]) if rest and rest[0] else ""


def _tail(role):
    """A role's centre of p99 for the log axis (0 us drawn at 0.5), None when
    the role always starved."""
    p99 = role["p99_us"]
    return None if p99 is None else max(p99["centre"], 0.5)


def _axis(values, log=False):
    lo, hi = min(values), max(values)
    return plot.axis_range(lo, hi, log=log)


def scaling_chart(doc, out, rows):
    drawn = lines(rows, "readers")
    if not drawn:
        return
    many_n = len({row.n for row in rows}) > 1
    files, reads, commits, tails = [], [], [], []
    rs, ys, cs, ps = [], [], [], []
    # Each series a little apart along R, and its own dash, so that lines
    # which coincide exactly stay told apart.
    every_r = sorted({r for pts in drawn.values() for r, _ in pts})
    gap = min((b - a for a, b in zip(every_r, every_r[1:])), default=1)
    # With one R, each series a place of its own along x, as the one-N
    # charts do; its ideal is its own point (R x one reader of that R), so
    # none is drawn.
    single = len(every_r) == 1
    for i, ((variant, w, k, p, *rest, n), points) in enumerate(drawn.items()):
        shift = i - every_r[0] if single else round((i - (len(drawn) - 1) / 2) * 0.04 * gap, 4)
        dash = (1, 4, 5)[i % 3]
        name = _line_name(doc, variant, "W=%d%s %s%s" % (w, "" if k is None else " K=%d" % k,
                                                         "processes" if p else "threads",
                                                         _load_text(rest)), n, many_n)
        f = "scaling-%d.dat" % i
        data = []
        for (r, row), (_, best) in zip(points, ideal(points)):
            rd, wr = row.roles["reader"], row.roles.get("writer")
            t = wr["transactions_per_s"] if wr else None
            # A role that always starved has no latency: no point, never 0.
            tail_r = _tail(rd)
            tail_w = _tail(wr) if wr else None
            data.append((r + shift, rd["ops_per_s"]["centre"], rd["ops_per_s"]["min"],
                         rd["ops_per_s"]["max"], best,
                         "NaN" if t is None else t["centre"], "NaN" if t is None else t["min"],
                         "NaN" if t is None else t["max"], "NaN" if tail_r is None else tail_r,
                         "NaN" if tail_w is None else tail_w))
            rs.append(r)
            ys += [rd["ops_per_s"]["min"], rd["ops_per_s"]["max"], best]
            ps += [p for p in (tail_r, tail_w) if p is not None]
            if wr:
                cs += [t["min"], t["max"]]
        plot.write_rows(plot.data_path(out, f), data)
        files.append(f)
        q, st = plot.quote(f), plot.style(i)
        reads.append("%s using 1:2:3:4 with yerrorlines %s dt %d title %s" % (
            q, st, dash, plot.quote(name)))
        if not single:
            reads.append("%s using 1:5 with lines %s dt 3 notitle" % (q, plot.style(i, lw=1.5)))
            # Each ideal line named at its end, in its series' colour.
            tag = "scaling-ideal-%d.dat" % i
            plot.write_rows(plot.data_path(out, tag), [(data[-1][0], data[-1][4],
                                                       '"ideal: %s"' % name.replace('"', "'"))])
            files.append(tag)
            reads.append("%s using 1:2:3 with labels right offset 0,0.8 font ',8' tc rgb '%s' "
                         "notitle" % (plot.quote(tag), plot.PALETTE[i % len(plot.PALETTE)]))
        if any(d[5] != "NaN" for d in data):
            commits.append("%s using 1:6:7:8 with yerrorlines %s dt %d notitle" % (q, st, dash))
            # Open markers: told from the readers' even where no line is drawn.
            filled = plot.POINTS[i % len(plot.POINTS)]
            opened = st.replace(" pt %d " % filled, " pt %d " % (
                filled - 1 if filled in (5, 7, 9, 11, 13, 15) else filled))
            tails.append("%s using 1:10 with linespoints %s dt 2 notitle" % (q, opened))
        tails.append("%s using 1:9 with linespoints %s dt 1 notitle" % (q, st))
    xr = plot.axis_range(min(rs), max(rs), log=False)
    if xr[0] == xr[1]:
        xr = (xr[0] - 1, xr[1] + 1)
    room = 0.04 * gap * len(drawn)  # the shifted points inside the frame
    xr = (xr[0] - room, xr[1] + room)
    # A labelled tick at every R run.
    xaxis = ["set xlabel 'readers R'", "set xrange [%g:%g]" % xr,
             "set xtics (%s)" % ", ".join("'%d' %d" % (r, r) for r in sorted(set(rs)))]
    if single:
        xaxis = ["set xlabel %s" % plot.quote("readers R=%d" % every_r[0]),
                 "set xrange [-0.6:%g]" % (len(drawn) - 0.4), "unset xtics"]
    yr = plot.axis_range(0, max(ys) * 1.1, log=False)  # room for the ideal lines' names
    panels = [("Aggregate reader operations per second" + (
        "" if single else "; dotted: the ideal, R x one reader"), xaxis + [
        "set ylabel 'reads per second'", "set yrange [0:%g]" % yr[1],
        plot.tics("y", 0, yr[1], log=False)], reads)]
    if commits:
        cr = plot.axis_range(0, max(cs), log=False)
        panels.append(("Writer commits per second beside the readers", xaxis + [
            "set ylabel 'transactions per second'", "set yrange [0:%g]" % cr[1],
            plot.tics("y", 0, cr[1], log=False)], commits))
    if ps:
        pr = plot.axis_range(min(ps), max(ps))
        panels.append(("p99 per role: readers solid and filled, writers dashed and open", xaxis + [
            "set logscale y", "set ylabel 'p99 latency, us'", "set yrange [%g:%g]" % pr,
            plot.tics("y", *pr)], tails))
    title = "Readers beside writers: centre (Hodges-Lehmann) over the repetitions, bars minimum to maximum"
    caption = ([label(variant_of_json(doc.context["variants"][0]), doc)]
               if len(doc.context.get("variants") or []) == 1 else [])
    plot.draw("scaling", out, panels, title, size=(1200, 1100), layout=(len(panels), 1),
              files=files, caption=caption)


def batch_chart(doc, out, rows):
    drawn = lines(rows, "batch")
    if not any(len(pts) > 1 for pts in drawn.values()):
        return  # a curve needs two K or more
    many_n = len({row.n for row in rows}) > 1
    files, clauses, ks, ys = [], [], [], []
    for i, ((variant, r, w, p, *rest, n), points) in enumerate(drawn.items()):
        name = _line_name(doc, variant, "R=%d W=%d %s%s" % (r, w, "processes" if p else "threads",
                                                            _load_text(rest)), n, many_n)
        f = "batch-%d.dat" % i
        data = [(k or 1, row.roles["writer"]["ops_per_s"]["centre"],
                 row.roles["writer"]["ops_per_s"]["min"], row.roles["writer"]["ops_per_s"]["max"])
                for k, row in points]
        plot.write_rows(plot.data_path(out, f), data)
        files.append(f)
        ks += [d[0] for d in data]
        ys += [d[2] for d in data] + [d[3] for d in data]
        clauses.append("%s using 1:2:3:4 with yerrorlines %s title %s" % (
            plot.quote(f), plot.style(i), plot.quote(name)))
    xr = plot.axis_range(min(ks), max(ks))
    yr = plot.axis_range(min(ys), max(ys))
    panel = ("Writer statements per second against statements per transaction K", [
        "set logscale xy", "set xlabel 'statements per transaction K'",
        "set xrange [%g:%g]" % xr, plot.tics("x", *xr), "set ylabel 'statements per second'",
        "set yrange [%g:%g]" % yr, plot.tics("y", *yr)], clauses)
    caption = ([label(variant_of_json(doc.context["variants"][0]), doc)]
               if len(doc.context.get("variants") or []) == 1 else [])
    plot.draw("batch", out, [panel], "Batches: centre (Hodges-Lehmann) over the repetitions, bars minimum to "
              "maximum", size=(1000, 800), layout=(1, 1), files=files, caption=caption)


def concurrent_charts(doc, out):
    rows = summarize(doc)
    scaling_chart(doc, out, rows)
    batch_chart(doc, out, rows)
