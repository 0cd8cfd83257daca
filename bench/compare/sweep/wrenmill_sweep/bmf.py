"""bmf.json: a sweep's figures in the Bencher Metric Format, the JSON that
continuous-benchmarking services read, so that results travel beyond this
machine and wrenmill's own compare:

    {benchmark name: {measure: {"value": v, "lower_value": lo, "upper_value": hi}}}

One benchmark per variant, N and workload, named from the flavour, the
settings in force, N and the workload ("durable WAL/FULL, N=100000:
seed"), the engine first when the sweep compares binaries. A timed sweep gives `throughput` (operations
per second) and `latency` (the p99, in nanoseconds); a counted one
`instructions` (per operation of the workload's timed loop). Each value is
the centre of the repetitions (the Hodges-Lehmann estimate, on logarithms as
every ratio of the sweep), its lower and upper values the 95% signed-rank
interval of that centre: with fewer than 6 repetitions no interval reaches
95% and the bounds are the lowest and highest repetition. A concurrent
sweep gives one benchmark per role of each setting of the load, its
`throughput` (operations per second) and `latency` (its p99)."""

import json
import math

from .intervals import centre, shift_paired
from .results import DEFAULT_SETTINGS
from .shape import shape_of
from .variants import in_force, label, ordered_variants

NAME = "bmf.json"
MAX_NAME = 1024   # the longest benchmark name the format allows
MAX_SLUG = 64     # the longest measure slug


def benchmark_name(doc, variant, n, phase):
    """ "durable WAL/FULL, N=100000: seed", at most MAX_NAME characters:
    named so that the same benchmark keeps its name from sweep to sweep
    (one series), whatever the engine's version and however its settings
    were typed. The engine leads the name only when the sweep compares
    binaries ("SQLite 3.51.2 +DEFAULT_MEMSTATUS=0, ram, N=100000: seed");
    durable settings are named by what was in force (the store's journal
    mode and synchronous level read back), "WAL/FULL" whether the item was
    WAL/FULL or _journal_mode=WAL&_synchronous=FULL; then the data's
    shape, when given."""
    return _name(doc, variant, n, phase, stable=True)


def _name(doc, variant, n, phase, stable):
    if not stable:
        return ("%s, N=%d: %s" % (label(variant, doc), n, phase))[-MAX_NAME:]
    several = len({v[0] for v in ordered_variants(doc)}) > 1
    return ("%s, N=%d: %s" % (_prefix(doc, variant, several), n, phase))[-MAX_NAME:]


def _prefix(doc, variant, several):
    """The name of a variant: the engine when `several` binaries, the
    flavour, the settings in force and the data's shape."""
    binary, flavour, settings = variant[:3]
    words = []
    if several:
        words.append(label((binary, "ram", None), doc).rsplit(", ", 1)[0])
    if flavour == "durable":
        words.append("durable " + (in_force(variant, doc) or settings or DEFAULT_SETTINGS))
    else:
        words.append(flavour)
    shape = shape_of(variant)
    if shape is not None and shape.parts():
        words.append(shape.text())
    return ", ".join(words)


def metric(values):
    """{"value", "lower_value", "upper_value"} of the repetitions' values:
    their centre and its interval; the centre, lowest and highest when a
    value is not above 0 (no logarithm)."""
    if min(values) <= 0:
        return {"value": centre(values), "lower_value": min(values),
                "upper_value": max(values)}
    iv = shift_paired([math.log(v) for v in values])
    low, value, high = (_snapped(x, values) for x in (iv.ci_low, iv.ratio, iv.ci_high))
    return {"value": min(max(value, low), high), "lower_value": low, "upper_value": high}


def _snapped(x, values):
    """x, or the repetition's value it stands for: exp(log(v)) may differ
    from v in its last bits."""
    for v in values:
        if math.isclose(x, v, rel_tol=1e-12):
            return v
    return x


def p99s_ns(runs, phase):
    """The runs' p99 in nanoseconds: exact when every run has the binary's
    percentiles, else their whole microseconds."""
    if all(r.percentiles_ns and r.percentiles_ns.get(phase) for r in runs):
        return [r.percentiles_ns[phase]["99"] for r in runs]
    return [r.phases[phase]["p99"] * 1000 for r in runs]


def measures(doc, runs, phase):
    """{measure: metric} of one variant, N and workload; none for a
    workload of no operations (the query of N below 10), which has no
    throughput or latency to track."""
    if all(r.phases[phase]["n"] == 0 for r in runs):
        return {}
    if doc.context.get("measure") == "instructions":
        counts = [r.phases[phase].get("instructions_per_op") for r in runs]
        counts = [c for c in counts if c is not None]
        return {"instructions": metric(counts)} if counts else {}
    return {"throughput": metric([r.phases[phase]["throughput"] for r in runs]),
            "latency": metric(p99s_ns(runs, phase))}


def concurrent_bmf(doc):
    """The same of a concurrent sweep: one benchmark per variant, setting of
    the load, N and role ("ram, R=2 W=1 K=1 threads, N=100000: writer"),
    its operations per second and its response time's p99 in nanoseconds;
    a role that completed nothing in a repetition has no latency there."""
    from .kinds.concurrent.axes import setting_text
    from .kinds.concurrent.figures import setting_of
    groups = {}
    for r in doc.runs:
        if not r.failed and r.concurrent and not r.warmup and not r.replaced:
            groups.setdefault((r.variant, setting_text(setting_of(r)), r.n), []).append(r)
    out = {}
    several = len({v[0] for v, _, _ in groups}) > 1
    for (v, load, n), runs in groups.items():
        prefix = _prefix(doc, v, several)
        for role in [x["role"] for x in runs[0].concurrent["roles"]]:
            cells = [next((x for x in r.concurrent["roles"] if x["role"] == role), None)
                     for r in runs]
            rates = [c["ops_per_s"] for c in cells if c]
            p99s = [c["percentiles_ns"]["99"] for c in cells
                    if c and c.get("percentiles_ns") and c["operations"]]
            m = {}
            if rates:
                m["throughput"] = metric(rates)
            if p99s:
                m["latency"] = metric(p99s)
            if m:
                out[("%s, %s, N=%d: %s" % (prefix, load, n, role))[-MAX_NAME:]] = m
    return out


def bmf(doc):
    """The Bencher Metric Format document of a sweep's finished runs."""
    if "concurrent" in doc.context:
        return concurrent_bmf(doc)
    groups = {}
    for r in doc.finished():
        groups.setdefault((r.variant, r.n), []).append(r)
    # Two settings items with the same settings in force keep their typed
    # text, so that no two variants share a name.
    stable = [benchmark_name(doc, v, 0, "") for v in ordered_variants(doc)]
    out = {}
    for v in ordered_variants(doc):
        alike = stable.count(benchmark_name(doc, v, 0, "")) > 1
        for n in sorted(k for (w, k) in groups if w == v):
            for phase in doc.workloads():
                m = measures(doc, groups[(v, n)], phase)
                if m:
                    out[_name(doc, v, n, phase, stable=not alike)] = m
    return out


def write_bmf(doc, out):
    """bmf.json into the OutDir `out`, replaced whole."""
    out.write_whole(NAME, json.dumps(bmf(doc), indent=1) + "\n")
