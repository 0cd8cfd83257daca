"""Charts, drawn by gnuplot as SVG and PNG: throughput and latency against
N, latency distributions and timelines from kept samples, variants side by
side, and a comparison's changes. The figures come from figures and stats;
this module only draws them.

Path of a sweep: arguments (cli) -> configuration (config) -> runs
(running) -> results (results) -> statistics (figures, stats) -> reports
(markdown, here)."""

import os
import shutil

from .errors import SweepError, shown
from .figures import label, ordered_variants, pooled_samples, summarize, timeline_runs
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
DIST_TICS = ((2, "50%"), (10, "90%"), (100, "99%"), (1000, "99.9%"), (10000, "99.99%"))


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
        raise SweepError("gnuplot failed: " + (shown(said[-1][-300:]) if said else
                                               "status %d, no message" % res.status))


def style(i, lw=2):
    return "lc rgb '%s' pt %d ps 1.1 lw %g" % (PALETTE[i % len(PALETTE)], POINTS[i % len(POINTS)], lw)


def _quote(text):
    return "'" + str(text).replace("'", "''") + "'"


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


def _draw(name, out, panels, title, size, layout):
    # noenhanced: titles hold settings texts, whose "_" and "&" are not markup.
    for terminal, target in (("svg size %d,%d dynamic noenhanced background '#ffffff' "
                              "font 'sans,11'" % size, name + ".svg"),
                             ("pngcairo size %d,%d noenhanced font 'sans,10'" % size, name + ".png")):
        lines = ["set terminal " + terminal, "set output %s" % _quote(target),
                 "set multiplot layout %d,%d title %s" % (layout[0], layout[1], _quote(title))]
        for ptitle, setup, clauses in panels:
            lines += ["reset", "set title %s" % _quote(ptitle), "set grid",
                      "set key below horizontal maxcols 2 font ',9' spacing 0.9",
                      "set format y '%.0s%c'"] + setup
            lines.append("plot " + ", \\\n  ".join(clauses))
        lines += ["unset multiplot", "unset output"]
        gnuplot("\n".join(lines) + "\n", out)


def _series(doc):
    """[(variant, label)] in the sweep's order."""
    return [(v, label(v, doc)) for v in ordered_variants(doc)]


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
                z = lambda x: x if x > 0 else 0.5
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
        axes = ["set logscale xy", "set xlabel 'N'", "set xrange [%g:%g]" % xr,
                "set xtics (%s)" % ", ".join("'%s' %d" % (_si(n), n) for n in counts)]
        tput_panels.append((phase, axes + ["set ylabel 'operations per second'",
                                           "set yrange [%g:%g]" % _range(min(lo), max(hi))], tput))
        lat_panels.append((phase, axes + ["set ylabel 'latency, us'",
                                          "set yrange [%g:%g]" % _range(min(llo), max(lhi))], lat))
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
    tics = ", ".join("'%s' %d" % (t.replace("%", "%%"), x) for x, t in DIST_TICS)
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
        panels.append((phase, ["set logscale xy", "set xtics (%s)" % tics,
                               "set xrange [2:%g]" % (xmax * 1.1),
                               "set yrange [%g:%g]" % _range(min(ys), max(ys)),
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
        panels.append((phase, ["set logscale y", "set xrange [0:%d]" % max(xs),
                               "set yrange [%g:%g]" % _range(min(ys), max(ys)),
                               "set xlabel 'operation'", "set ylabel 'latency, us'"], clauses))
    draw("timeline", out, panels, "Latency over the run, largest N: median (thick) and "
         "maximum (thin) per %d buckets of consecutive operations" % TIMELINE_BUCKETS, files=files)


def variants_chart(doc, out):
    """Bars of median throughput per phase and variant (min to max as
    error bars) at each variant's largest N, when there is more than one."""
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
    setup = ["set style data histograms", "set style histogram errorbars gap 2 lw 1",
             "set style fill solid 0.8 border -1", "set logscale y",
             "set yrange [%g:%g]" % _range(min(values), max(values)),
             "set ylabel 'operations per second'", "set xrange [-0.6:3.6]"]
    draw("variants", out, [("", setup, clauses)],
         "Throughput per variant: median over the repetitions, bars from minimum to maximum",
         size=(1200, 600), layout=(1, 1), files=["variants.dat"])


def sweep_charts(doc, out):
    if not doc.finished():
        return
    throughput_and_latency(doc, out)
    variants_chart(doc, out)
    if any(r.samples for r in doc.finished()):
        load = samples_loader(out.path)
        distribution(doc, out, load)
        timeline(doc, out, load)


def compare_chart(rows, out):
    colour = {"yes": STANDS_OUT, "no": NO_CHANGE, "cannot tell": CANNOT_TELL}
    data = []
    for r in rows:
        if r.throughput.change == r.throughput.change:
            data.append(("%s/%d/%s" % (r.flavour, r.n, r.phase),
                         "%.3f" % (100 * r.throughput.change),
                         int(colour[r.throughput.verdict][1:], 16)))
    _write(_data(out, "compare.dat"), data)
    values = [float(d[1]) for d in data] + [0.0]
    lo, hi = _range(min(values), max(values), log=False)
    # Empty plots only draw the legend of the three colours.
    legend = ["NaN with boxes lc rgb '%s' title %s" % (c, _quote(t)) for t, c in (
        ("stands out (p < %.2f)" % SIGNIFICANCE, STANDS_OUT), ("within the spread", NO_CHANGE),
        ("too few repetitions to tell", CANNOT_TELL))]
    setup = ["set style fill solid 0.8 border -1", "set boxwidth 0.8",
             "set ylabel 'median throughput change, B against A (%)'",
             "set xtics rotate by -45 font ',9'", "set grid ytics", "set yrange [%g:%g]" % (lo, hi),
             "set xrange [-0.6:%g]" % (len(data) - 0.4), "set bmargin 10",
             "set key top right"]
    draw("compare", out, [("", setup, ["'compare.dat' using 0:2:3:xtic(1) with boxes lc rgb "
                                       "variable notitle"] + legend)],
         "Median throughput change per flavour, N and phase", size=(1200, 600), layout=(1, 1),
         files=["compare.dat"])
