"""The `value-size` chart of a sweep whose payload sizes (--value-bytes)
are an axis of three values or more: each workload's throughput and p99
against the payload's size, a line per variant's other members and N,
so that the step where rows spill into overflow pages shows."""

from ...plot import axis_range, data_path, draw, quote, style, tics, write_rows
from ...shape import shape_of
from ...variants import label, ordered_variants
from .figures import summarize

NAME = "value-size"
LEAST_SIZES = 3  # fewer sizes draw no chart: two points make no curve


def drawn(context):
    """Whether a sweep of this context draws the chart."""
    return len((context.get("shape") or {}).get("value_bytes") or []) >= LEAST_SIZES


def lines(doc):
    """[((variant without its size, n), [(mean size, size as typed, summary
    cell by phase)])]: one line per variant's other members and N, in the
    plan's order, its points by size."""
    summary = summarize(doc)
    groups = {}
    for v in ordered_variants(doc):
        shape = shape_of(v)
        if shape is None or shape.size() is None:
            continue
        rest = v[:3] + (shape.without_size(),)
        for n in sorted(k for (w, k) in summary if w == v):
            groups.setdefault((rest, n), []).append((shape.size(), shape.value_bytes,
                                                     summary[(v, n)]))
    return [(k, sorted(points, key=lambda p: p[0])) for k, points in groups.items()]


def _low(x):
    """A latency of 0 us sits at 0.5, which the log scale can show."""
    return x if x > 0 else 0.5


def _x_axis(sizes, typed):
    """Log when the sizes span a decade and none is 0; a tick at each size,
    labelled as typed."""
    lo, hi = min(sizes), max(sizes)
    log = lo > 0 and hi / lo >= 10
    xr = axis_range(lo, hi, log=log)
    marks = sorted(set(zip(sizes, typed)))
    setup = ["set logscale x"] if log else []
    return setup + ["set xrange [%g:%g]" % xr, "set xtics (%s)" % ", ".join(
        "%s %r" % (quote(t), s) for s, t in marks), "set xtics rotate by -30",
        "set xlabel 'payload bytes'"]


def value_chart(doc, out):
    if not drawn(doc.context):
        return
    drawn_lines = [(k, pts) for k, pts in lines(doc) if len(pts) >= 2]
    if not drawn_lines:
        return
    many_n = len({n for (_, n), _ in drawn_lines}) > 1
    sizes = [p[0] for _, pts in drawn_lines for p in pts]
    typed = [p[1] for _, pts in drawn_lines for p in pts]
    x = _x_axis(sizes, typed)
    files, panels = [], []
    for phase in doc.workloads():
        tput, tail, ys, ps = [], [], [], []
        for i, ((rest, n), pts) in enumerate(drawn_lines):
            rows = []
            for size, _, cell in pts:
                if cell[phase] is None:
                    continue  # a workload of no operations (the query of N below 10)
                t, p = cell[phase]["throughput"], cell[phase]["p99"]
                rows.append((size, t["centre"], t["min"], t["max"], _low(p["centre"]),
                             _low(p["min"]), _low(p["max"])))
            if not rows:
                continue
            f = "value-%s-%d.dat" % (phase, i)
            write_rows(data_path(out, f), rows)
            files.append(f)
            ys += [r[2] for r in rows] + [r[3] for r in rows]
            ps += [r[5] for r in rows] + [r[6] for r in rows]
            name = label(rest, doc) + (", N=%d" % n if many_n else "")
            tput.append("%s using 1:2:3:4 with yerrorlines %s title %s" % (quote(f), style(i),
                                                                           quote(name)))
            tail.append("%s using 1:5:6:7 with yerrorlines %s dt 2 notitle" % (quote(f),
                                                                               style(i)))
        if not tput:
            continue
        ty = axis_range(max(min(ys), 1e-3), max(ys))
        py = axis_range(min(ps), max(ps))
        panels.append(("%s: throughput" % phase, x + [
            "set logscale y", "set yrange [%g:%g]" % ty, tics("y", *ty),
            "set ylabel 'operations per second'"], tput))
        panels.append(("%s: p99" % phase, x + [
            "set logscale y", "set yrange [%g:%g]" % py, tics("y", *py),
            "set ylabel 'p99, us'"], tail))
    draw(NAME, out, panels, "Throughput and p99 of each workload against the payload's size: "
         "centre over the repetitions, bars from minimum to maximum",
         size=(1200, 375 * len(panels) // 2 + 16 * len(drawn_lines) // 2),
         layout=(len(panels) // 2, 2), files=files)
