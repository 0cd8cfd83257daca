"""A concurrent run's record from its document, checked strictly: the roles
asked for, their counts and finite figures, the checkpoints and the seed
phase."""

import json

from ... import document
from ...document import is_count, is_finite, shown_json
from ...errors import SweepError
from . import detail, load
from .detail import PERCENTILE_NAMES


CHECKPOINT_NAMES = ("count", "total_ns", "max_ns", "wal_max_bytes")


def _check_role(role, name, workers, batch, setting_load=(), want=None):
    """The role's record, or a SweepError naming what is wrong. A role that
    completed nothing has no percentiles: null (or, from older binaries, a
    record of zeros, which is made null)."""
    where = "the %s role" % name
    if not isinstance(role, dict):
        raise SweepError("%s is not an object" % where)
    if role.get("workers") != workers:
        raise SweepError("%s has %r workers, not %d" % (where, role.get("workers"), workers))
    fields = ["operations", "busy_waits", "busy_failures"]
    if name == "writer":
        fields += ["batch", "transactions", "rows_inserted"]
    for f in fields:
        if not is_count(role.get(f)):
            raise SweepError("%s's %s is %s, not a count" % (where, f, shown_json(role.get(f))))
    if not is_finite(role.get("ops_per_s")):
        raise SweepError("%s's ops_per_s is %s, not a finite number" % (
            where, shown_json(role.get("ops_per_s"))))
    pct = role.get("percentiles_ns")
    if not (pct is None and role["operations"] == 0) and (
            not isinstance(pct, dict) or any(not is_finite(pct.get(p)) for p in PERCENTILE_NAMES)):
        raise SweepError("%s's percentiles_ns lacks finite %s" % (
            where, ", ".join(PERCENTILE_NAMES)))
    if role["operations"] == 0:
        role["percentiles_ns"] = None
    if name == "writer" and role["batch"] != (batch or 1):
        raise SweepError("%s has batch %d, not %d" % (where, role["batch"], batch or 1))
    detail.check_role(role, name, setting_load, want or {})


def parse_json(text, setting, expected):
    """The run's concurrent record from its JSON document: the binary's
    `concurrent` object with the setting's axes, its seed phase and its
    checkpoints, read against the run's --check document (`expected`: the
    seed's operations, the load as the binary reads it). One JSON
    document, the roles asked for and finite numbers; anything else is a
    SweepError naming what is wrong."""
    r, w, k, p = setting[:4]
    setting_load = setting[4] if len(setting) > 4 else ()
    clients = int(load.value(setting_load, "clients") or 0)
    doc = document.read(text)
    c = doc.get("concurrent")
    if not isinstance(c, dict):
        raise SweepError("output has no \"concurrent\" object")
    if not (is_finite(c.get("seconds")) and c["seconds"] > 0) or not is_finite(c.get("warmup")):
        raise SweepError("concurrent seconds and warmup are not finite numbers")
    workers = "processes" if p else "threads"
    if c.get("workers") != workers:
        raise SweepError("concurrent workers are %s, not %s" % (json.dumps(c.get("workers")),
                                                                workers))
    roles = c.get("roles")
    if not isinstance(roles, list):
        raise SweepError("concurrent roles is not a list")
    asked = [x for x, count in (("reader", r), ("writer", w), ("client", clients)) if count > 0]
    got = [x.get("role") if isinstance(x, dict) else None for x in roles]
    if got != asked:
        raise SweepError("concurrent roles are %s, not %s" % (
            ", ".join(map(str, got)) or "none", ", ".join(asked)))
    want = expected.get("load") or {}
    detail.check_concurrent(c, setting_load, want)
    workers_of = {"reader": r, "writer": w, "client": clients}
    for role in roles:
        _check_role(role, role["role"], workers_of[role["role"]], k, setting_load, want)
    detail.intervals(c.get("intervals"), asked, setting_load, want)
    seed = document.seed_phase(doc, expected)
    checkpoints = doc.get("checkpoints")
    if checkpoints is not None:
        if not isinstance(checkpoints, dict) or not all(
                is_count(v) for v in checkpoints.values()):
            raise SweepError("output's checkpoints are not finite numbers")
        missing = [f for f in CHECKPOINT_NAMES if f not in checkpoints]
        if missing:
            raise SweepError("output's checkpoints lack %s" % ", ".join(missing))
    out = dict(c)
    out.update(readers=r, writers=w, batch=k, processes=p, seed_ops_per_s=seed["ops_per_s"],
               checkpoints=checkpoints)
    if len(setting) > 4:
        out["load"] = dict(setting_load)
    return out
