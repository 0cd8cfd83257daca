"""The parts of a concurrent run's document that its load adds, checked
strictly where present: per role the rate asked and reached, saturation,
response, service and lateness percentiles; the writers' lock wait,
statements and commit; the clients' figures per type, mix and scan
length; the intervals. A rate or interval asked must be the one the
document reports, as the run's --check document (its `load`) gives it."""

from ...document import is_count, is_finite, shown_json
from ...errors import SweepError
from . import load

PERCENTILE_NAMES = ("50", "90", "99", "99.9", "99.99", "max")

# The percentiles a role may add, by role ("*": every role).
ROLE_PERCENTILES = {"*": ("service_percentiles_ns", "lateness_percentiles_ns"),
                    "writer": ("lock_wait_percentiles_ns", "statements_percentiles_ns",
                               "commit_percentiles_ns")}
RATE_OF = {"reader": "reader_rate", "writer": "writer_rate", "client": "client_rate"}
# A role's figures in each interval, null where it completed nothing.
INTERVAL_FIGURES = ("p50_ns", "p99_ns", "max_ns", "service_p50_ns", "service_p99_ns",
                    "service_max_ns")


def percentiles(value, where):
    """A percentiles object (or null): finite PERCENTILE_NAMES."""
    if value is not None and (not isinstance(value, dict) or any(
            not is_finite(value.get(p)) for p in PERCENTILE_NAMES)):
        raise SweepError("%s lacks finite %s" % (where, ", ".join(PERCENTILE_NAMES)))


def same(got, want):
    """Whether a value of the run's document is the one its --check gave:
    numbers equal to within rounding, MODE:SECONDS of one mode and equal
    seconds, anything else equal."""
    if is_finite(got) and is_finite(want):
        return abs(got - want) <= 1e-9 * max(1.0, abs(want))
    if isinstance(got, str) and isinstance(want, str) and ":" in got and ":" in want:
        (a, _, x), (b, _, y) = got.partition(":"), want.partition(":")
        try:
            return a == b and float(x) == float(y)
        except ValueError:
            return False
    return got == want and isinstance(got, bool) == isinstance(want, bool)


def check_concurrent(c, setting_load, want):
    """The concurrent object's own members of a load: the long reader's
    seconds and the checkpointer's MODE:SECONDS as asked (null without),
    as `want` (the --check's load) gives them."""
    if "checkpointer" in c:
        asked = load.value(setting_load, "checkpointer")
        got = c["checkpointer"]
        if (asked is None) != (got is None) or (asked is not None and not (
                isinstance(got, str) and same(got, want.get("checkpointer")))):
            raise SweepError("concurrent checkpointer is %s, not %s" % (
                shown_json(got), asked or "null"))
    if "long_reader" in c:
        asked = load.value(setting_load, "long_reader")
        got = c["long_reader"]
        if (asked is None) != (got is None) or (asked is not None and not (
                is_finite(got) and same(got, want.get("long_reader")))):
            raise SweepError("concurrent long_reader is %s, not %s" % (
                shown_json(got), "the %s s asked" % asked if asked else "null"))


def check_role(role, name, setting_load, want):
    """The added members of one role's record."""
    where = "the %s role" % name
    for f in ROLE_PERCENTILES["*"] + ROLE_PERCENTILES.get(name, ()):
        if f in role:
            percentiles(role[f], "%s's %s" % (where, f))
    if "busy_snapshot" in role and not is_count(role["busy_snapshot"]):
        raise SweepError("%s's busy_snapshot is %s, not a count" % (
            where, shown_json(role["busy_snapshot"])))
    asked = load.value(setting_load, RATE_OF.get(name, ""))
    target = role.get("target_ops_per_s")
    if asked is not None:
        if not (is_finite(target) and same(target, want.get(RATE_OF[name]))):
            raise SweepError("%s's target_ops_per_s is %s, not the rate asked, %s" % (
                where, shown_json(target), asked))
        if not isinstance(role.get("saturated"), bool):
            raise SweepError("%s's saturated is %s, not true or false" % (
                where, shown_json(role.get("saturated"))))
    elif target is not None and "target_ops_per_s" in role:
        raise SweepError("%s's target_ops_per_s is %s, but no rate was asked" % (
            where, shown_json(target)))
    if name == "client":
        by_type(role.get("by_type"), where)
        client(role, where, setting_load, want)


def client(role, where, setting_load, want):
    """The clients' own members: the mix and scan length asked, counts."""
    for f in ("transactions", "rows_inserted"):
        if f in role and not is_count(role[f]):
            raise SweepError("%s's %s is %s, not a count" % (where, f, shown_json(role[f])))
    asked = load.value(setting_load, "mix")
    if "mix" in role and asked is not None and role["mix"] != want.get("mix"):
        raise SweepError("%s's mix is %s, not the mix asked, %s" % (
            where, shown_json(role["mix"]), want.get("mix")))
    asked = load.value(setting_load, "scan_length")
    if "scan_length" in role and asked is not None and role["scan_length"] != \
            want.get("scan_length"):
        raise SweepError("%s's scan_length is %s, not the %s asked" % (
            where, shown_json(role["scan_length"]), want.get("scan_length")))


def by_type(value, where):
    if not isinstance(value, dict) or not value:
        raise SweepError("%s's by_type is %s, not an object of operation types" % (
            where, shown_json(value)))
    for kind, figures in value.items():
        if kind not in load.MIX_TYPES:
            raise SweepError("%s's by_type has %s, not an operation type" % (
                where, shown_json(kind)))
        if not isinstance(figures, dict) or not is_count(figures.get("operations")):
            raise SweepError("%s's by_type %s lacks a count of operations" % (where, kind))
        pct = figures.get("percentiles_ns")
        if pct is None and figures["operations"] > 0:
            raise SweepError("%s's by_type %s has operations but no percentiles_ns" % (
                where, kind))
        percentiles(pct, "%s's by_type %s percentiles_ns" % (where, kind))


def intervals(value, roles, setting_load, want):
    """concurrent.intervals: null, or a list of {t_s, roles: {role:
    {operations, INTERVAL_FIGURES}}, wal_bytes, checkpoints}, t_s each
    interval's start from 0 on, S apart where --interval S was asked, the
    roles among those run, counts whole, figures finite or (where the role
    completed nothing) null, wal_bytes null in memory."""
    asked = load.value(setting_load, "interval")
    if value is None and asked is None:
        return
    if not isinstance(value, list) or not value:
        raise SweepError("concurrent intervals is %s, not a list of the intervals%s" % (
            shown_json(value), " of %s s asked" % asked if asked else ""))
    step = None if asked is None else want.get("interval")
    last = None
    for i, x in enumerate(value):
        where = "concurrent interval %d" % i
        t = x.get("t_s") if isinstance(x, dict) else x
        if not is_finite(t) or (last is None and t != 0) or (last is not None and t <= last):
            raise SweepError("%s's t_s is %s, not %s" % (
                where, shown_json(t), "0" if last is None else "a time after the one before"))
        if step is not None and abs(t - i * step) > 1e-6 * max(1.0, t):
            raise SweepError("%s's t_s is %s, not %g: intervals of %s s were asked" % (
                where, shown_json(t), i * step, asked))
        last = t
        got = x.get("roles")
        if not isinstance(got, dict) or any(r not in roles for r in got):
            raise SweepError("%s's roles are %s, not among %s" % (
                where, shown_json(sorted(got) if isinstance(got, dict) else got),
                ", ".join(roles)))
        for role, f in got.items():
            if not isinstance(f, dict) or not is_count(f.get("operations")) or any(
                    not (is_finite(f.get(n)) or (f.get(n, 0) is None and f["operations"] == 0))
                    for n in INTERVAL_FIGURES):
                raise SweepError("%s's %s lacks a count of operations and finite %s" % (
                    where, role, ", ".join(INTERVAL_FIGURES)))
        if not (x.get("wal_bytes") is None and "wal_bytes" in x) and \
                not is_count(x.get("wal_bytes")):
            raise SweepError("%s's wal_bytes is %s, not a count or null" % (
                where, shown_json(x.get("wal_bytes"))))
        if not is_count(x.get("checkpoints")):
            raise SweepError("%s's checkpoints is %s, not a count" % (
                where, shown_json(x.get("checkpoints"))))
