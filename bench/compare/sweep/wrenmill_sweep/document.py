"""The one reader of the binary's --json document, for every kind of run
and the CPU probe: one JSON object whose numbers are finite, and the
checks of its parts that more than one kind reads (the four workloads'
phases, the seed phase). Anything else is a SweepError naming what is
wrong, in one line."""

import json
import math

from .errors import SweepError

LARGEST = 2 ** 63  # a number of the document is below this: what wrenmill's int64 holds
FIGURES = ("operations", "p50_us", "p99_us")  # a workload phase's counts
PERCENTILES = ("50", "90", "99", "99.9", "99.99", "max")  # a phase's percentiles_ns


def is_count(v):
    """A non-negative integer of 64 bits, not a bool."""
    return isinstance(v, int) and not isinstance(v, bool) and 0 <= v < LARGEST


def is_finite(v):
    """A number from 0 below LARGEST, not a bool: one that arithmetic on
    it cannot overflow."""
    return isinstance(v, (int, float)) and not isinstance(v, bool) and \
        0 <= v < LARGEST and (isinstance(v, int) or math.isfinite(v))


def shown_json(v):
    """v as the document had it, cut to fit a line."""
    text = json.dumps(v)
    return text if len(text) <= 40 else text[:37] + "..."


def _not_finite(name):
    raise ValueError("%s is not a finite number" % name)


def read(text):
    """The document of a run's standard output: one JSON object, NaN and
    Infinity refused."""
    try:
        doc = json.loads(text, parse_constant=_not_finite)
    except ValueError as e:
        raise SweepError("output is not one JSON document: %s" % str(e)[:200])
    if not isinstance(doc, dict):
        raise SweepError("output is JSON but not an object")
    return doc


def workloads(doc, expected, drawn=False):
    """(phases, query_rows) of a run of workloads: phases as results.json
    records them, {phase: {"n", "throughput", "p50", "p99"}}, from the
    document's phases, each once, in the order and with the operation
    counts of the run's --check document (`expected`), every figure a
    count but ops_per_s, a finite number (its decimals kept: a workload of
    one or two slow operations is not 0 per second); query_rows a count,
    or null when no query workload ran. A workload of no count (a script
    run's init, which runs once) is no phase. `drawn`: the workloads are
    scripts whose units are drawn by weight, so that with several each
    one's count is a draw, and together they count the run's N."""
    want = {w["name"]: w["operations"] for w in expected["workloads"]
            if w["operations"] is not None}
    order = tuple(want)
    drawn = drawn and len(want) > 1
    phases = doc.get("phases")
    if not isinstance(phases, list) or not all(isinstance(p, dict) for p in phases):
        raise SweepError("output's phases are not a list of objects")
    once = {w["name"] for w in expected["workloads"] if w["operations"] is None}
    phases = [p for p in phases if p.get("name") not in once or p.get("name") in want]
    names = [p.get("name") for p in phases]
    for name in order:
        if names.count(name) > 1:
            raise SweepError("output has the %s phase %d times" % (name, names.count(name)))
    other = [x for x in names if x not in order]
    if other:
        raise SweepError("output has a phase %s, not a workload" % shown_json(other[0]))
    missing = [p for p in order if p not in names]
    if missing:
        raise SweepError("output lacks the %s phase" % ", ".join(missing))
    if tuple(names) != order:
        raise SweepError("output's phases are out of order: %s, not %s" % (
            ", ".join(names), ", ".join(order)))
    out = {}
    for phase in phases:
        name = phase["name"]
        for f in FIGURES:
            if not is_count(phase.get(f)):
                raise SweepError("the %s phase's %s is %s, not a count" % (
                    name, f, shown_json(phase.get(f))))
        if not is_finite(phase.get("ops_per_s")):
            raise SweepError("the %s phase's ops_per_s is %s, not a finite number" % (
                name, shown_json(phase.get("ops_per_s"))))
        if phase["operations"] != want[name] and not drawn:
            raise SweepError("the %s phase counts %d operations, not the %d its --check "
                             "gives" % (name, phase["operations"], want[name]))
        out[name] = {"n": phase["operations"], "throughput": phase["ops_per_s"],
                     "p50": phase["p50_us"], "p99": phase["p99_us"]}
    if drawn and sum(p["n"] for p in out.values()) != expected["n"]:
        raise SweepError("the scripts' phases count %d units in all, not the N = %d the run was "
                         "given" % (sum(p["n"] for p in out.values()), expected["n"]))
    rows = doc.get("query_rows")
    if not (is_count(rows) or (rows is None and "query" not in want)):
        raise SweepError("output's query_rows is %s, not a count" % shown_json(rows))
    return out, rows


def init_figures(doc, expected):
    """{"statements", "seconds"} of a script run's init, from its
    document's "init", when its --check names one; else None."""
    if not any(w["name"] == "init" and w["operations"] is None for w in expected["workloads"]):
        return None
    init = doc.get("init")
    if not (isinstance(init, dict) and is_count(init.get("statements")) and
            is_finite(init.get("seconds"))):
        raise SweepError("output's init is %s, not its statements and seconds"
                         % shown_json(init))
    return {"statements": init["statements"], "seconds": init["seconds"]}


STATEMENT_COUNTS = ("line", "operations", "rows", "busy")  # a statement's counts


def statements(doc):
    """The per-statement figures of a script run's document, each
    {"script", "file", "line", "sql", "operations", "percentiles_ns",
    "rows", "busy"} (percentiles_ns null for a statement never run); None
    when the document has none."""
    got = doc.get("statements")
    if got is None:
        return None
    if not isinstance(got, list):
        raise SweepError("output's statements are %s, not a list" % shown_json(got))
    out = []
    for x in got:
        if not (isinstance(x, dict) and all(isinstance(x.get(k), str) for k in
                                            ("script", "file", "sql"))):
            raise SweepError("output's statement %s lacks its script, file or sql"
                             % shown_json(x))
        where = "%s:%s" % (x["script"], x.get("line"))
        for k in STATEMENT_COUNTS:
            if not is_count(x.get(k)):
                raise SweepError("the statement %s's %s is %s, not a count" % (
                    where, k, shown_json(x.get(k))))
        pct = x.get("percentiles_ns")
        if not (pct is None and x["operations"] == 0) and not (
                isinstance(pct, dict) and all(is_count(pct.get(k)) for k in PERCENTILES)):
            raise SweepError("the statement %s's percentiles_ns is %s" % (
                where, shown_json(pct)))
        out.append({k: x[k] for k in ("script", "file", "line", "sql", "operations", "rows",
                                      "busy")} |
                   {"percentiles_ns": None if pct is None else {k: pct[k] for k in PERCENTILES}})
    return out


def percentiles(doc, names=None):
    """{phase: {"50", ..., "max": ns}} of the four workloads' phases, the
    exact nanoseconds the binary reports beside its whole microseconds, None
    for a phase of no operations (which has none); None when a phase of
    operations lacks them (a binary from before it reported them). Read
    after workloads(), which checked the phases."""
    out = {}
    for phase in doc["phases"]:
        if names is not None and phase.get("name") not in names:
            continue
        pct = phase.get("percentiles_ns")
        if pct is None and phase["operations"] == 0:
            out[phase["name"]] = None
            continue
        if not isinstance(pct, dict) or not all(is_count(pct.get(k)) for k in PERCENTILES):
            return None
        out[phase["name"]] = {k: pct[k] for k in PERCENTILES}
    return out


def seed_phase(doc, expected):
    """The seed phase of a concurrent run's document: first, of the
    operations its --check document (`expected`) gives, at a finite rate."""
    n = expected["workloads"][0]["operations"]
    phases = doc.get("phases")
    seed = phases[0] if isinstance(phases, list) and phases and isinstance(phases[0], dict) \
        else None
    if seed is None or seed.get("name") != "seed" or seed.get("operations") != n or \
            not is_finite(seed.get("ops_per_s")):
        raise SweepError("output's seed phase is missing or does not count N = %d" % n)
    return seed
