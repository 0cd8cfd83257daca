"""summary.md and compare.md of timed sweeps, written from their figures;
and the noise command's lines."""

from ... import counters
from ...errors import plural
from ...intervals import fewest_pairs, level_text, text
from ...markdown import (cold_lines, context_lines, disturbed_lines, rate, squeezed, stopped_lines,
                         whole, workload_lines)
from ...precision import half_width, reached
from ...stats import SIGNIFICANCE, can_tell, fewest_repetitions
from ...variants import label, ordered_variants, repetitions
from . import figures
from .figures import (durable_ratios, ratio_intervals, resolutions, summarize, tail_intervals,
                      variant_ratios)


def power_note(n, m):
    """The sentence saying the test cannot reach significance with n
    against m repetitions, or "" when it can."""
    if can_tell(n, m):
        return ""
    k = fewest_repetitions()
    return ("With %d against %d repetitions the rank test cannot reach p < %.2f whatever the "
            "change: rows say \"cannot tell\". It needs at least %d against %d." % (
                n, m, SIGNIFICANCE, k, k))


def interval_note(k):
    """The sentence saying k blocks cannot give a 95% interval, or ""."""
    if k >= fewest_pairs():
        return ""
    return ("With %s a ratio's signed-rank interval cannot reach 95%%: rows say \"cannot "
            "tell\" and show the widest interval there is. It needs at least %d blocks." % (
                plural(k, "block"), fewest_pairs()))


def tail_lines(doc):
    """The variants' tails side by side: each compared variant's p99 (and
    p99.9) over the base's, paired by block, with its interval; a worse
    tail in bold, whatever the throughput says."""
    rows = tail_intervals(doc)
    if not rows:
        return []
    out = ["", "## Tails side by side", "",
           "Latency percentiles of each variant over the first variant's, paired by block as "
           "throughput is (above 1: the variant's slowest operations are slower), with the %s "
           "interval; **worse** when the whole interval lies above 1." % level_text(
               r.interval for r in rows), "",
           "| flavour | N | variant | percentile | " + " | ".join(doc.workloads()) + " |",
           "|---|---:|---|---|" + "---|" * len(doc.workloads())]
    keys = []
    for r in rows:
        if (r.flavour, r.n, r.variant, r.percentile) not in keys:
            keys.append((r.flavour, r.n, r.variant, r.percentile))
    for f, n, v, name in keys:
        cells = {r.phase: r for r in rows if (r.flavour, r.n, r.variant, r.percentile) ==
                 (f, n, v, name)}
        shown = ["-" if p not in cells else ratio_cell(cells[p].interval) + (
            " **worse**" if cells[p].worse() else "") for p in doc.workloads()]
        out.append("| %s | %s | %s | p%s | %s |"
                   % (f, whole(n), label(v, doc), name, " | ".join(shown)))
    return out


def ratio_cell(iv):
    """ "1.07 [1.04–1.10] yes"."""
    return "%s %s" % (text(iv), iv.verdict())


def precision_lines(doc):
    """Which rows reached the precision asked, when one was."""
    c = doc.context.get("precision")
    if not c:
        return []
    p = c["target"]
    rows = ratio_intervals(doc)
    done = [r for r in rows if reached(r.interval, p)]
    out = ["", "## Precision", "",
           "Asked: every ratio's 95%% interval within \u00b1%g%% of it, in at most %s s; ran "
           "%s in %s s (%s). %d of %d rows reached it." % (
               100 * p, "%g" % c["budget"], plural(c.get("blocks", 0), "block"),
               "%g" % c.get("seconds", 0), STOPPED.get(c.get("stopped"), c.get("stopped")),
               len(done), len(rows)), "",
           "| flavour | N | variant | phase | ratio [%s interval] | \u00b1 | reached |" % (
               level_text(r.interval for r in rows)),
           "|---|---:|---|---|---|---:|---|"]
    for r in rows:
        h = half_width(r.interval)
        out.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            r.flavour, whole(r.n), label(r.variant, doc), r.phase, text(r.interval),
            "-" if h is None else "%.1f%%" % (100 * h), "yes" if reached(r.interval, p) else "no"))
    return out


STOPPED = {"reached": "every row reached it", "budget": "the budget was spent",
           "open": "interrupted", "minimum": "interrupted", None: "not started"}


def noise_lines(doc):
    """ "on this machine a ram seed ratio is resolved to ±X% in K
    repetitions (S s)", one per flavour, N and phase of a noise sweep."""
    rows = resolutions(doc)
    several = len({(x.flavour, x.n) for x in rows}) > len({x.flavour for x in rows})
    out = []
    for x in rows:
        lead = "N = %d: " % x.n if several else ""
        if x.half_width is None:
            out.append("%son this machine a %s %s ratio is not resolved in %s (%g s): a 95%% "
                       "interval needs %d" % (lead, x.flavour, x.phase,
                                              plural(x.blocks, "repetition"), x.seconds,
                                              fewest_pairs()))
        else:
            out.append("%son this machine a %s %s ratio is resolved to \u00b1%.1f%% in %s "
                       "(%g s)" % (lead, x.flavour, x.phase, 100 * x.half_width,
                                   plural(x.blocks, "repetition"), x.seconds))
    return out


COUNTERS_NOTE = (" Cache hit: the page cache's hits over its lookups in the workload's window; "
                 "read B/op: the bytes the process read from storage in it, per operation; "
                 "file reads/op and file read B/op: the engine's own reads of the store's "
                 "files (page cache misses, and overflow pages read past it), per "
                 "operation.")


def runs_of(doc, variant, n):
    return [r for r in doc.finished() if r.variant == variant and r.n == n]


def figure_lines(doc):
    """Each variant's figures over the repetitions: throughput, and latency
    in the binary's exact nanoseconds when every run has them (with the
    99.9th percentile and the slowest), else in whole microseconds; "-" for
    a workload of no operations (the query of N below 10)."""
    summary = summarize(doc)
    ns = all(figures.exact([r], p) or r.phases[p]["n"] == 0
             for r in doc.finished() for p in doc.workloads())
    unit = "ns" if ns else "us"
    lat = [("p50", "50"), ("p99", "99")] + ([("p99.9", "99.9"), ("max", "max")] if ns else [])
    head = ["variant", "N", "phase", "ops/s centre", "ops/s min", "ops/s max"]
    with_counters = counters.counted(doc.finished())
    if with_counters:
        head += counters.HEAD
    for name, _ in lat[:2]:
        head += ["%s %s centre" % (name, unit), "%s min" % name, "%s max" % name]
    head += ["%s %s centre" % (name, unit) for name, _ in lat[2:]]
    out = ["", "## Each variant's figures", "",
           "Centre (the Hodges-Lehmann estimate, the one centre of every figure of the "
           "sweep), minimum and maximum over the repetitions." + (
               COUNTERS_NOTE if with_counters else ""), "",
           "| " + " | ".join(head) + " |", "|---|---:|---|" + "---:|" * (len(head) - 3)]
    for v in ordered_variants(doc):
        for n in sorted({k for (w, k) in summary if w == v}):
            runs = runs_of(doc, v, n)
            for phase in doc.workloads():
                if summary[(v, n)][phase] is None:
                    cells = ["-"] * (len(head) - 3)
                    out.append("| %s | %s | %s | %s |" % (label(v, doc), whole(n), phase,
                                                          " | ".join(cells)))
                    continue
                s = summary[(v, n)][phase]["throughput"]
                cells = [rate(s["centre"]), rate(s["min"]), rate(s["max"])]
                if with_counters:
                    cells += counters.cells(runs, phase)
                for name, key in lat:
                    x = figures.span([r.percentiles_ns[phase][key] if ns else r.phases[phase][name]
                                      for r in runs])
                    cells += [whole(x[k]) for k in (("centre", "min", "max") if name in
                                                    ("p50", "p99") else ("centre",))]
                out.append("| %s | %s | %s | %s |" % (label(v, doc), whole(n), phase,
                                                      " | ".join(cells)))
    return out


def init_lines(doc):
    """The init's statements and seconds (centre, minimum and maximum over
    the repetitions) per variant and N, for a sweep of scripts with --init."""
    if not any(r.init for r in doc.finished()):
        return []
    out = ["", "## The init", "",
           "The --init script, run once on each run's fresh store before anything timed.", "",
           "| variant | N | statements | seconds centre | seconds min | seconds max |",
           "|---|---:|---:|---:|---:|---:|"]
    for v in ordered_variants(doc):
        for n in sorted({r.n for r in doc.finished() if r.variant == v}):
            runs = [r for r in runs_of(doc, v, n) if r.init]
            if not runs:
                continue
            x = figures.span([r.init["seconds"] for r in runs])
            out.append("| %s | %s | %s | %s |" % (
                label(v, doc), whole(n), "/".join(sorted({str(r.init["statements"]) for r in runs})),
                " | ".join("%.6f" % x[k] for k in ("centre", "min", "max"))))
    return out


def statement_lines(doc):
    """Each script statement's figures per variant and N, for a sweep of
    scripts: its operations, p50 and p99 in nanoseconds (the centres over
    the repetitions) and the rows it returned or changed per operation."""
    if not any(r.statements for r in doc.finished()):
        return []
    out = ["", "## Statements", "",
           "Each statement of the scripts, by script and the line where it begins: its "
           "executions, its p50 and p99 latency (each the centre over the repetitions) and the "
           "rows it returned (or changed, for a write) per execution.", "",
           "| variant | N | statement | executions | p50 ns centre | p99 ns centre | rows/op |",
           "|---|---:|---|---:|---:|---:|---:|"]
    for v in ordered_variants(doc):
        for n in sorted({r.n for r in doc.finished() if r.variant == v}):
            runs = [r for r in runs_of(doc, v, n) if r.statements]
            keys = []
            for r in runs:
                keys += [(x["script"], x["line"]) for x in r.statements
                         if (x["script"], x["line"]) not in keys]
            for key in keys:
                xs = [x for r in runs for x in r.statements if (x["script"], x["line"]) == key]
                ran = [x for x in xs if x["percentiles_ns"] and x["operations"]]
                ops = figures.span([x["operations"] for x in xs])["centre"]
                cells = ["-", "-", "-"]
                if ran:
                    cells = [whole(figures.span([x["percentiles_ns"][p] for x in ran])["centre"])
                             for p in ("50", "99")] + [
                        "%.2f" % figures.span([x["rows"] / x["operations"] for x in ran])["centre"]]
                out.append("| %s | %s | %s:%d | %s | %s |" % (
                    label(v, doc), whole(n), key[0], key[1], whole(ops), " | ".join(cells)))
    return out


def summary_markdown(doc):
    """The answer first (the noise sweep's resolution, the variants side by
    side, the precision reached), then each variant's figures, durable
    against ram and the disturbed runs."""
    out = ["# wrenmill sweep", ""] + context_lines(doc) + [""]
    out += stopped_lines(doc)
    out += cold_lines(doc, doc.finished())
    if doc.noise is not None:
        out += ["## Noise", "",
                "The binary against a copy of itself: how finely this machine resolves a ratio "
                "(the 95% interval's larger distance from the estimate).", ""]
        out += ["- " + line for line in noise_lines(doc)] + [""]
    ratios = variant_ratios(doc)
    if ratios:
        k = repetitions(doc)
        level = level_text(c.interval for row in ratios for c in row.cells.values()
                           if c.verdict != "base")
        out += ["## Variants side by side", "",
                "Throughput of each variant over the first variant's, per flavour and N: the "
                "Hodges-Lehmann estimate from the ratios of the runs paired in each interleaved "
                "block, in brackets its %s interval (exact Wilcoxon signed-rank); \"yes\" when "
                "the interval excludes 1, the difference stands out." % level]
        note = interval_note(k)
        if note:
            out += ["", "**" + note + "**"]
        out += ["", "| flavour | N | variant | " + " | ".join(doc.workloads()) + " |",
                "|---|---:|---|" + "---|" * len(doc.workloads())]
        for row in ratios:
            shown = []
            for phase in doc.workloads():
                c = row.cells[phase]
                shown.append("1 (base)" if c.verdict == "base" else ratio_cell(c.interval))
            out.append("| %s | %s | %s | %s |" % (row.flavour, whole(row.n),
                                                  label(row.variant, doc), " | ".join(shown)))
    out += tail_lines(doc)
    out += precision_lines(doc)
    out += figure_lines(doc)
    out += init_lines(doc)
    out += statement_lines(doc)
    # Durable against ram for each binary, on its first durable settings.
    ratio_rows = ["| %s | %s | %s |" % (label(row.variant, doc), whole(row.n), " | ".join(
        "-" if row.ratios[phase] is None else "%.4f" % row.ratios[phase] for phase in doc.workloads()))
        for row in durable_ratios(doc)]
    if ratio_rows:
        out += ["", "## Durable to ram throughput", "",
                "| durable variant | N | " + " | ".join(doc.workloads()) + " |",
                "|---|---:|" + "---:|" * len(doc.workloads())] + ratio_rows
    out += disturbed_lines(doc)
    return "\n".join(squeezed(out)) + "\n"


def compare_markdown(a, b, rows, differences, unpaired=()):
    ka, kb = repetitions(a), repetitions(b)
    level = level_text([r.throughput.interval for r in rows] + [r.p99.interval for r in rows] +
                       [r.p999.interval for r in rows if r.p999 is not None])
    out = ["# wrenmill comparison", "",
           "A: %s; B: %s." % (context_lines(a)[0].rstrip("."), context_lines(b)[0].rstrip(".")),
           ""]
    if differences:
        out += ["**" + " ".join(differences) + "** A change below may be the engine's, "
                "not the workload's.", ""]
    out += workload_lines(a, b)
    units = {r.p99.unit for r in rows}
    out += ["Each row's answer: B over A, the Hodges-Lehmann estimate over every pair of "
            "repetitions, in brackets its %s interval from the Mann-Whitney rank test (the two "
            "sweeps ran apart, so their repetitions are not paired); \"yes\" when the interval "
            "excludes 1, the difference stands out. Throughput above 1: B is faster; p99 "
            "latency below 1: B's slowest operations are quicker, **worse** when its whole "
            "interval lies above 1. The centres over the "
            "repetitions (the Hodges-Lehmann estimate, as every figure of the sweep) are there "
            "as context. Each row pairs a variant of A with the one of B "
            "of the same engine and settings, else the next of its flavour; the last column "
            "says what differs besides the figures." % level, ""]
    if "us" in units:
        out += ["p99 in whole microseconds where a sweep's results hold no nanosecond "
                "percentiles (recorded before they were).", ""]
    note = power_note(ka, kb)
    if note:
        out += ["**" + note + "**", ""]
    tails = any(r.p999 is not None for r in rows)  # p99.9 where both kept nanoseconds
    if tails:
        out += ["p99.9 from the binary's exact nanoseconds, where every run of both sweeps "
                "has them (\"-\" elsewhere); **worse** as p99 is.", ""]
    out += ["| flavour | N | phase | throughput B/A [%s] | ops/s centres, A \u2192 B | "
            "p99 B/A [%s] | p99 centres, A \u2192 B | " % (level, level) +
            ("p99.9 B/A [%s] | p99.9 centres, A \u2192 B | " % level) * tails +
            "variant | differs |",
            "|---|---:|---|---|---:|---|---:|" + "---|---:|" * tails + "---|---|"]
    for r in rows:
        cells = [r.flavour, whole(r.n), r.phase]
        shown = ((r.throughput, rate, False), (r.p99, whole, True)) + (
            ((r.p999, whole, True),) if tails else ())
        for c, fig, tail in shown:
            if c is None:
                cells += ["-", "-"]
                continue
            # A slower tail flagged, whatever the throughput says.
            worse = tail and c.interval.stands_out is True and c.interval.ci_low > 1
            cells += [(ratio_cell(c.interval) + (" **worse**" if worse else ""))
                      if c.interval.ratio is not None else "-",
                      "%s \u2192 %s%s" % (fig(c.a), fig(c.b),
                                          "" if c.unit == "ops/s" else " " + c.unit)]
        cells.append(r.a if r.a == r.b else "A %s; B %s" % (r.a, r.b))
        cells.append("; ".join(r.differs) or "-")
        out.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    if unpaired:
        out += ["", "Not compared: " + " ".join(unpaired)]
    return "\n".join(out) + "\n"
