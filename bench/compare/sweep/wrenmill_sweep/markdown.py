"""The parts of summary.md and compare.md every kind writes: the context's
lines, where the runs ran, the failed and interrupted runs, the disturbed
runs and how two sweeps' engines differ."""

from .errors import plural
from .machine import MEMORY_FILESYSTEMS
from .results import OUTPUT_WRONG, command_text, output_wrong, status_text
from .scripts import differences as script_differences
from .variants import repetitions_text


def whole(v):
    """A figure as a whole number with thousands separators: "328,460"."""
    return "{:,}".format(int(round(v)))


def rate(v):
    """Operations per second as the binary's lines give them: whole from 10
    up ("328,460"), below with up to three decimals ("0.5", "2.333"), so a
    workload of one or two slow operations does not read as 0."""
    if v >= 10:
        return whole(v)
    return ("%.3f" % v).rstrip("0").rstrip(".")


def squeezed(lines):
    """The lines with no two blank ones in a row, and none at the end."""
    out = []
    for line in lines:
        if line or (out and out[-1]):
            out.append(line)
    while out and not out[-1]:
        out.pop()
    return out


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
    place = placement_line(c)
    if place:
        out.append(place)
    return out


def placement_line(c):
    """Where the runs ran and what came before them, or "" for results that
    do not say."""
    if "placement" not in c:
        return ""
    p = c["placement"] or {}
    if p.get("probe_error"):
        where = "Runs not pinned to a CPU: the probe failed (%s)." % p["probe_error"]
    elif p.get("cpu") is None:
        where = "Runs not pinned to a CPU."
    elif p.get("probe"):
        where = "Every run pinned to CPU %d, chosen by a probe of %s." % (
            p["cpu"], plural(len(p["probe"]["cpus"]), "CPU"))
    else:
        where = "Every run pinned to CPU %d." % p["cpu"]
    warm = c.get("warmup") or 0
    if warm:
        where += " %s of every variant before the first block, not recorded." % (
            plural(warm, "warm-up run"))
    return where


SHOWN_DISTURBED = 5  # disturbed runs the summary names; results.json has them all


def disturbed_lines(doc):
    """How many runs the disturbance rule flagged, when any, and the first
    few of them."""
    flagged = [r for r in doc.runs if r.disturbance and r.disturbance.get("disturbed")]
    if not flagged:
        return []
    replaced = sum(1 for r in flagged if r.replaced)
    out = ["", "## Disturbed runs", "",
           "%s of %d flagged by the disturbance rule (steal above 2%% of the run, more than 10 + "
           "50 involuntary switches per CPU second, or a ram run on the CPU less than 90%% of its "
           "wall time): %d replaced by a rerun in its block, %d kept in the figures. %s, "
           "and every one in results.json (each run's \"disturbance\"):" % (
               plural(len(flagged), "run"), len(doc.runs), replaced, len(flagged) - replaced,
               "The first %d below" % SHOWN_DISTURBED if len(flagged) > SHOWN_DISTURBED else
               "Each below"), ""]
    for r in flagged[:SHOWN_DISTURBED]:
        d = r.disturbance
        out.append("- `%s` (block %s): %s; %s." % (
            command_text(r.command), "-" if r.repetition is None else r.repetition + 1,
            ", ".join(d.get("reasons") or ["flagged"]),
            "replaced by a rerun in its block" if r.replaced else "kept in the figures"))
    return out


def cold_lines(doc, runs):
    """The line saying that the cold runs of `runs` had their stores on a
    memory filesystem, so that they read nothing from a device and their
    figures are warm ones; none elsewhere."""
    c = doc.context
    cold = [r for r in runs if r.shape is not None and r.shape.cold]
    if not cold or c.get("filesystem") not in MEMORY_FILESYSTEMS:
        return []
    cells = [cell for r in cold for cell in list((r.phases or {}).values()) +
             list((r.concurrent or {}).get("roles") or [])]
    read = [x["process"].get("read_bytes") for x in cells if isinstance(x.get("process"), dict)]
    read = [v for v in read if isinstance(v, int) and not isinstance(v, bool)]
    return ["**Cold runs on %s.** The stores of the %s were in %s, on %s, a memory filesystem, "
            "where a store's pages are memory and never on a device: they read %s from a device, "
            "and their figures are warm ones. Cold figures need a --dir on a disk." % (
                c["filesystem"], plural(len(cold), "cold run"), c.get("dir", "?"), c["filesystem"],
                "{:,} byte{}".format(sum(read), "" if sum(read) == 1 else "s") if read else
                "nothing"), ""]


def stopped_lines(doc, tables="the table holds"):
    """The lines saying that a sweep was interrupted, and each failed run
    with its status and error, for the head of a summary."""
    out = []
    if doc.interrupted:
        out += ["**Interrupted** after %s; %s the runs finished." % (
            plural(len(doc.runs), "run"), tables), ""]
    for r in doc.runs:
        if r.failed:
            said = "" if r.status is None else " (%s)" % (
                OUTPUT_WRONG if output_wrong(r) else status_text(r.status))
            out += ["**Failed run** `%s`%s: %s" % (command_text(r.command), said, r.error), ""]
    return out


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


def workload_lines(a, b):
    """compare.md's paragraph saying that A and B did not run the same
    scripts, init or database (scripts.differences), when they did not."""
    lines = script_differences(a.context, b.context)
    if not lines:
        return []
    return ["**" + " ".join(lines) + "** A change below may be the workload's or the data's, "
            "not the engine's.", ""]
