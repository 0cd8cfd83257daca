"""The charts of timed sweeps: throughput and latency against N, the
latency distribution and timeline from kept samples, the variants side by
side, and a comparison's ratios."""

import math

from ...bmf import metric
from ...intervals import level_text, shift_paired
from ...plot import (PALETTE, POINTS, axis_range, columns_for, data_path, draw, quote,
                     ratio_panel, remove_files, shapes_legend, si, style, tics, write_rows)
from ...samples import samples_loader
from ...stats import TIMELINE_BUCKETS, distribution_points, timeline_points
from ...variants import label, ordered_variants
from .figures import (latency_us, pooled_samples, ratio_intervals, summarize, tail_intervals,
                      timeline_runs)
from .value_chart import value_chart

STANDS_OUT, NO_CHANGE, CANNOT_TELL = "#D55E00", "#0072B2", "#999999"


# Distribution chart: percentile positions 1/(1-q), labelled.
# A decade apart at least, so that no two labels touch.
DIST_TICS = ((2, "50%"), (10, "90%"), (100, "99%"), (1000, "99.9%"), (10000, "99.99%"),
             (100000, "99.999%"))


def _series(doc):
    """[(variant, label)] in the sweep's order."""
    return [(v, label(v, doc)) for v in ordered_variants(doc)]


def n_tics(counts, xr):
    """The N axis: a labelled tick at every N, and round values between
    when there are fewer than three."""
    if len(counts) >= 3:
        return "set xtics (%s)" % ", ".join("'%s' %d" % (si(n), n) for n in counts)
    return tics("x", *xr)


def throughput_and_latency(doc, out):
    summary = summarize(doc)
    series = _series(doc)
    files = []
    counts = sorted({n for (_, n) in summary})
    if len(counts) == 1:
        return one_n(doc, out, series, counts[0])
    xr = axis_range(min(counts), max(counts))
    tput_panels, lat_panels = [], []
    for phase in doc.workloads():
        tput, lat = [], []
        lo, hi, llo, lhi = [], [], [], []
        for i, (v, name) in enumerate(series):
            rows = []
            for n in counts:
                # No point for a workload of no operations (the query of N below 10).
                if summary.get((v, n), {}).get(phase) is None:
                    continue
                s = summary[(v, n)][phase]

                # A 0 us latency (whole microseconds of older results) sits at
                # 0.5 so that the log scale can show it.
                def z(x):
                    return x if x > 0 else 0.5
                rows.append((n, s["throughput"]["centre"], s["throughput"]["min"],
                             s["throughput"]["max"], z(s["p50"]["centre"]), z(s["p50"]["min"]),
                             z(s["p50"]["max"]), z(s["p99"]["centre"]), z(s["p99"]["min"]),
                             z(s["p99"]["max"])))
            if not rows:
                continue
            f = "series-%s-%d.dat" % (phase, i)
            write_rows(data_path(out, f), rows)
            files.append(f)
            lo += [r[2] for r in rows]
            hi += [r[3] for r in rows]
            llo += [r[5] for r in rows]
            lhi += [r[9] for r in rows]
            tput.append("%s using 1:2:3:4 with yerrorlines %s title %s" % (quote(f), style(i), quote(name)))
            lat.append("%s using 1:5:6:7 with yerrorlines %s dt 1 title %s" % (
                quote(f), style(i), quote(name + " p50")))
            lat.append("%s using 1:8:9:10 with yerrorlines %s dt 2 title %s" % (
                quote(f), open_style(i), quote(name + " p99")))
        if not tput:
            continue
        axes = ["set logscale xy", "set xlabel 'N'", "set xrange [%g:%g]" % xr, n_tics(counts, xr)]
        ty, ly = axis_range(min(lo), max(hi)), axis_range(min(llo), max(lhi))
        tput_panels.append((phase, axes + ["set ylabel 'operations per second'",
                                           "set yrange [%g:%g]" % ty, tics("y", *ty)], tput))
        lat_panels.append((phase, axes + ["set ylabel 'latency, us'",
                                          "set yrange [%g:%g]" % ly, tics("y", *ly)], lat))
    try:
        draw("throughput", out, tput_panels,
             "Throughput against N: centre over the repetitions, bars from minimum to maximum")
        draw("latency", out, lat_panels,
             "Latency against N: p50 solid and filled, p99 dashed and open; centre over the "
             "repetitions, bars min to max")
    finally:
        remove_files(out, files)


# With one N, a series' p50 and p99 sit this far left and right of its place.
APART = 0.15


def centres(doc, variant, n, phase):
    """{metric: (centre, low, high, Interval or None)} of one variant's
    repetitions at N: the throughput, p50 and p99 (exact nanoseconds as us
    when every run has them), each the centre with its interval as bmf.json
    gives it; the Interval None when a value is not above 0."""
    runs = [r for r in doc.finished() if r.variant == variant and r.n == n]
    out = {"throughput": [r.phases[phase]["throughput"] for r in runs]}
    for q in ("50", "99"):
        out["p" + q] = latency_us(runs, phase, q)
    got = {}
    for name, values in out.items():
        m = metric(values)
        iv = shift_paired([math.log(v) for v in values]) if min(values) > 0 else None
        got[name] = (m["value"], m["lower_value"], m["upper_value"], iv)
    return got


def one_n(doc, out, series, n):
    """Throughput and latency at a single N: a place on x per series, its
    centre as a dot with its interval as bars (p50 filled left, p99 open
    right), the throughput printed above; the axis holds every interval."""
    files, tput_panels, lat_panels, shown = [], [], [], []
    xaxis = ["set xrange [-0.6:%g]" % (len(series) - 0.4), "unset xtics",
             "set xlabel %s" % quote("N=%s" % si(n))]
    for phase in doc.workloads():
        tput, lat, ys, lys = [], [], [], []
        for i, (v, name) in enumerate(series):
            if not any(r.variant == v and r.n == n and r.phases[phase]["n"] for r in doc.finished()):
                continue  # not run, or a workload of no operations (the query of N below 10)
            c = centres(doc, v, n, phase)
            shown += [x[3] for x in c.values() if x[3] is not None]

            # A 0 us latency sits at 0.5 so that the log scale can show it.
            def z(x):
                return x if x > 0 else 0.5
            t = c["throughput"]
            p50, p99 = [z(x) for x in c["p50"][:3]], [z(x) for x in c["p99"][:3]]
            f = "series-%s-%d.dat" % (phase, i)
            write_rows(data_path(out, f), [(i, t[0], t[1], t[2], i - APART, *p50, i + APART, *p99,
                                            '"%s"' % "{:,}".format(int(round(t[0]))))])
            files.append(f)
            ys += t[1:3]
            lys += p50[1:] + p99[1:]
            tput.append("%s using 1:2:3:4 with yerrorbars %s title %s" % (
                quote(f), style(i), quote(name)))
            tput.append("%s using 1:4:13 with labels center offset 0,0.9 font ',9' notitle"
                        % quote(f))
            lat.append("%s using 5:6:7:8 with yerrorbars %s title %s" % (
                quote(f), style(i), quote(name + " p50")))
            lat.append("%s using 9:10:11:12 with yerrorbars %s title %s" % (
                quote(f), open_style(i), quote(name + " p99")))
        if not tput:
            continue
        # From 0 in every panel, so that the heights' ratios are the throughputs'.
        ty = (0, max(max(ys), 1) * 1.12)  # room for the printed values
        ly = axis_range(min(lys), max(lys))
        tput_panels.append((phase, xaxis + ["set ylabel 'operations per second'",
                                            "set yrange [%g:%g]" % ty,
                                            tics("y", *ty, log=False)], tput))
        lat_panels.append((phase, xaxis + ["set logscale y", "set ylabel 'latency, us'",
                                           "set yrange [%g:%g]" % ly, tics("y", *ly)], lat))
    level = level_text(shown)
    try:
        draw("throughput", out, tput_panels, "Throughput at N=%s: each variant's centre over "
             "the repetitions (printed), bars its %s interval" % (si(n), level))
        draw("latency", out, lat_panels, "Latency at N=%s: p50 filled (left), p99 open "
             "(right); the centre over the repetitions, bars its %s interval" % (si(n), level))
    finally:
        remove_files(out, files)


def open_style(i):
    """style(i) with its marker open: the p99 beside the p50's filled one,
    told apart even where a single N draws no line."""
    filled = POINTS[i % len(POINTS)]
    return "lc rgb '%s' pt %d ps 1.1 lw 2" % (PALETTE[i % len(PALETTE)],
                                              filled - 1 if filled in (5, 7, 9, 11, 13, 15)
                                              else filled)


def distribution(doc, out, load):
    """Percentile distribution per phase of the pooled samples of every
    variant and N (all repetitions together)."""
    pooled = pooled_samples(doc, load)
    panels, files = [], []
    # Tic labels are formats to gnuplot: a percent sign is written twice.
    labels = ", ".join("'%s' %d" % (t.replace("%", "%%"), x) for x, t in DIST_TICS)
    for phase in doc.workloads():
        clauses, ys, xmax = [], [], 2
        for i, (k, samples) in enumerate(pooled):
            pts = distribution_points(samples[phase])
            if not pts:
                continue
            f = "dist-%s-%d.dat" % (phase, i)
            write_rows(data_path(out, f), [(x, max(y, 0.01)) for x, y in pts])
            files.append(f)
            ys += [max(y, 0.01) for _, y in pts]
            xmax = max(xmax, pts[-1][0])
            clauses.append("%s using 1:2 with lines %s title %s" % (
                quote(f), style(i), quote("%s, N=%d" % (label(k[0], doc), k[1]))))
        if not clauses:
            continue
        yr = axis_range(min(ys), max(ys))
        panels.append((phase, ["set logscale xy", "set xtics (%s)" % labels,
                               "set xrange [2:%g]" % (xmax * 1.1),
                               "set yrange [%g:%g]" % yr, tics("y", *yr),
                               "set xlabel 'percentile'", "set ylabel 'latency, us'"], clauses))
    draw("distribution", out, panels, "Latency distribution: every repetition's samples pooled",
         files=files)


def timeline(doc, out, load):
    """Each phase's latency against operation index, for the largest N of
    each variant, from its first repetition with samples."""
    chosen = timeline_runs(doc)
    if not chosen:
        return
    loaded = [load(r) for r in chosen]
    panels, files = [], []
    for phase in doc.workloads():
        clauses, ys, xs = [], [], []
        for i, (r, samples) in enumerate(zip(chosen, loaded)):
            pts = timeline_points(samples.get(phase, []))
            if not pts:
                continue
            f = "timeline-%s-%d.dat" % (phase, i)
            write_rows(data_path(out, f), [(x, max(m, 0.01), max(y, 0.01)) for x, m, y in pts])
            files.append(f)
            ys += [max(m, 0.01) for _, m, _ in pts] + [max(y, 0.01) for _, _, y in pts]
            xs.append(len(samples[phase]))
            name = "%s, N=%d" % (label(r.variant, doc), r.n)
            clauses.append("%s using 1:3 with lines %s title %s" % (
                quote(f), style(i, 1), quote(name + " max")))
            clauses.append("%s using 1:2 with lines %s title %s" % (
                quote(f), style(i, 3), quote(name + " median")))
        if not clauses:
            continue
        yr = axis_range(min(ys), max(ys))
        panels.append((phase, ["set logscale y", "set xrange [0:%d]" % max(xs),
                               "set yrange [%g:%g]" % yr, tics("y", *yr),
                               "set xlabel 'operation'", "set ylabel 'latency, us'"], clauses))
    draw("timeline", out, panels, "Latency over the run, largest N: median (thick) and "
         "maximum (thin) per %d buckets of consecutive operations" % TIMELINE_BUCKETS, files=files)


def variants_chart(doc, out):
    """With variants of a flavour side by side, their throughput ratios
    over the first (ratio_chart); else, with several variants (ram and
    durable), a panel per workload of bars of centre throughput per
    variant at its largest N, whiskers from minimum to maximum, each centre
    printed: on a linear axis from 0, so that a bar's height is its
    throughput however far apart the flavours lie."""
    rows = ratio_intervals(doc)
    if rows:
        return variant_ratio_chart(doc, out, rows)
    summary = summarize(doc)
    series = _series(doc)
    if len(series) < 2:
        return
    tops = {v: max(n for (w, n) in summary if w == v) for v, _ in series}
    panels, files = [], []
    for phase in doc.workloads():
        f = "variants-%s.dat" % phase
        # No bar for a workload of no operations (the query of N below 10).
        cells = [(i, summary[(v, tops[v])][phase]) for i, (v, _) in enumerate(series)]
        cells = [(i, c["throughput"]) for i, c in cells if c is not None]
        if not cells:
            continue
        write_rows(data_path(out, f), [(i, c["centre"], c["min"], c["max"],
                                        '"%s"' % "{:,}".format(int(round(c["centre"]))),
                                        int(PALETTE[i % len(PALETTE)][1:], 16))
                                       for i, c in cells])
        files.append(f)
        clauses = ["%s using 1:2:(0.7):6 with boxes lc rgb variable notitle" % quote(f),
                   "%s using 1:2:3:4 with yerrorbars pt -1 lw 1.5 lc rgb '#000000' notitle"
                   % quote(f),
                   "%s using 1:4:5 with labels center offset 0,0.8 font ',9' notitle" % quote(f)]
        clauses += ["NaN with boxes lc rgb '%s' title %s" % (
            PALETTE[i % len(PALETTE)], quote("%s, N=%s" % (name, si(tops[v]))))
            for i, (v, name) in enumerate(series)]
        hi = max(max(c["max"] for _, c in cells), 1) * 1.2
        panels.append((phase, ["set style fill solid 0.8 border -1", "set boxwidth 0.7",
                               "set yrange [0:%g]" % hi, tics("y", 0, hi, log=False),
                               "set xrange [-0.6:%g]" % (len(series) - 0.4),
                               "unset xtics", "set ylabel 'operations per second'"],
                       clauses))
    draw("variants", out, panels, "Throughput per variant and workload: centre (printed), "
         "whiskers from minimum to maximum", size=(1200, 900), layout=(2, 2), files=files)


def variant_ratio_chart(doc, out, rows):
    """Each variant's throughput over the first of its flavour, per phase:
    the paired estimate with its 95% interval as whiskers; a panel per
    flavour and N, a colour per variant throughout."""
    phases = list(doc.workloads())
    ratio_chart(doc, out, rows, "variants", phases, lambda r: phases.index(r.phase),
                "throughput ratio", "Throughput of each variant over the first of its flavour: "
                "estimate from the blocks' pairs")


def tails_chart(doc, out):
    """Each variant's p99 (and p99.9 where the runs kept exact percentiles)
    over the first variant of its flavour, per phase: the paired estimate
    with its interval as whiskers (results.json's "tails"); a panel per
    flavour and N, a colour per variant throughout. Above 1 is slower."""
    rows = tail_intervals(doc)
    if not rows:
        return
    # A category per phase and percentile, in the sweep's order.
    categories = [(phase, p) for phase in doc.workloads() for p in ("99", "99.9")
                  if any(r.phase == phase and r.percentile == p for r in rows)]
    ratio_chart(doc, out, rows, "tails", ["%s p%s" % c for c in categories],
                lambda r: categories.index((r.phase, r.percentile)),
                "latency ratio (above 1: slower)",
                "Tail latency of each variant over the first of its flavour: "
                "estimate from the repetitions' pairs")


def ratio_chart(doc, out, rows, name, categories, category_of, ylabel, title):
    """Ratios of each variant over the first of its flavour, each row's
    estimate at its category (category_of) with its interval as whiskers;
    a panel per flavour and N, a colour per variant throughout."""
    groups, compared = [], []
    for r in rows:
        if (r.flavour, r.n, r.base) not in groups:
            groups.append((r.flavour, r.n, r.base))
        if r.variant not in compared:
            compared.append(r.variant)
    colour = {v: PALETTE[i % len(PALETTE)] for i, v in enumerate(compared)}
    legend = [(7, colour[v], label(v, doc)) for v in compared] + shapes_legend()
    panels, files = [], []
    for g, (flavour, n, base) in enumerate(groups):
        mine = [r for r in rows if (r.flavour, r.n, r.base) == (flavour, n, base)]
        series = []
        for v in [v for v in compared if any(r.variant == v for r in mine)]:
            series.append((None, [(category_of(r), r.interval, colour[v])
                                  for r in mine if r.variant == v]))
        drawn = ratio_panel("%s-%d" % (name, g), out, categories, series, ylabel,
                            legend if not panels else ())
        if drawn:
            setup, clauses, more = drawn
            files += more
            panels.append(("%s, N=%s: over %s" % (flavour, si(n), label(base, doc)), setup,
                           clauses))
    if not panels:
        remove_files(out, files)
        return
    cols = 1 if len(panels) == 1 else 2
    rows_ = -(-len(panels) // cols)
    draw(name, out, panels, "%s, whiskers its %s interval"
         % (title, level_text(r.interval for r in rows)),
         size=(1200, 160 + 420 * rows_ + 18 * len(legend) // columns_for(
             [t for _, _, t in legend], 1200)), layout=(rows_, cols),
         files=files)


def sweep_charts(doc, out):
    if not doc.finished():
        return
    throughput_and_latency(doc, out)
    variants_chart(doc, out)
    tails_chart(doc, out)
    value_chart(doc, out)
    if any(r.samples for r in doc.finished()):
        load = samples_loader(out.path)
        distribution(doc, out, load)
        timeline(doc, out, load)


def compare_chart(rows, out, names=("A", "B")):
    """B's throughput over A's per flavour, N and phase: the estimate with
    its 95% Mann-Whitney interval as whiskers, coloured by what the
    interval says (compare.md's verdict). `names` say what A and B are."""
    colour = {"yes": STANDS_OUT, "no": NO_CHANGE, "cannot tell": CANNOT_TELL}
    shown = [r for r in rows if r.throughput.interval is not None and
             r.throughput.interval.ratio is not None]
    base = ["%s/%s/%s" % (r.flavour, si(r.n), r.phase) for r in shown]
    pairs = list(dict.fromkeys((r.a, r.b) for r in shown))
    # Where pairs of variants share a flavour, N and phase, each is
    # numbered, and the title says which is which.
    numbered = len(set(base)) < len(base)
    categories = [c + (" [%d]" % (pairs.index((r.a, r.b)) + 1) if numbered else "")
                  for c, r in zip(base, shown)]
    which = "".join("\n[%d] %s" % (i + 1, a if a == b else "A %s, B %s" % (a, b))
                    for i, (a, b) in enumerate(pairs)) if numbered else ""
    points = [(i, r.throughput.interval, colour[r.throughput.verdict])
              for i, r in enumerate(shown)]
    legend = [(7, STANDS_OUT, "interval excludes 1: stands out"),
              (6, NO_CHANGE, "interval contains 1"),
              (12, CANNOT_TELL, "too few repetitions to tell")]
    drawn = ratio_panel("compare", out, categories, [(None, points)], "throughput, B over A",
                        legend)
    if not drawn:
        return
    setup, clauses, files = drawn
    level = level_text(r.throughput.interval for r in shown)
    caption = ["A: %s" % names[0], "B: %s" % names[1]] + which.split("\n")[1:]
    draw("compare", out, [("", setup, clauses)], "Throughput of B over A, whiskers its %s "
         "interval" % level, size=(1200, 650 + 16 * len(caption)), layout=(1, 1), files=files,
         caption=caption)
