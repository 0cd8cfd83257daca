"""The chart of a concurrent sweep's load, `latency-throughput`: each
role's response time against the rate it reached as its rate is raised,
the saturated points marked."""

from ... import plot
from ...variants import label
from . import load
from .figures import summarize

ROLES = (("reader", "reader_rate"), ("writer", "writer_rate"), ("client", "client_rate"))


def outputs(given):
    """The charts a sweep with these load options may draw."""
    if not given:
        return []
    rated = any(t != load.OFF for name in load.RATES for t in given.get(name, []))
    # Runs record intervals with --interval, and by default with a rate or a long reader.
    timed = rated or "interval" in given or any(t != load.OFF for t in given.get("long_reader",
                                                                                 []))
    return (["latency-throughput"] if rated else []) + (["timeline"] if timed else [])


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


def names(pieces, groups=None):
    """(each line's name, what all share): the pieces every line has said
    once, in the title, and each line named by the rest, a load option
    that others of its group (its panel) have and it has not as "off"."""
    if not pieces:
        return [], ""
    groups = groups or [0] * len(pieces)
    texts = [[t for _, t in p] for p in pieces]
    common = [t for t in texts[0] if all(t in x for x in texts)]
    rank = ["variant", "R", "W", "K", "workers"] + list(load.ORDER) + ["N"]
    out = []
    for p, g in zip(pieces, groups):
        keys = dict(p)
        loads = [key for key in load.ORDER
                 if any(key in dict(q) for q, h in zip(pieces, groups) if h == g)]
        counts = {"readers": int(keys["R"][2:]), "writers": int(keys["W"][2:]),
                  "clients": int(load.value(tuple(p), "clients") is not None)}
        words = [(key, t) for key, t in p if t not in common]
        # Off only where the option could apply: no "mix off" without clients.
        words += [(key, _off(key)) for key in loads if key not in keys and
                  any(counts[role] for role in load.FOR_ROLES.get(
                      key, ("readers", "writers", "clients")))]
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
        out.setdefault((row.variant, rest, row.n), []).append((float(asked), row))
    return {k: sorted(v, key=lambda x: x[0]) for k, v in out.items()}


def _centre(s):
    return "NaN" if s is None else max(s["centre"], 0.5)


def latency_throughput_chart(doc, out, rows):
    panels, files, entries, marked = [], [], [], False
    keys = [(role, rate, key) for role, rate in ROLES for key in rate_lines(rows, role, rate)]
    named, shared = names([parts(doc, *key) for _, _, key in keys], [r for r, _, _ in keys])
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
                p99 = _centre(x["p99_us"])
                data.append((x["ops_per_s"]["centre"], _centre(x["p50_us"]), p99,
                             _centre(x["service_p99_us"]), p99 if saturated else "NaN"))
                xs.append(x["ops_per_s"]["centre"])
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
    title = "Latency against the rate reached, centre (Hodges-Lehmann) over the repetitions" + (
        ": " + shared if shared else "")
    plot.draw("latency-throughput", out, panels, title,
              size=(1100, 420 + 380 * len(panels)), layout=(max(len(panels), 1), 1), files=files)


def load_charts(doc, out):
    if not doc.context.get("concurrent", {}).get("load"):
        return
    latency_throughput_chart(doc, out, summarize(doc))
