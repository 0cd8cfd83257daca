"""Charts, drawn by gnuplot as SVG and PNG: throughput and latency against
N, latency distributions and timelines from kept samples, variants side by
side, and a comparison's changes. The figures come from figures and stats;
this module only draws them.

Path of a sweep: arguments (cli) -> configuration (config) -> runs
(running) -> results (results) -> statistics (figures, stats) -> reports
(markdown, here)."""

import math
import os
import shutil

from .errors import SweepError, shown
from .figures import (label, ordered_variants, pooled_samples, ratio_intervals, summarize,
                      timeline_runs)
from .intervals import level_text, text
from .results import status_text
from .running import run_child, samples_loader
from .stats import (PHASES, SIGNIFICANCE, TIMELINE_BUCKETS, distribution_points,
                    timeline_points)

# Okabe and Ito's colour-blind-safe palette (without its yellow, too pale on
# white), each colour with its own point shape.
PALETTE = ("#0072B2", "#E69F00", "#009E73", "#CC79A7", "#D55E00", "#56B4E9", "#000000",
           "#999999")
POINTS = (7, 5, 9, 11, 13, 15, 1, 2)  # circle, square, triangles, diamond, pentagon, +, x
STANDS_OUT, NO_CHANGE, CANNOT_TELL = "#D55E00", "#0072B2", "#999999"
# Distribution chart: percentile positions 1/(1-q), labelled.
DIST_TICS = ((2, "50%"), (4, "75%"), (10, "90%"), (20, "95%"), (100, "99%"), (1000, "99.9%"),
             (10000, "99.99%"), (100000, "99.999%"))


def have_gnuplot():
    return shutil.which("gnuplot") is not None


def gnuplot(script, workdir):
    try:
        res = run_child(["gnuplot"], input=script.encode("utf-8", "backslashreplace"),
                        cwd=workdir)
    except OSError:
        raise SweepError("charts need gnuplot (Debian: gnuplot-nox)")
    if res.status != 0:
        said = res.err.strip().splitlines()
        last = shown(said[-1][-300:]) if said else None
        if res.status < 0:  # ended by a signal: named as a run's would be
            raise SweepError("gnuplot failed: %s%s" % (status_text(res.status),
                                                       ": " + last if last else ", no message"))
        raise SweepError("gnuplot failed: " + (last or "status %d, no message" % res.status))


def style(i, lw=2):
    return "lc rgb '%s' pt %d ps 1.1 lw %g" % (PALETTE[i % len(PALETTE)], POINTS[i % len(POINTS)], lw)


def _quote(text):
    return "'" + str(text).replace("'", "''") + "'"


def _title(text):
    """A title for gnuplot; lines apart at each newline."""
    if "\n" not in text:
        return _quote(text)
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def _write(path, rows):
    with open(path, "w") as f:
        for row in rows:
            f.write(" ".join(str(v) for v in row) + "\n")


def _range(lo, hi, log=True):
    """An axis range fitted to [lo, hi] with a small margin."""
    if lo <= 0 and log:
        lo = hi / 10 if hi > 0 else 0.1
    if lo == hi:
        return (lo / 1.5, hi * 1.5) if log else (lo - 1, hi + 1)
    return (lo / 1.25, hi * 1.25) if log else (lo - 0.03 * (hi - lo), hi + 0.03 * (hi - lo))


def _si(n):
    """10000 as "10k", 2000000 as "2M"."""
    for size, suffix in ((10 ** 9, "G"), (10 ** 6, "M"), (10 ** 3, "k")):
        if n >= size and n % size == 0:
            return "%d%s" % (n // size, suffix)
    return str(n)


def _label_value(v):
    """A tick label: 250000 as "250k", 1200000 as "1.2M", 0.5 as "0.5"."""
    for size, suffix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if abs(v) >= size:
            return "%g%s" % (round(v / size, 3), suffix)
    return "%g" % round(v, 6)


def _step(span, at_least):
    """The largest 1, 2 or 5 times a power of ten that cuts `span`
    into at least `at_least` steps."""
    best = None
    k = math.floor(math.log10(span)) + 1
    for e in range(k, k - 4, -1):
        for m in (5, 2, 1):
            step = m * 10 ** e
            if span / step >= at_least and (best is None or step > best):
                best = step
    return best


def nice_ticks(lo, hi, log=True, at_least=3):
    """Tick positions in [lo, hi], at least `at_least` of them: on a log
    axis spanning more than a decade, the 1-2-5 values (or the decades when
    those are too many); else evenly spaced round values."""
    if not (hi > lo):
        return [lo]
    if log and lo > 0 and hi / lo > 10:
        ticks = [m * 10.0 ** e for e in range(math.floor(math.log10(lo)),
                                              math.ceil(math.log10(hi)) + 1)
                 for m in (1, 2, 5) if lo <= m * 10.0 ** e <= hi]
        decades = [t for t in ticks if math.log10(t).is_integer()]
        return decades if len(decades) >= 4 else ticks
    step = _step(hi - lo, at_least)
    first = math.ceil(lo / step) * step
    ticks = []
    t = first
    while t <= hi * (1 + 1e-12):
        ticks.append(round(t, 10))
        t += step
    return ticks


def tics(axis, lo, hi, log=True):
    """A gnuplot `set xtics (...)` / `set ytics (...)` line: labelled
    ticks in [lo, hi], at least three."""
    return "set %stics (%s)" % (axis, ", ".join("'%s' %r" % (_label_value(t), t)
                                                for t in nice_ticks(lo, hi, log)))


def draw(name, out, panels, title, size=(1200, 900), layout=(2, 2), files=()):
    """One chart of several panels: each (panel title, setup lines, plot
    clauses). Drawn in the OutDir's private directory, beside the data
    `files`, then name.svg and name.png moved into OUTDIR; the data files
    are removed afterwards, whatever happens."""
    try:
        if panels:
            _draw(name, out.work, panels, title, size, layout)
            for target in (name + ".svg", name + ".png"):
                out.place(os.path.join(out.work, target), target)
    finally:
        _remove(out, files)


def _remove(out, files):
    for f in files:
        if os.path.exists(os.path.join(out.work, f)):
            os.remove(os.path.join(out.work, f))


def _data(out, name):
    return os.path.join(out.work, name)


def _titled(clause):
    return " title " in clause and not clause.endswith("notitle")


def _draw(name, out, panels, title, size, layout):
    """One legend per figure: the panel with the most titled clauses keeps
    its key, placed in a band below the panels; the others draw none."""
    keyed = max(range(len(panels)), key=lambda i: sum(map(_titled, panels[i][2])))
    entries = sum(map(_titled, panels[keyed][2]))
    rows = -(-entries // 2)
    band = min(0.4, (rows * 16 + 34) / size[1])  # screen share of the legend band
    top = 1 - (72.0 if any(p[0] for p in panels) else 44.0) / size[1]
    # noenhanced: titles hold settings texts, whose "_" and "&" are not markup.
    for terminal, target in (("svg size %d,%d dynamic noenhanced background '#ffffff' "
                              "font 'sans,11'" % size, name + ".svg"),
                             ("pngcairo size %d,%d noenhanced font 'sans,10'" % size, name + ".png")):
        lines = ["set encoding utf8", "set terminal " + terminal, "set output %s" % _quote(target),
                 "set multiplot layout %d,%d title %s margins 0.08,0.97,%.3f,%.3f "
                 "spacing 0.09,0.12" % (layout[0], layout[1], _title(title), band + 0.06,
                                        top - 16.0 * title.count("\n") / size[1])]
        for i, (ptitle, setup, clauses) in enumerate(panels):
            lines += ["reset", "set title %s" % _quote(ptitle), "set grid"]
            if i == keyed:
                lines.append("set key at screen 0.5,%.3f center top vertical maxrows %d "
                             "font ',9' spacing 1.1 box" % (band - 0.005, rows))
            else:
                lines.append("unset key")
            lines += ["set format y '%.0s%c'"] + setup
            lines.append("plot " + ", \\\n  ".join(clauses))
        lines += ["unset multiplot", "unset output"]
        gnuplot("\n".join(lines) + "\n", out)


def _series(doc):
    """[(variant, label)] in the sweep's order."""
    return [(v, label(v, doc)) for v in ordered_variants(doc)]


def n_tics(counts, xr):
    """The N axis: a labelled tick at every N, and round values between
    when there are fewer than three."""
    if len(counts) >= 3:
        return "set xtics (%s)" % ", ".join("'%s' %d" % (_si(n), n) for n in counts)
    return tics("x", *xr)


def throughput_and_latency(doc, out):
    summary = summarize(doc)
    series = _series(doc)
    files = []
    counts = sorted({n for (_, n) in summary})
    xr = _range(min(counts), max(counts))
    tput_panels, lat_panels = [], []
    for phase in PHASES:
        tput, lat = [], []
        lo, hi, llo, lhi = [], [], [], []
        for i, (v, name) in enumerate(series):
            rows = []
            for n in counts:
                if (v, n) not in summary:
                    continue
                s = summary[(v, n)][phase]

                # A 0 us latency sits at 0.5 so that the log scale can show it.
                def z(x):
                    return x if x > 0 else 0.5
                rows.append((n, s["throughput"]["median"], s["throughput"]["min"],
                             s["throughput"]["max"], z(s["p50"]["median"]), z(s["p50"]["min"]),
                             z(s["p50"]["max"]), z(s["p99"]["median"]), z(s["p99"]["min"]),
                             z(s["p99"]["max"])))
            if not rows:
                continue
            f = "series-%s-%d.dat" % (phase, i)
            _write(_data(out, f), rows)
            files.append(f)
            lo += [r[2] for r in rows]
            hi += [r[3] for r in rows]
            llo += [r[5] for r in rows]
            lhi += [r[9] for r in rows]
            tput.append("%s using 1:2:3:4 with yerrorlines %s title %s" % (_quote(f), style(i), _quote(name)))
            lat.append("%s using 1:5:6:7 with yerrorlines %s dt 1 title %s" % (
                _quote(f), style(i), _quote(name + " p50")))
            lat.append("%s using 1:8:9:10 with yerrorlines %s dt 2 title %s" % (
                _quote(f), style(i), _quote(name + " p99")))
        axes = ["set logscale xy", "set xlabel 'N'", "set xrange [%g:%g]" % xr, n_tics(counts, xr)]
        ty, ly = _range(min(lo), max(hi)), _range(min(llo), max(lhi))
        tput_panels.append((phase, axes + ["set ylabel 'operations per second'",
                                           "set yrange [%g:%g]" % ty, tics("y", *ty)], tput))
        lat_panels.append((phase, axes + ["set ylabel 'latency, us'",
                                          "set yrange [%g:%g]" % ly, tics("y", *ly)], lat))
    try:
        draw("throughput", out, tput_panels,
             "Throughput against N: median over the repetitions, bars from minimum to maximum")
        draw("latency", out, lat_panels,
             "Latency against N: p50 solid, p99 dashed; median over the repetitions, bars min to max")
    finally:
        _remove(out, files)


def distribution(doc, out, load):
    """Percentile distribution per phase of the pooled samples of every
    variant and N (all repetitions together)."""
    pooled = pooled_samples(doc, load)
    panels, files = [], []
    # Tic labels are formats to gnuplot: a percent sign is written twice.
    labels = ", ".join("'%s' %d" % (t.replace("%", "%%"), x) for x, t in DIST_TICS)
    for phase in PHASES:
        clauses, ys, xmax = [], [], 2
        for i, (k, samples) in enumerate(pooled):
            pts = distribution_points(samples[phase])
            if not pts:
                continue
            f = "dist-%s-%d.dat" % (phase, i)
            _write(_data(out, f), [(x, max(y, 0.01)) for x, y in pts])
            files.append(f)
            ys += [max(y, 0.01) for _, y in pts]
            xmax = max(xmax, pts[-1][0])
            clauses.append("%s using 1:2 with lines %s title %s" % (
                _quote(f), style(i), _quote("%s, N=%d" % (label(k[0], doc), k[1]))))
        if not clauses:
            continue
        yr = _range(min(ys), max(ys))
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
    for phase in PHASES:
        clauses, ys, xs = [], [], []
        for i, (r, samples) in enumerate(zip(chosen, loaded)):
            pts = timeline_points(samples.get(phase, []))
            if not pts:
                continue
            f = "timeline-%s-%d.dat" % (phase, i)
            _write(_data(out, f), [(x, max(m, 0.01), max(y, 0.01)) for x, m, y in pts])
            files.append(f)
            ys += [max(m, 0.01) for _, m, _ in pts] + [max(y, 0.01) for _, _, y in pts]
            xs.append(len(samples[phase]))
            name = "%s, N=%d" % (label(r.variant, doc), r.n)
            clauses.append("%s using 1:3 with lines %s title %s" % (
                _quote(f), style(i, 1), _quote(name + " max")))
            clauses.append("%s using 1:2 with lines %s title %s" % (
                _quote(f), style(i, 3), _quote(name + " median")))
        if not clauses:
            continue
        yr = _range(min(ys), max(ys))
        panels.append((phase, ["set logscale y", "set xrange [0:%d]" % max(xs),
                               "set yrange [%g:%g]" % yr, tics("y", *yr),
                               "set xlabel 'operation'", "set ylabel 'latency, us'"], clauses))
    draw("timeline", out, panels, "Latency over the run, largest N: median (thick) and "
         "maximum (thin) per %d buckets of consecutive operations" % TIMELINE_BUCKETS, files=files)


def variants_chart(doc, out):
    """With variants of a flavour side by side, their throughput ratios
    over the first (ratio_chart); else, with several variants (ram and
    durable), bars of median throughput per phase and variant at each
    variant's largest N, on a log axis since durable is so much slower."""
    rows = ratio_intervals(doc)
    if rows:
        return variant_ratio_chart(doc, out, rows)
    summary = summarize(doc)
    series = _series(doc)
    if len(series) < 2:
        return
    rows = []
    for phase in PHASES:
        row = [phase]
        for v, _ in series:
            top = max(n for (w, n) in summary if w == v)
            s = summary[(v, top)][phase]["throughput"]
            row += [s["median"], s["min"], s["max"]]
        rows.append(row)
    _write(_data(out, "variants.dat"), rows)
    values = [x for r in rows for x in r[1:]]
    tops = {v: max(n for (w, n) in summary if w == v) for v, _ in series}
    clauses = []
    for i, (v, name) in enumerate(series):
        c = 2 + 3 * i
        clauses.append("'variants.dat' using %d:%d:%d%s lc rgb '%s' title %s" % (
            c, c + 1, c + 2, ":xtic(1)" if i == 0 else "", PALETTE[i % len(PALETTE)],
            _quote("%s, N=%d" % (name, tops[v]))))
    yr = _range(min(values), max(values))
    setup = ["set style data histograms", "set style histogram errorbars gap 2 lw 1",
             "set style fill solid 0.8 border -1", "set logscale y",
             "set yrange [%g:%g]" % yr, tics("y", *yr),
             "set ylabel 'operations per second'", "set xrange [-0.6:3.6]"]
    draw("variants", out, [("", setup, clauses)],
         "Throughput per variant: median over the repetitions, bars from minimum to maximum",
         size=(1200, 600), layout=(1, 1), files=["variants.dat"])


# Point shapes of a ratio by what its interval says.
VERDICT_POINTS = (("yes", 7, "interval excludes 1: stands out"),
                  ("no", 6, "interval contains 1"),
                  ("cannot tell", 12, "too few blocks for a 95% interval"))


def ratio_range(intervals_, room=0.22):
    """A linear axis around 1 holding every interval, with `room` (a share
    of the span) above for the printed values."""
    lows = [iv.ci_low for iv in intervals_] + [1.0]
    highs = [iv.ci_high for iv in intervals_] + [1.0]
    lo, hi = min(lows), max(highs)
    span = max(hi - lo, 0.02)
    return lo - 0.08 * span, hi + room * span


def ratio_panel(name, out, categories, series, ylabel, legend=()):
    """(setup, clauses, data files) of a panel of ratios on a linear axis
    around 1, or None with nothing to draw: each series (legend title or
    None, [(category, Interval, colour)]) a point per category at its
    estimate, its shape saying what the interval says, whiskers to the
    interval's ends, the value printed above; a dashed line at 1; `legend`
    entries [(point type, colour, title)] drawn as keys only."""
    files, clauses, every = [], [], []
    k = len(series)
    width = 0.7 / max(k, 1)
    rotate = k > 2 or len(categories) > 8
    for j, (stitle, points) in enumerate(series):
        shown = [(c, iv, colour) for c, iv, colour in points if iv.ratio is not None]
        if not shown:
            continue
        offset = (j - (k - 1) / 2) * width
        f = "%s-%d.dat" % (name, j)
        _write(_data(out, f), [(round(c + offset, 4), iv.ratio, iv.ci_low, iv.ci_high,
                                '"%s"' % text(iv), _point(iv), int(colour[1:], 16))
                               for c, iv, colour in shown])
        files.append(f)
        every += [iv for _, iv, _ in shown]
        clauses.append("%s using 1:2:3:4:6:7 with yerrorbars pt variable ps 1.4 lw 2 "
                       "lc rgb variable notitle" % _quote(f))
        clauses.append("%s using 1:4:5 with labels %s font ',8' notitle" % (
            _quote(f), "rotate by 90 left offset 0,0.6" if rotate else "center offset 0,0.9"))
    if not every:
        return None
    for pt, colour, ltitle in legend:
        clauses.append("NaN with points pt %d ps 1.4 lc rgb '%s' title %s" % (pt, colour,
                                                                              _quote(ltitle)))
    clauses.append("1 with lines dt 2 lw 1 lc rgb '#555555' %s" % (
        "title 'no difference (1)'" if legend else "notitle"))
    lo, hi = ratio_range(every, 0.5 if rotate else 0.22)
    xt = ", ".join("%s %d" % (_quote(c), i) for i, c in enumerate(categories))
    setup = ["set xrange [-0.6:%g]" % (len(categories) - 0.4), "set xtics (%s)" % xt,
             "set yrange [%g:%g]" % (lo, hi), tics("y", lo, hi, log=False),
             "set format y '%g'", "set ylabel %s" % _quote(ylabel), "set grid ytics"]
    if len(categories) > 8:
        setup += ["set xtics rotate by -45 font ',9'", "set bmargin 8"]
    return setup, clauses, files


def _point(iv):
    return next(pt for v, pt, _ in VERDICT_POINTS if v == iv.verdict())


def shapes_legend(colour="#000000"):
    return [(pt, colour, t) for _, pt, t in VERDICT_POINTS]


def variant_ratio_chart(doc, out, rows):
    """Each variant's throughput over the first of its flavour, per phase:
    the paired estimate with its 95% interval as whiskers; a panel per
    flavour and N, a colour per variant throughout."""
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
            series.append((None, [(PHASES.index(r.phase), r.interval, colour[v])
                                  for r in mine if r.variant == v]))
        drawn = ratio_panel("variants-%d" % g, out, list(PHASES), series, "throughput ratio",
                            legend if not panels else ())
        if drawn:
            setup, clauses, more = drawn
            files += more
            panels.append(("%s, N=%s: over %s" % (flavour, _si(n), label(base, doc)), setup,
                           clauses))
    if not panels:
        _remove(out, files)
        return
    cols = 1 if len(panels) == 1 else 2
    rows_ = -(-len(panels) // cols)
    draw("variants", out, panels, "Throughput of each variant over the first of its flavour: "
         "estimate from the blocks' pairs, whiskers its %s interval"
         % level_text(r.interval for r in rows),
         size=(1200, 160 + 420 * rows_ + 18 * len(legend) // 2), layout=(rows_, cols),
         files=files)


def sweep_charts(doc, out):
    if not doc.finished():
        return
    throughput_and_latency(doc, out)
    variants_chart(doc, out)
    if any(r.samples for r in doc.finished()):
        load = samples_loader(out.path)
        distribution(doc, out, load)
        timeline(doc, out, load)


def compare_chart(rows, out, names=("A", "B")):
    """B's throughput over A's per flavour, N and phase: the estimate with
    its 95% Mann-Whitney interval as whiskers, coloured by whether the
    rank test says it stands out. `names` say what A and B are."""
    colour = {"yes": STANDS_OUT, "no": NO_CHANGE, "cannot tell": CANNOT_TELL}
    shown = [r for r in rows if r.throughput.interval is not None and
             r.throughput.interval.ratio is not None]
    base = ["%s/%s/%s" % (r.flavour, _si(r.n), r.phase) for r in shown]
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
    legend = [(7, STANDS_OUT, "stands out (p < %.2f)" % SIGNIFICANCE),
              (6, NO_CHANGE, "within the spread"),
              (12, CANNOT_TELL, "too few repetitions to tell")]
    drawn = ratio_panel("compare", out, categories, [(None, points)], "throughput, B over A",
                        legend)
    if not drawn:
        return
    setup, clauses, files = drawn
    level = level_text(r.throughput.interval for r in shown)
    draw("compare", out, [("", setup, clauses)], "Throughput of B over A per flavour, N and "
         "phase, whiskers its %s interval\nA: %s\nB: %s" % ((level,) + tuple(names)) + which,
         size=(1200, 650 + 16 * len(which.split("\n"))),
         layout=(1, 1), files=files)
