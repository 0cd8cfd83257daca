"""Concurrent sweeps: readers, writers, batch and processes as variant
axes; each run's JSON document checked strictly; the runs planned in
interleaved blocks; and the figures a concurrent summary and its charts
show (per setting: reader ops/s, writer statements and transactions per
second, p99 per role, busy counts, medians and spread over repetitions).

Path of a concurrent sweep: arguments (cli) -> configuration (config) ->
runs (here, running) -> results (results) -> figures (here) -> reports
(concurrent_report)."""

import dataclasses
import json
import random
import sys
from typing import Optional

from . import document
from .document import is_count, is_finite, shown_json
from .errors import SweepError, plural
from .figures import label
from .results import save
from .running import Progress, run_once
from .stats import spread
from .stopping import signals_held

MAX_WORKERS = 1024        # the binary's limit on readers and writers together
MAX_BATCH = 1000000       # its limit on statements per writer transaction
MAX_SECONDS = 1000000000  # its limit on --seconds and --warmup
PERCENTILE_NAMES = ("50", "90", "99", "99.9", "99.99", "max")
CHECKPOINT_NAMES = ("count", "total_ns", "max_ns", "wal_max_bytes")


@dataclasses.dataclass
class Axes:
    """The concurrent axes of a sweep, as the command line gave them."""
    readers: list                  # reader counts R
    writers: list                  # writer counts W
    batches: list                  # statements per writer transaction K
    processes: list                # [False] threads, [True] processes, or both
    seconds: float = 10.0          # each run's measured window (the child's --seconds)
    run_warmup: float = 1.0        # each run's unmeasured start (the child's --warmup)
    seconds_text: Optional[str] = None     # --seconds as given, passed on as it is
    run_warmup_text: Optional[str] = None  # --run-warmup as given

    def settings(self):
        """(R, W, K, processes) of every concurrent setting, in axis order;
        K is None where there is no writer (the binary refuses --batch
        without writers), and such settings appear once."""
        out = []
        for p in self.processes:
            for w in self.writers:
                for k in (self.batches if w > 0 else [None]):
                    for r in self.readers:
                        if r + w > 0 and (r, w, k, p) not in out:
                            out.append((r, w, k, p))
        return out

    def to_json(self):
        return {"readers": self.readers, "writers": self.writers, "batch": self.batches,
                "processes": self.processes, "seconds": self.seconds,
                "run_warmup": self.run_warmup}


def options(setting, axes):
    """The child's options for one setting, before its flavour."""
    r, w, k, p = setting
    out = ["--readers", str(r), "--writers", str(w),
           "--seconds", axes.seconds_text or "%g" % axes.seconds,
           "--warmup", axes.run_warmup_text or "%g" % axes.run_warmup]
    if k is not None:
        out += ["--batch", str(k)]
    if p:
        out.append("--processes")
    return out + ["--json"]


def setting_text(setting):
    """ "R=4 W=1 K=10 threads"."""
    r, w, k, p = setting
    return "R=%d W=%d%s %s" % (r, w, "" if k is None else " K=%d" % k,
                               "processes" if p else "threads")


# ---- one run's JSON

def _check_role(role, name, workers, batch):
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


def parse_json(text, setting, n):
    """The run's concurrent record from its JSON document: the binary's
    `concurrent` object with the setting's axes, its seed phase and its
    checkpoints. One JSON document, the roles asked for and finite numbers;
    anything else is a SweepError naming what is wrong."""
    r, w, k, p = setting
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
    asked = [x for x, count in (("reader", r), ("writer", w)) if count > 0]
    got = [x.get("role") if isinstance(x, dict) else None for x in roles]
    if got != asked:
        raise SweepError("concurrent roles are %s, not %s" % (
            ", ".join(map(str, got)) or "none", ", ".join(asked)))
    for role in roles:
        _check_role(role, role["role"], r if role["role"] == "reader" else w, k)
    seed = document.seed_phase(doc, n)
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
    return out


class Child:
    """run_once's hook for a concurrent setting: the options before the
    flavour and the strict reading of the JSON document."""

    def __init__(self, setting, axes):
        self.setting, self.options = setting, options(setting, axes)

    def parse(self, text, n):
        return parse_json(text, self.setting, n)


# ---- the plan

def plan(variants, settings, counts, repeat, seed):
    """[(repetition, variant, setting, n)]: every variant, setting and N
    once per repetition, each repetition in its own shuffled order."""
    rng = random.Random(seed)
    out = []
    for rep in range(repeat):
        one = [(v, s, n) for v in variants for s in settings for n in counts]
        rng.shuffle(one)
        out += [(rep, v, s, n) for v, s, n in one]
    return out


def sweep(doc, variants, axes, counts, repeat, base_dir, out, writers, stream=None,
          timeout=None, warmup=0):
    """Runs a concurrent sweep into doc.runs, saving after every run: first
    `warmup` unrecorded runs of every variant and setting at the smallest
    N, then `repeat` interleaved blocks. Stops at the first failed run
    (recorded) and returns it, or None when all ran."""
    stream = stream or sys.stderr
    settings = axes.settings()
    runs = plan(variants, settings, counts, repeat, doc.context["seed"])
    first = min(counts)
    warm = [(None, v, s, first) for _ in range(warmup) for v in variants for s in settings]
    progress = Progress([(v[1], n) for _, v, _, n in warm + runs], stream)
    engines = doc.context["engines"]
    for rep, variant, setting, n in warm + runs:
        run = run_once(variant, n, base_dir, timeout=timeout, concurrent=Child(setting, axes))
        run.engine = engines[variant[0]]["engine"]
        if rep is None:
            run.warmup = True
        else:
            run.repetition = rep
        if rep is not None or run.failed:
            with signals_held():
                doc.runs.append(run)
                save(doc, out, writers)
        if run.failed:
            return run
        progress.step(variant[1], n, "%s %s N=%d %s" % (
            label(variant, doc), setting_text(setting), n,
            "warm-up" if rep is None else "#%d" % (rep + 1)), run.seconds)
    return None


# ---- figures

def setting_of(run):
    c = run.concurrent
    return (c["readers"], c["writers"], c["batch"], c["processes"])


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


# Each role's figures, from its record.
ROLE_FIGURES = {
    "reader": (("ops_per_s", lambda x: x["ops_per_s"]),
               ("p99_us", _p99_us),
               ("busy_waits", lambda x: x["busy_waits"]),
               ("busy_failures", lambda x: x["busy_failures"])),
    "writer": (("ops_per_s", lambda x: x["ops_per_s"]),
               ("transactions_per_s", _transactions_per_s),
               ("p99_us", _p99_us),
               ("busy_waits", lambda x: x["busy_waits"]),
               ("busy_failures", lambda x: x["busy_failures"])),
}
# What a starved role did not complete, by role.
NOT_DONE = {"reader": "no read completed", "writer": "no transaction committed"}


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
    checkpoints: Optional[dict] = None  # {"count": spread, "max_ms": spread} in a WAL run


def summarize(doc):
    """[Row] in the variants' and settings' order, then N."""
    groups = {}
    for run in finished(doc):
        groups.setdefault((run.variant, setting_of(run), run.n), []).append(run)
    listed = [tuple(v) for v in doc.context.get("variants") or []]
    order = [tuple(s) for s in doc.context.get("concurrent", {}).get("settings") or []]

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
        cps = [r.concurrent.get("checkpoints") for r in runs]
        checkpoints = None
        if all(cps):
            checkpoints = {"count": spread([c["count"] for c in cps]),
                           "max_ms": spread([c["max_ns"] / 1e6 for c in cps])}
        rows.append(Row(variant=key[0], setting=key[1], n=key[2], runs=len(runs), roles=roles,
                        checkpoints=checkpoints))
    return rows


def scaling_lines(rows):
    """{(variant, W, K, processes, n): [(R, Row)]} sorted by R: the lines
    of the scaling chart, each with readers at two or more R or alone."""
    lines = {}
    for row in rows:
        r, w, k, p = row.setting
        if r > 0:
            lines.setdefault((row.variant, w, k, p, row.n), []).append((r, row))
    return {key: sorted(pts, key=lambda x: x[0]) for key, pts in lines.items()}


def ideal(points):
    """The ideal line of a scaling line: R times the reader ops/s of one
    reader (of the smallest R, per reader, when R = 1 was not run)."""
    r0, row0 = points[0]
    per = row0.roles["reader"]["ops_per_s"]["median"] / r0
    return [(r, r * per) for r, _ in points]


def batch_lines(rows):
    """{(variant, R, W, processes, n): [(K, Row)]} sorted by K: the lines
    of the batch chart."""
    lines = {}
    for row in rows:
        r, w, k, p = row.setting
        if w > 0:
            lines.setdefault((row.variant, r, w, p, row.n), []).append((k, row))
    return {key: sorted(pts, key=lambda x: x[0]) for key, pts in lines.items()}
