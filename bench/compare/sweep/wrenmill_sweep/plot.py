"""Charts drawn by gnuplot as SVG and PNG: the panels and their one legend,
the ticks of an axis, the palette, and a panel of ratios around 1 with
their intervals. Each kind's charts are made of these."""

import math
import os
import shutil

from .child import run_child
from .errors import SweepError, shown
from .intervals import text
from .results import status_text


# Okabe and Ito's colour-blind-safe palette (without its yellow, too pale on
# white), each colour with its own point shape.
PALETTE = ("#0072B2", "#E69F00", "#009E73", "#CC79A7", "#D55E00", "#56B4E9", "#000000",
           "#999999")


POINTS = (7, 5, 9, 11, 13, 15, 1, 2)  # circle, square, triangles, diamond, pentagon, +, x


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


def quote(text):
    return "'" + str(text).replace("'", "''") + "'"


def _title(text):
    """A title for gnuplot; lines apart at each newline."""
    if "\n" not in text:
        return quote(text)
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def write_rows(path, rows):
    with open(path, "w") as f:
        for row in rows:
            f.write(" ".join(str(v) for v in row) + "\n")


def axis_range(lo, hi, log=True):
    """An axis range fitted to [lo, hi] with a small margin; never empty,
    and above 0 on a log axis, whatever the values (all 0, one value)."""
    if log and hi <= 0:
        return (0.1, 10.0)
    if lo <= 0 and log:
        lo = hi / 10 if hi > 0 else 0.1
    if lo == hi:
        return (lo / 1.5, hi * 1.5) if log else (lo - 1, hi + 1)
    return (lo / 1.25, hi * 1.25) if log else (lo - 0.03 * (hi - lo), hi + 0.03 * (hi - lo))


def si(n):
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


def draw(name, out, panels, title, size=(1200, 900), layout=(2, 2), files=(), caption=()):
    """One chart of several panels: each (panel title, setup lines, plot
    clauses), the `caption` lines below the legend. Drawn in the OutDir's
    private directory, beside the data `files`, then name.svg and name.png
    moved into OUTDIR; the data files are removed afterwards, whatever
    happens."""
    try:
        if panels:
            _draw(name, out.work, panels, title, size, layout, list(caption))
            for target in (name + ".svg", name + ".png"):
                out.place(os.path.join(out.work, target), target)
    finally:
        remove_files(out, files)


def remove_files(out, files):
    for f in files:
        if os.path.exists(os.path.join(out.work, f)):
            os.remove(os.path.join(out.work, f))


def data_path(out, name):
    return os.path.join(out.work, name)


def _titled(clause):
    return " title " in clause and not clause.endswith("notitle")


# The legend's font (',9') draws about this many pixels a character, and an
# entry's sample line and the space around it take about KEY_SAMPLE more.
KEY_CHAR, KEY_SAMPLE = 6.0, 90


def _key_title(clause):
    """The legend text of a titled clause (its last quoted title)."""
    after = clause.rsplit(" title ", 1)[1].strip()
    if after.startswith("'"):
        return after[1:after.rfind("'")].replace("''", "'")
    return after.strip('"')


def key_columns(clauses, width):
    """Columns of the legend: two when two of its longest entries fit side
    by side in the chart's width, else one, so that gnuplot never leaves
    out an entry (it drops what does not fit) or cuts one at an edge."""
    return columns_for([_key_title(c) for c in clauses if _titled(c)], width)


def columns_for(titles, width):
    """key_columns of a legend of these entries."""
    longest = max((len(t) for t in titles), default=0)
    return 2 if 2 * (longest * KEY_CHAR + KEY_SAMPLE) <= 0.96 * width else 1


AXIS_LABEL = 54.0  # pixels below the panels for the x axis's tick labels and label


def _draw(name, out, panels, title, size, layout, caption=()):
    """One legend per figure: the panel with the most titled clauses keeps
    its key, placed in a band below the panels, the caption's lines below
    it; the others draw none."""
    keyed = max(range(len(panels)), key=lambda i: sum(map(_titled, panels[i][2])))
    entries = sum(map(_titled, panels[keyed][2]))
    rows = -(-entries // key_columns(panels[keyed][2], size[0]))
    below = 16.0 * len(caption) / size[1]  # screen share of the caption
    band = min(0.4, (rows * 16 + 34) / size[1]) + below  # and of the legend band with it
    top = 1 - (72.0 if any(p[0] for p in panels) else 44.0) / size[1]
    # noenhanced: titles hold settings texts, whose "_" and "&" are not markup.
    for terminal, target in (("svg size %d,%d dynamic noenhanced background '#ffffff' "
                              "font 'sans,11'" % size, name + ".svg"),
                             ("pngcairo size %d,%d noenhanced font 'sans,10'" % size, name + ".png")):
        lines = ["set encoding utf8", "set terminal " + terminal, "set output %s" % quote(target),
                 "set multiplot layout %d,%d title %s margins 0.08,0.97,%.3f,%.3f "
                 "spacing 0.09,0.12" % (layout[0], layout[1], _title(title),
                                        band + max(0.06, AXIS_LABEL / size[1]),
                                        top - 16.0 * title.count("\n") / size[1])]
        for i, (ptitle, setup, clauses) in enumerate(panels):
            lines += ["reset", "set title %s" % quote(ptitle), "set grid"]
            if i == keyed and entries:
                lines.append("set key at screen 0.5,%.3f center top vertical maxrows %d "
                             "font ',9' spacing 1.1 box" % (band - 0.005, rows))
            else:  # no legend of nothing: not even its empty box
                lines.append("unset key")
            if i == keyed:
                lines += ["set label %d %s at screen 0.5,%.3f center font ',9'" % (
                    100 + k, quote(text), (len(caption) - k) * 16.0 / size[1])
                    for k, text in enumerate(caption)]
            lines += ["set format y '%.0s%c'"] + setup
            lines.append("plot " + ", \\\n  ".join(clauses))
        lines += ["unset multiplot", "unset output"]
        gnuplot("\n".join(lines) + "\n", out)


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
        write_rows(data_path(out, f), [(round(c + offset, 4), iv.ratio, iv.ci_low, iv.ci_high,
                                        '"%s"' % text(iv), _point(iv), int(colour[1:], 16))
                                       for c, iv, colour in shown])
        files.append(f)
        every += [iv for _, iv, _ in shown]
        clauses.append("%s using 1:2:3:4:6:7 with yerrorbars pt variable ps 1.4 lw 2 "
                       "lc rgb variable notitle" % quote(f))
        clauses.append("%s using 1:4:5 with labels %s font ',8' notitle" % (
            quote(f), "rotate by 90 left offset 0,0.6" if rotate else "center offset 0,0.9"))
    if not every:
        return None
    for pt, colour, ltitle in legend:
        clauses.append("NaN with points pt %d ps 1.4 lc rgb '%s' title %s" % (pt, colour,
                                                                              quote(ltitle)))
    clauses.append("1 with lines dt 2 lw 1 lc rgb '#555555' %s" % (
        "title 'no difference (1)'" if legend else "notitle"))
    lo, hi = ratio_range(every, 0.5 if rotate else 0.22)
    xt = ", ".join("%s %d" % (quote(c), i) for i, c in enumerate(categories))
    setup = ["set xrange [-0.6:%g]" % (len(categories) - 0.4), "set xtics (%s)" % xt,
             "set yrange [%g:%g]" % (lo, hi), tics("y", lo, hi, log=False),
             "set format y '%g'", "set ylabel %s" % quote(ylabel), "set grid ytics"]
    if len(categories) > 8:
        setup += ["set xtics rotate by -45 font ',9'", "set bmargin 8"]
    return setup, clauses, files


def _point(iv):
    return next(pt for v, pt, _ in VERDICT_POINTS if v == iv.verdict())


def shapes_legend(colour="#000000"):
    return [(pt, colour, t) for _, pt, t in VERDICT_POINTS]
