"""summary.md and compare.md, written from the figures (figures, stats).

Path of a sweep: arguments (cli) -> configuration (config) -> runs
(running) -> results (results) -> statistics (figures, stats) -> reports
(here, charts)."""

from .errors import plural
from .figures import (durable_ratios, label, ordered_variants, repetitions, repetitions_text,
                      summarize, variant_ratios)
from .results import status_text
from .stats import METRICS, PHASES, SIGNIFICANCE, can_tell, fewest_repetitions


def _num(v):
    return str(int(v)) if float(v).is_integer() else "%.1f" % v


def power_note(n, m):
    """The sentence saying the test cannot reach significance with n
    against m repetitions, or "" when it can."""
    if can_tell(n, m):
        return ""
    k = fewest_repetitions()
    return ("With %d against %d repetitions the rank test cannot reach p < %.2f whatever the "
            "change: rows say \"cannot tell\". It needs at least %d against %d." % (
                n, m, SIGNIFICANCE, k, k))


def context_lines(doc):
    c = doc.context
    out = ["wrenmill %s; %s, %s cores; %s; %s on %s; %s; %s." % (
        c.get("wrenmill", "?"), c.get("cpu", "?"), c.get("cores", "?"), c.get("kernel", "?"),
        c.get("dir", "?"), c.get("filesystem", "?"), c.get("date", "?"), repetitions_text(doc))]
    engines = c.get("engines")
    if engines:
        options = {tuple(e["compile_options"]) for e in engines.values()}
        for binary, e in engines.items():
            out.append("- %s: `%s`, %s%s." % (
                e.get("name", "SQLite " + e["sqlite"]), binary, e["engine"],
                "" if len(options) == 1 else ", built with " + ", ".join(e["compile_options"])))
        if len(options) == 1:
            out.append("- Built with: %s." % ", ".join(options.pop()))
    elif "engine" in c:
        out.append("Engine: %s, built with %s." % (c["engine"], ", ".join(c["compile_options"])))
    else:
        out.append("SQLite %s." % c.get("sqlite", "?"))
    return out


def summary_markdown(doc):
    summary = summarize(doc)
    order = ordered_variants(doc)
    out = ["# wrenmill sweep", ""] + context_lines(doc) + [""]
    if doc.interrupted:
        out += ["**Interrupted** after %s; the table holds the runs finished." % plural(
            len(doc.runs), "run"), ""]
    for r in doc.runs:
        if r.failed:
            out += ["**Failed run** `%s`%s: %s" % (
                " ".join(r.command), "" if r.status is None else " (%s)" % status_text(r.status),
                r.error), ""]
    with_tail = any("99.9" in p[PHASES[0]] for p in summary.values())
    head = ["variant", "N", "phase", "ops/s median", "ops/s min", "ops/s max", "p50 us median",
            "p50 min", "p50 max", "p99 us median", "p99 min", "p99 max"]
    if with_tail:
        head += ["p99.9 us median", "max us median"]
    out += ["Median, minimum and maximum over the repetitions.", "",
            "| " + " | ".join(head) + " |",
            "|---|---:|---|" + "---:|" * (len(head) - 3)]
    for v in order:
        for n in sorted({k for (w, k) in summary if w == v}):
            for phase in PHASES:
                s = summary[(v, n)][phase]
                cells = []
                for m in METRICS:
                    cells += [_num(s[m]["median"]), _num(s[m]["min"]), _num(s[m]["max"])]
                if with_tail:
                    cells += ["%.1f" % s[m]["median"] if m in s else "-" for m in ("99.9", "max")]
                out.append("| %s | %d | %s | %s |" % (label(v, doc), n, phase, " | ".join(cells)))
    # Durable against ram for each binary, on its first durable settings.
    ratio_rows = ["| %s | %d | %s |" % (label(row.variant, doc), row.n, " | ".join(
        "-" if row.ratios[phase] is None else "%.4f" % row.ratios[phase] for phase in PHASES))
        for row in durable_ratios(doc)]
    if ratio_rows:
        out += ["", "## Durable to ram throughput", "",
                "| durable variant | N | " + " | ".join(PHASES) + " |",
                "|---|---:|" + "---:|" * len(PHASES)] + ratio_rows
    ratios = variant_ratios(doc)
    if ratios:
        k = repetitions(doc)
        out += ["", "## Variants side by side", "",
                "Median throughput of each variant over the first variant's, per flavour and N; "
                "in brackets the lowest and highest ratio of one repetition's pair (run in the "
                "same interleaved block); \"yes\" when the two-sided Mann-Whitney U test over the "
                "repetitions gives p < %.2f." % SIGNIFICANCE]
        note = power_note(k, k)
        if note:
            out += ["", "**" + note + "**"]
        out += ["", "| flavour | N | variant | " + " | ".join(PHASES) + " |",
                "|---|---:|---|" + "---|" * len(PHASES)]
        for row in ratios:
            shown = []
            for phase in PHASES:
                c = row.cells[phase]
                spread = " [%.3f-%.3f]" % c.pairs if c.pairs else ""
                shown.append("1 (base)" if c.verdict == "base" else
                             "%.3f%s %s (p=%.3f)" % (c.ratio, spread, c.verdict, c.p))
            out.append("| %s | %d | %s | %s |" % (row.flavour, row.n, label(row.variant, doc),
                                                  " | ".join(shown)))
    return "\n".join(out) + "\n"


def compare_markdown(a, b, rows, differences, unpaired=()):
    ka, kb = repetitions(a), repetitions(b)
    out = ["# wrenmill comparison", "",
           "A: %s; B: %s." % (context_lines(a)[0].rstrip("."), context_lines(b)[0].rstrip(".")),
           ""]
    if differences:
        out += ["**" + " ".join(differences) + "** A change below may be the engine's, "
                "not the workload's.", ""]
    out += ["Medians over the repetitions; a change stands out when the two-sided "
            "Mann-Whitney U test over the repetitions gives p < %.2f. Each row pairs a variant "
            "of A with the one of B of the same engine and settings, else the next of its "
            "flavour; the last column says what differs besides the figures." % SIGNIFICANCE, ""]
    note = power_note(ka, kb)
    if note:
        out += ["**" + note + "**", ""]
    out += ["| flavour | N | phase | ops/s A | ops/s B | change | stands out | "
            "p99 A | p99 B | change | stands out | variant | differs |",
            "|---|---:|---|---:|---:|---:|---|---:|---:|---:|---|---|---|"]
    for r in rows:
        cells = [r.flavour, str(r.n), r.phase]
        for c in (r.throughput, r.p99):
            cells += [_num(c.a), _num(c.b), "%+.1f%%" % (100 * c.change) if c.change == c.change
                      else "-", "%s (p=%.3f)" % (c.verdict, c.p)]
        cells.append(r.a if r.a == r.b else "A %s; B %s" % (r.a, r.b))
        cells.append("; ".join(r.differs) or "-")
        out.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    if unpaired:
        out += ["", "Not compared: " + " ".join(unpaired)]
    return "\n".join(out) + "\n"


def engine_differences(a, b):
    """Lines saying how the engines of two results' contexts differ; none
    when they ran the same engine with the same options."""
    def first(c):
        engines = c.get("engines")
        if engines:
            e = next(iter(engines.values()))
            return e.get("engine"), e.get("compile_options")
        # Older results name the engine's version alone.
        engine = c.get("engine") or ("SQLite " + c["sqlite"] if c.get("sqlite") else None)
        return engine, c.get("compile_options")
    (ea, oa), (eb, ob) = first(a), first(b)
    out = []
    if ea != eb:
        out.append("A and B ran different engines: A %s, B %s." % (ea or "unrecorded",
                                                                  eb or "unrecorded"))
    if oa is not None and ob is not None and oa != ob:
        only_a = [o for o in oa if o not in ob]
        only_b = [o for o in ob if o not in oa]
        out.append("Their engines were built with different options: only A has %s; "
                   "only B has %s." % (", ".join(only_a) or "none", ", ".join(only_b) or "none"))
    elif (oa is None) != (ob is None):
        out.append("Only one of them recorded its engine's compile options.")
    return out
