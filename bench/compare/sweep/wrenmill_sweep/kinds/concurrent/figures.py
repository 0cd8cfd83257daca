"""The figures of concurrent sweeps, per variant, setting and N over the
repetitions: reader operations per second, writer statements and
transactions per second, p99 per role, busy counts, checkpoints; the
starved roles; and the lines of the charts."""

import dataclasses
from typing import Optional

from ...document import is_count
from ...errors import plural
from ...shape import variant_of_json
from ...stats import spread
from . import load
from .axes import as_setting


def setting_of(run):
    """(R, W, K, processes), and with the load options (..., load)."""
    c = run.concurrent
    base = (c["readers"], c["writers"], c["batch"], c["processes"])
    if "load" not in c:
        return base
    return base + (tuple((n, c["load"][n]) for n in load.ORDER if n in c["load"]),)


def finished(doc):
    return [r for r in doc.runs if not r.failed and r.concurrent and not r.warmup]


def _role(run, name):
    return next((x for x in run.concurrent["roles"] if x["role"] == name), None)


def starved(role):
    """Whether a role completed no operation in the window."""
    return role["operations"] == 0


def _p99_us(x):
    """A role's p99 in microseconds; None for a starved role, which has none."""
    if starved(x) or not x.get("percentiles_ns"):
        return None
    return x["percentiles_ns"]["99"] / 1000.0


def _transactions_per_s(x):
    """Transactions per second over the window the statements per second
    are over: the binary's rate of statements, times transactions per
    statement (1/K)."""
    return x["ops_per_s"] * x["transactions"] / x["operations"] if x["operations"] else 0.0


def _us(field, p):
    """A percentile of a role's added distribution in microseconds; None
    where the role has none."""
    def get(x):
        pct = x.get(field)
        return None if not pct else pct[p] / 1000.0
    return get


def _per_type(x):
    """A client role's {type: (operations per second, p99 us or None)}:
    each type's share of the role's rate."""
    types = x.get("by_type") or {}
    ops = x["operations"]
    return {t: (x["ops_per_s"] * f["operations"] / ops if ops else 0.0,
                f["percentiles_ns"]["99"] / 1000.0 if f.get("percentiles_ns") else None)
            for t, f in types.items()}


# The figures a load adds to every role, and to writers; None where absent.
LOAD_FIGURES = (("target_ops_per_s", lambda x: x.get("target_ops_per_s")),
                ("p50_us", lambda x: None if starved(x) or not x.get("percentiles_ns")
                 else x["percentiles_ns"]["50"] / 1000.0),
                ("service_p50_us", _us("service_percentiles_ns", "50")),
                ("service_p99_us", _us("service_percentiles_ns", "99")),
                ("lateness_p50_us", _us("lateness_percentiles_ns", "50")),
                ("lateness_p99_us", _us("lateness_percentiles_ns", "99")))
WRITER_FIGURES = (("lock_wait_p50_us", _us("lock_wait_percentiles_ns", "50")),
                  ("lock_wait_p99_us", _us("lock_wait_percentiles_ns", "99")),
                  ("statements_p99_us", _us("statements_percentiles_ns", "99")),
                  ("commit_p50_us", _us("commit_percentiles_ns", "50")),
                  ("commit_p99_us", _us("commit_percentiles_ns", "99")),
                  ("busy_snapshot", lambda x: x.get("busy_snapshot")))


def _cache_hit(x):
    """The page cache's hits over its lookups in a role's window; None
    without its counters or a lookup."""
    s = x.get("engine_stats")
    if not isinstance(s, dict) or not (is_count(s.get("cache_hit")) and
                                       is_count(s.get("cache_miss"))):
        return None
    lookups = s["cache_hit"] + s["cache_miss"]
    return s["cache_hit"] / lookups if lookups else None


def _read_bytes_per_op(x):
    """The bytes a role's workers read from storage per operation; None
    without the count (or an operation)."""
    p = x.get("process")
    if not isinstance(p, dict) or not is_count(p.get("read_bytes")) or not x["operations"]:
        return None
    return p["read_bytes"] / x["operations"]


# What every role's counters give, shown for a sweep with the data's shape.
COUNTER_FIGURES = (("cache_hit", _cache_hit), ("read_bytes_per_op", _read_bytes_per_op))

# Each role's figures, from its record.
ROLE_FIGURES = {
    "reader": (("ops_per_s", lambda x: x["ops_per_s"]),
               ("p99_us", _p99_us),
               ("busy_waits", lambda x: x["busy_waits"]),
               ("busy_failures", lambda x: x["busy_failures"])) + LOAD_FIGURES + COUNTER_FIGURES,
    "writer": (("ops_per_s", lambda x: x["ops_per_s"]),
               ("transactions_per_s", _transactions_per_s),
               ("p99_us", _p99_us),
               ("busy_waits", lambda x: x["busy_waits"]),
               ("busy_failures", lambda x: x["busy_failures"])) + LOAD_FIGURES + WRITER_FIGURES +
    COUNTER_FIGURES,
    "client": (("ops_per_s", lambda x: x["ops_per_s"]),
               ("p99_us", _p99_us),
               ("busy_waits", lambda x: x["busy_waits"]),
               ("busy_failures", lambda x: x["busy_failures"])) + LOAD_FIGURES + COUNTER_FIGURES,
}


# What a checkpointer's checkpoints add, in the binary's names.
CHECKPOINTER_FIGURES = ("frames_copied", "incomplete")


# What a starved role did not complete, by role.
NOT_DONE = {"reader": "no read completed", "writer": "no transaction committed",
            "client": "no operation completed"}


def starved_text(role):
    """ "reader: starved: no read completed in the window, 43 busy waits"."""
    return "%s: starved: %s in the window, %s" % (
        role["role"], NOT_DONE.get(role["role"], "nothing completed"),
        plural(role["busy_waits"], "busy wait"))


def starved_runs(doc):
    """[(run, [role records that starved])] of the finished runs, in order."""
    out = []
    for run in finished(doc):
        roles = [x for x in run.concurrent["roles"] if starved(x)]
        if roles:
            out.append((run, roles))
    return out


@dataclasses.dataclass
class Row:
    """One variant, setting and N over its repetitions."""
    variant: tuple                 # (binary, flavour, settings)
    setting: tuple                 # (R, W, K, processes)
    n: int                         # the seed's count N
    runs: int                      # repetitions finished
    # {role: {figure: spread, None when every run starved; "starved": the
    # runs in which it completed nothing}}
    roles: dict
    # {"count": spread, "max_ms": spread} in a WAL run; with a load also
    # "wal_max_bytes", and with a checkpointer "frames_copied", "incomplete"
    checkpoints: Optional[dict] = None


def summarize(doc):
    """[Row] in the variants' and settings' order, then N."""
    groups = {}
    for run in finished(doc):
        groups.setdefault((run.variant, setting_of(run), run.n), []).append(run)
    listed = [variant_of_json(v) for v in doc.context.get("variants") or []]
    order = [as_setting(s) for s in doc.context.get("concurrent", {}).get("settings") or []]

    def rank(key):
        v, s, n = key
        return (listed.index(v) if v in listed else len(listed),
                order.index(s) if s in order else len(order), n)
    rows = []
    for key in sorted(groups, key=rank):
        runs = groups[key]
        roles = {}
        for name, figures in ROLE_FIGURES.items():
            records = [_role(r, name) for r in runs]
            if records[0] is None:
                continue
            roles[name] = {}
            for f, get in figures:
                got = [v for v in map(get, records) if v is not None]
                roles[name][f] = spread(got) if got else None
            roles[name]["starved"] = sum(1 for x in records if starved(x))
            roles[name]["saturated"] = sum(1 for x in records if x.get("saturated") is True)
            if name == "client":
                roles[name]["by_type"] = _types(records)
        cps = [r.concurrent.get("checkpoints") for r in runs]
        checkpoints = None
        if all(cps):
            checkpoints = {"count": spread([c["count"] for c in cps]),
                           "max_ms": spread([c["max_ns"] / 1e6 for c in cps])}
            if len(key[1]) > 4:
                checkpoints["wal_max_bytes"] = spread([c["wal_max_bytes"] for c in cps])
            for f in CHECKPOINTER_FIGURES:
                if all(f in c for c in cps):
                    checkpoints[f] = spread([c[f] for c in cps])
        rows.append(Row(variant=key[0], setting=key[1], n=key[2], runs=len(runs), roles=roles,
                        checkpoints=checkpoints))
    return rows


def _types(records):
    """{type: {"ops_per_s": spread, "p99_us": spread or None}} of a client
    role over its repetitions."""
    per = [_per_type(x) for x in records]
    out = {}
    for t in load.MIX_TYPES:
        got = [p[t] for p in per if t in p]
        if got:
            tails = [p99 for _, p99 in got if p99 is not None]
            out[t] = {"ops_per_s": spread([ops for ops, _ in got]),
                      "p99_us": spread(tails) if tails else None}
    return out


# The axes a chart draws its lines along: the setting's position drawn
# along, and the count that must be above 0 for a row to be on a line.
ALONG = {"readers": (0, 0), "batch": (2, 1)}


def lines(rows, along):
    """The lines of a chart drawn along readers R or the batch K:
    {(variant, the setting's other axes, n): [(R or K, Row)]} sorted along
    it; a line for readers holds the rows with readers, one for the batch
    the rows with writers."""
    at, needs = ALONG[along]
    out = {}
    for row in rows:
        s = row.setting
        if s[needs] > 0:
            key = (row.variant,) + s[:at] + s[at + 1:] + (row.n,)
            out.setdefault(key, []).append((s[at], row))
    return {key: sorted(pts, key=lambda x: x[0]) for key, pts in out.items()}


def ideal(points):
    """The ideal line of a scaling line: R times the reader ops/s of one
    reader (of the smallest R, per reader, when R = 1 was not run)."""
    r0, row0 = points[0]
    per = row0.roles["reader"]["ops_per_s"]["centre"] / r0
    return [(r, r * per) for r, _ in points]
