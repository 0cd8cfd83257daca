"""What a run of a sweep with the data's shape axes reads besides its
figures: the document's `workload` (checked against its --check's)
and, per phase, the engine's counters (`engine_stats`) and the process's
(`process`), each a difference around the workload's window; and the two
the summary shows beside each throughput, the page cache's hit ratio and
the bytes read from storage per operation."""

import math

from .document import is_count, is_finite, shown_json
from .errors import SweepError
from .intervals import centre

ENGINE_STATS = ("cache_hit", "cache_miss", "cache_write", "cache_spill", "cache_used_bytes",
                "lookaside_used", "fullscan_steps", "sorts", "vm_steps")
# The engine's own reads of the store's files (a binary before them has not
# these): checked as counts where the document has them.
FILE_READS = ("file_reads", "file_read_bytes")
OPTIONAL = {"engine_stats": FILE_READS}
PROCESS = ("cpu_user_s", "cpu_sys_s", "read_bytes", "write_bytes", "voluntary_switches",
           "involuntary_switches")
GROUPS = (("engine_stats", ENGINE_STATS), ("process", PROCESS))
MAYBE = ("read_bytes", "write_bytes")  # null where the system does not give them


def workload(doc, expected):
    """The document's `workload` object, once it says the run drew the keys,
    wrote the payloads and started cold as its --check document
    (`expected`) said it would; a SweepError naming the first that
    differs."""
    w = doc.get("workload")
    if not isinstance(w, dict):
        raise SweepError("output has no workload object, so it does not say what data it ran on")
    wants = expected.get("workload") or {}
    for name, want in wants.items():
        got = w.get(name)
        if got != want or isinstance(got, bool) != isinstance(want, bool):
            raise SweepError("output's workload %s is %s, not %s" % (name, shown_json(got),
                                                                     shown_json(want)))
    return w


def add_counters(phases, doc):
    """Each phase's `engine_stats` and `process`, when the document has
    them, into the phases' records; a SweepError for one that is not
    whole counts (CPU seconds finite numbers, bytes null where the system
    does not count them)."""
    for p in doc["phases"]:
        cell = phases[p["name"]]
        for group, names in GROUPS:
            got = p.get(group)
            if got is None:
                continue
            if not isinstance(got, dict):
                raise SweepError("the %s phase's %s is %s, not an object" % (
                    p["name"], group, shown_json(got)))
            for name in names + tuple(n for n in OPTIONAL.get(group, ()) if n in got):
                seconds, v = name.endswith("_s"), got.get(name)
                if v is None and name in MAYBE and name in got:
                    continue
                if not (is_finite if seconds else is_count)(v):
                    raise SweepError("the %s phase's %s %s is %s, not %s" % (
                        p["name"], group, name, shown_json(got.get(name)),
                        "a number of seconds" if seconds else "a count"))
            cell[group] = got


def read(run, doc, expected):
    """A shaped run's workload and counters, from its document, into its Run."""
    run.workload = workload(doc, expected)
    add_counters(run.phases, doc)


# ---- what the summary shows

def hit_ratio(cell):
    """The page cache's hits over its lookups in a phase; None without
    counters or lookups."""
    s = cell.get("engine_stats")
    if not s or not s["cache_hit"] + s["cache_miss"]:
        return None
    return s["cache_hit"] / (s["cache_hit"] + s["cache_miss"])


def read_per_op(cell):
    """Bytes read from storage per operation of a phase; None without
    counters, a count of bytes or operations."""
    s = cell.get("process")
    if not s or s["read_bytes"] is None or not cell["n"]:
        return None
    return s["read_bytes"] / cell["n"]


def file_per_op(cell, name):
    """The engine's file reads (`file_reads`) or their bytes
    (`file_read_bytes`) per operation of a phase; None without them or
    operations."""
    s = cell.get("engine_stats")
    if not s or s.get(name) is None or not cell["n"]:
        return None
    return s[name] / cell["n"]


def counted(runs):
    """Whether any of the runs has counters to show."""
    return any(group in cell for r in runs for cell in r.phases.values() for group, _ in GROUPS)


def _centre(values):
    return centre([v for v in values if v is not None])


def hit_text(ratio):
    """98.7%: the share, cut (not rounded) to one decimal, so that only a
    phase that missed nothing shows 100%."""
    if ratio is None:
        return "-"
    if ratio == 1:
        return "100%"
    return "%.1f%%" % (math.floor(ratio * 1000) / 10)


def bytes_text(v):
    if v is None:
        return "-"
    return "{:,}".format(int(v)) if float(v).is_integer() else "{:,.1f}".format(v)


HEAD = ["cache hit centre", "read B/op centre", "file reads/op centre", "file read B/op centre"]


def cells(runs, phase):
    """[hit ratio, bytes read per operation, the engine's file reads and
    their bytes per operation] of a phase (HEAD): each the centre (Hodges-Lehmann
    estimate) over the runs (repetitions) that have it."""
    return [hit_text(_centre(hit_ratio(r.phases[phase]) for r in runs)),
            bytes_text(_centre(read_per_op(r.phases[phase]) for r in runs))] + [
        bytes_text(_centre(file_per_op(r.phases[phase], name) for r in runs))
        for name in FILE_READS]
