"""The gate command: a baseline and a candidate build run interleaved, as a
sweep runs two binaries, block after block until every compared figure's
interval of candidate/baseline is decided against its threshold or half
the budget is spent; what regresses is run again in a confirmation round of
fresh blocks of only its flavours and counts, in the rest of the budget,
and fails only if it regresses again. It writes gate.md (a table for a pull request's comment)
and gate.json (the same as data) beside the sweep's results.json,
summary.md and bmf.json, and exits 0 (pass), 1 (a regression confirmed, or
a figure undecided under --strict) or 3 (a run failed: nothing judged).

A figure is decided when its interval lies wholly on one side of its
threshold: for throughput (higher is better) a regression when the whole
interval of the ratio lies below 1 - T, a pass when it lies above (an
improvement when it lies above 1 + T); for instructions and latencies
(lower is better) a regression when the whole interval lies above 1 + T,
a pass when below (an improvement below 1 - T). A timed figure's interval is
the paired 95% signed-rank interval of the blocks' ratios (6 blocks at
least); a counted one's the lowest and highest ratio of one block's pair,
counts repeating from run to run."""

import dataclasses
import datetime
import json
import os
import re
import time

from . import bmf, html, intervals
from .console import say, told
from .errors import SweepError, plural
from .kinds.timed.figures import exact
from .machine import filesystem_type
from .outdir import Occupied, OutDir, prepare
from .precision import MIN_BLOCKS, Budget
from .results import RESULTS, Results, command_text, failure_text, save
from .stopping import by_signal, ignore_stops, interrupted_status, stops_as_interrupts
from .sweep import Sweep

GATE_MD = "gate.md"
GATE_JSON = "gate.json"
CONFIRMATION = "confirmation.json"   # the confirmation round's runs, as a results.json
DEFAULT_BUDGET = 600.0               # seconds of runs, both rounds together

FIGURES = ("throughput", "instructions", "p99", "p99.9")
# The default thresholds, as fractions (docs/gate.md): an A/A gate's counts
# agree to six decimals, so 1% of instructions is a real change; a ram
# throughput ratio is resolved to +-1% to +-3% on the shared development
# machine (docs/noise.md), and one A/A interval lay wholly 4% low, so 5%;
# A/A tail intervals are wider (p99 about 4.5%, p99.9 about 21% wide).
DEFAULTS = {"instructions": 0.01, "throughput": 0.05, "p99": 0.10, "p99.9": 0.20}
HIGHER_IS_BETTER = {"throughput"}
COUNTED_MAX_BLOCKS = 3   # a counted interval only widens with more blocks
FIRST_ROUND = 0.5        # the share of --budget the first round may spend

# Verdicts, in the order gate.md lists them.
ORDER = ("regression", "undecided", "not confirmed", "pass", "improvement")

ITEM = re.compile(r"(?:([^:=,]+):)?([a-z0-9.]+)=([^%]+)%")


def parse_thresholds(text):
    """{(name or None, figure): fraction} of a --threshold text, or a
    SweepError of one line."""
    out = {}
    for item in [t.strip() for t in (text or "").split(",")]:
        m = ITEM.fullmatch(item)
        if not m:
            raise SweepError("--threshold %s: not [NAME:]FIGURE=P%%, such as p99=10%% or "
                             "seed:throughput=2%%" % (item or "(empty)"))
        name, figure, value = m.groups()
        if figure not in FIGURES:
            raise SweepError("--threshold %s: %s is not a figure: the figures are %s"
                             % (item, figure, ", ".join(FIGURES)))
        try:
            p = float(value)
        except ValueError:
            p = float("nan")
        if not p > 0 or p == float("inf"):
            raise SweepError("--threshold %s: the threshold must be a percentage above 0" % item)
        key = (name.strip() if name else None, figure)
        if key in out:
            raise SweepError("--threshold %s: given twice" % item)
        out[key] = p / 100
    return out


def threshold(thresholds, figure, names):
    """The threshold of a figure of the workload named `names` (the most
    specific given, else the figure's, else the default)."""
    for n in names:
        if (n, figure) in thresholds:
            return thresholds[(n, figure)]
    return thresholds.get((None, figure), DEFAULTS[figure])


@dataclasses.dataclass
class GateConfig:
    sweep: object                  # the SweepConfig: binaries [baseline, candidate]
    baseline: str                  # as given
    candidate: str
    measure: str                   # "instructions" or "time"
    thresholds: dict               # parse_thresholds
    budget: float = DEFAULT_BUDGET
    strict: bool = False
    private: object = None         # a scratch directory of the candidate's copy (A/A)


@dataclasses.dataclass
class Figure:
    flavour: str
    settings: object
    n: int
    workload: str                  # the workload, or the concurrent run's role
    figure: str
    ratio: object                  # candidate over baseline; None without data
    low: object
    high: object
    decidable: bool                # the interval is one the verdict may rest on
    threshold: float
    verdict: str = "undecided"
    load: object = None            # a concurrent run's setting ("R=4 W=1 ..."); None
    role: bool = False             # workload names a concurrent run's role

    def key(self):
        return (self.flavour, self.settings, self.load, self.n, self.workload, self.figure)

    def judge(self):
        t = self.threshold
        if self.ratio is None or not self.decidable:
            self.verdict = "undecided"
        elif self.figure in HIGHER_IS_BETTER:
            self.verdict = ("regression" if self.high < 1 - t else
                            "improvement" if self.low > 1 + t else
                            "pass" if self.low > 1 - t else "undecided")
        else:
            self.verdict = ("regression" if self.low > 1 + t else
                            "improvement" if self.high < 1 - t else
                            "pass" if self.high < 1 + t else "undecided")
        return self

    def as_json(self, measure):
        out = {"role" if self.role else "workload": self.workload, "flavour": self.flavour,
               "settings": self.settings}
        if self.load is not None:
            out["load"] = self.load
        out.update(n=self.n, figure=self.figure, measure=measure, ratio=_round(self.ratio),
                   interval=None if self.ratio is None else [_round(self.low),
                                                             _round(self.high)],
                   threshold=self.threshold, verdict=self.verdict)
        return out


def _round(x):
    return None if x is None else round(x, 6)


def load_of(run):
    """A concurrent run's setting as progress lines name it ("R=4 W=1 ..."),
    the key its baseline and candidate runs are paired on; None for a
    single run."""
    if not run.concurrent:
        return None
    from .kinds.concurrent.axes import setting_text
    from .kinds.concurrent.figures import setting_of
    return setting_text(setting_of(run))


def _groups(doc, variant, n):
    """{load: {repetition: run}} of a variant's finished runs at N."""
    out = {}
    for r in doc.runs:
        if r.failed or r.replaced or r.warmup or (r.phases is None and not r.concurrent):
            continue
        if r.variant == variant and r.n == n:
            out.setdefault(load_of(r), {})[r.repetition] = r
    return out


def figures(doc, gate, only=None):
    """Every compared Figure of the doc, judged: per flavour, settings, load,
    N and workload (or concurrent role) of the baseline and the candidate,
    its instructions (counted) or throughput, p99 and, where the runs have
    exact percentiles, p99.9 (timed and concurrent); only those whose
    key() is in `only` when given."""
    base_bin, cand_bin = gate.sweep.binaries
    out = []
    for base in [v for v in gate.sweep.variants() if v[0] == base_bin]:
        cand = (cand_bin,) + tuple(base[1:])
        for n in gate.sweep.counts:
            ga, gb = _groups(doc, base, n), _groups(doc, cand, n)
            for load in [k for k in ga if k in gb]:
                a, b = ga[load], gb[load]
                reps = sorted(set(a) & set(b), key=str)
                pa, pb = [a[k] for k in reps], [b[k] for k in reps]
                for name, values in _compared(gate.measure, pa, pb, doc):
                    f = _figure(base, load, n, name, values, gate)
                    if only is None or f.key() in only:
                        out.append(f.judge())
    return out


def _ratios(pa, pb, get):
    """candidate/baseline of each block's pair, where both are above 0."""
    got = []
    for x, y in zip(pa, pb):
        vx, vy = get(x), get(y)
        if vx is not None and vy is not None and vx > 0 and vy > 0:
            got.append(vy / vx)
    return got


def _compared(measure, pa, pb, doc):
    """[((workload or role, is a role, figure), [candidate/baseline of each
    block])]."""
    if pa and pa[0].concurrent:
        return _role_figures(pa, pb)
    out = []
    for phase in doc.workloads():
        if not pa or any(phase not in (r.phases or {}) for r in pa + pb) or all(
                r.phases[phase]["n"] == 0 for r in pa):
            continue
        key = (phase, False)
        if measure == "instructions":
            out.append((key + ("instructions",), _ratios(
                pa, pb, lambda r: r.phases[phase].get("instructions_per_op"))))
            continue
        out.append((key + ("throughput",), _ratios(pa, pb,
                                                   lambda r: r.phases[phase]["throughput"])))
        if exact(pa + pb, phase):
            for p in ("99", "99.9"):
                out.append((key + ("p" + p,), _ratios(
                    pa, pb, lambda r, p=p: r.percentiles_ns[phase].get(p))))
        else:
            out.append((key + ("p99",), _ratios(pa, pb, lambda r: r.phases[phase]["p99"])))
    return out


def _role_figures(pa, pb):
    """A concurrent run's figures per role and client operation type
    ("client/read"): its operations per second and its response time's p99
    and p99.9 (a role that completed nothing has none; a type that
    completed nothing, a scan of a mix's 1%, is not judged: no block could
    decide it)."""
    return [(name, ratios) for name, ratios in
            role_figures(pa, pb, ("throughput", "p99", "p99.9"), True)
            if ratios or "/" not in name[0]]


def role_of(run, name):
    """A concurrent run's role `name` ("reader", or "client/read" for one
    operation type of a role's by_type) as {"ops_per_s", "percentiles_ns",
    "saturated"}; None where the run has none."""
    role, _, kind = name.partition("/")
    x = next((x for x in run.concurrent["roles"] if x["role"] == role), None)
    if x is None or not kind:
        return x
    f = (x.get("by_type") or {}).get(kind)
    if f is None:
        return None
    return {"ops_per_s": x["ops_per_s"] * f["operations"] / x["operations"] if x["operations"]
            else 0.0, "percentiles_ns": f.get("percentiles_ns"), "saturated": x.get("saturated")}


def role_names(runs, types=False):
    """The roles of concurrent runs in the first run's order, with each
    role's operation types ("client/read") after it where asked."""
    out = []
    for r in runs:
        for x in r.concurrent["roles"]:
            names = [x["role"]] + (["%s/%s" % (x["role"], t) for t in x.get("by_type") or {}]
                                   if types else [])
            out += [n for n in names if n not in out]
    return out


def role_values(runs, name, figure):
    """A role's figure ("throughput", "p50", "p99", "p99.9") in each run,
    None where the run has none."""
    def get(r):
        x = role_of(r, name)
        if figure == "throughput":
            return (x or {}).get("ops_per_s")
        return None if not x or not x.get("percentiles_ns") else \
            x["percentiles_ns"].get(figure[1:])
    return [get(r) for r in runs]


def role_figures(pa, pb, wanted, types=False):
    """[((role, True, figure), [candidate/baseline of each block])] of
    concurrent runs paired by block, for each figure `wanted`, per role (and
    per operation type with `types`)."""
    out = []
    for name in role_names(pa[:1], types):
        for figure in wanted:
            out.append(((name, True, figure), [y / x for x, y in zip(
                role_values(pa, name, figure), role_values(pb, name, figure))
                if x is not None and y is not None and x > 0 and y > 0]))
    return out


def _figure(variant, load, n, name, ratios, gate):
    workload, role, figure = name
    # A client operation type's threshold: its own ("client/read", or
    # "read"), else its role's.
    kind = workload.split("/", 1)
    t = threshold(gate.thresholds, figure, [workload] + (kind[::-1] if role and len(kind) == 2
                                                         else []))
    where = dict(flavour=variant[1], settings=variant[2], load=load, n=n, workload=workload,
                 role=role, figure=figure, threshold=t)
    if not ratios:
        return Figure(ratio=None, low=None, high=None, decidable=False, **where)
    if gate.measure == "instructions":
        return Figure(ratio=intervals.centre(ratios), low=min(ratios), high=max(ratios),
                      decidable=True, **where)
    iv = intervals.paired_ratios(ratios)
    return Figure(ratio=iv.ratio, low=iv.ci_low, high=iv.ci_high,
                  decidable=iv.stands_out is not None, **where)


class GateRule:
    """The gate's stopping rule for the sweep's loop: the fewest blocks its
    intervals need, then one block at a time until every figure (of
    `only`, when given) is decided, the budget would be overrun, or (for
    counts) the most blocks worth running."""

    def __init__(self, gate, seconds, only=None, clock=time.monotonic):
        self.gate, self.seconds, self.only, self.clock = gate, seconds, only, clock
        counted = gate.measure == "instructions"
        self.planned = 1 if counted else MIN_BLOCKS
        self.most = COUNTED_MAX_BLOCKS if counted else None
        self.budget = None
        self.stopped = None

    def begin(self, doc):
        self.budget = Budget(self.seconds, self.clock)

    def go_on(self, doc, done):
        if done < self.planned:
            self.stopped = "minimum"
            return True
        got = figures(doc, self.gate, self.only)
        if got and all(f.verdict != "undecided" for f in got):
            self.stopped = "decided"
        elif self.most is not None and done >= self.most:
            self.stopped = "limit"
        elif not self.budget.affords_block():
            self.stopped = "budget"
        else:
            self.stopped = "open"
            return True
        return False

    def begin_block(self):
        self.budget.begin_block()

    def end_block(self, doc, done):
        self.budget.end_block()
        doc.context["repeat"] = max(done, self.planned)

    def finish(self, doc, done):
        doc.context["repeat"] = done

    def progress(self, doc):
        return None

    def spent(self):
        return self.budget.spent() if self.budget else 0.0


class Renamed:
    """An OutDir seen through other names: the confirmation round's
    results.json written as confirmation.json."""

    def __init__(self, out, names):
        self._out, self._names = out, names

    def write_whole(self, name, data):
        self._out.write_whole(self._names.get(name, name), data)

    def __getattr__(self, name):
        return getattr(self._out, name)


# ---- the command

def outputs(config):
    names = [RESULTS, "summary.md", GATE_MD, GATE_JSON, html.REPORT, CONFIRMATION] + (
        [bmf.NAME] if config.kind.writes_bmf else [])
    return names, ["samples"] if config.samples else []


def run_gate(gate):
    from . import scratch
    try:
        with stops_as_interrupts(), OutDir(gate.sweep.out, gate.sweep.out_created) as out:
            try:
                return _gate(gate, out)
            except KeyboardInterrupt as e:
                ignore_stops()
                say("interrupted%s before the first run: nothing written" % by_signal(e))
                return interrupted_status(e)
    finally:
        if gate.private:
            scratch.remove(gate.private)


def _gate(gate, out):
    from .commands import earlier_sweep_files, new_results
    config = gate.sweep
    try:
        for line in config.kind.start(config):
            say(line)
        out.claim()
        names, under = outputs(config)
        removing = prepare(out, config.force, RESULTS, earlier_sweep_files, names, under)
    except SweepError as e:
        say(str(e))
        return 2
    filesystem = filesystem_type(config.dir)
    for line in config.kind.store_warnings(config, filesystem):
        say(line)
    try:
        doc, cpu = new_results(config, filesystem)
    except SweepError as e:
        say(str(e))
        return 2
    name_sides(doc, config.binaries, gate.private is not None)
    doc.context["gate"] = context(gate)
    for name in (GATE_MD, GATE_JSON, html.REPORT):
        doc.record_file(name)
    try:
        return _rounds(gate, out, doc, cpu, removing)
    except Occupied as e:
        say(str(e))
        return 3
    except OSError as e:
        say("cannot write into %s: %s" % (out.path, e.strerror or e))
        return 3


def name_sides(doc, binaries, copy):
    """Each engine's name says which side of the gate it is; two builds
    named alike (the copy an A/A gate of one file runs, two directories of
    one name) are not told apart by their directories."""
    engines = [doc.context["engines"][b] for b in binaries]
    alike = copy or engines[0]["name"] == engines[1]["name"]
    for e, side in zip(engines, ("baseline", "candidate")):
        e["name"] = "%s (%s)" % ("SQLite " + e["sqlite"] if alike else e["name"], side)


def context(gate):
    return {"baseline": gate.baseline, "candidate": gate.candidate, "measure": gate.measure,
            "thresholds": {("%s:%s" % k if k[0] else k[1]): v
                           for k, v in gate.thresholds.items()},
            "defaults": {k: DEFAULTS[k] for k in (
                ["instructions"] if gate.measure == "instructions" else
                ["throughput", "p99", "p99.9"])},
            "budget": gate.budget, "strict": gate.strict, "blocks": None, "stopped": None,
            "confirmation": None}


def _rounds(gate, out, doc, cpu, removing):
    config = gate.sweep
    kind = config.kind

    def write_summary(doc, out):
        out.write_whole("summary.md", kind.summary(doc))
    writers = [write_summary] + ([bmf.write_bmf] if kind.writes_bmf else [])
    out.clear_stale(lambda line: say("note: " + line))
    if removing:
        out.remove_recorded(removing)
    # The first round may spend half the budget: a regression it finds is
    # left the rest to confirm it in, rather than the few blocks the
    # minimum gives (a figure that stays undecided would otherwise spend it
    # all).
    rule = GateRule(gate, gate.budget * FIRST_ROUND)
    try:
        bad = Sweep(config, doc, out, writers, cpu, rule).run()
    except KeyboardInterrupt as e:
        ignore_stops()
        doc.interrupted = True
        save(doc, out, writers)
        say("interrupted%s: nothing judged" % by_signal(e))
        return interrupted_status(e)
    doc.context["gate"].update(blocks=doc.context.get("repeat"), stopped=rule.stopped)
    if bad is not None:
        return _failed(bad, doc, out, writers)
    doc.complete = True
    judged = figures(doc, gate)
    regressed = {f.key() for f in judged if f.verdict == "regression"}
    if regressed:
        say("note: %s regressed: a confirmation round of fresh blocks of only %s"
            % (plural(len(regressed), "figure"), "those" if len(regressed) > 1 else "it"))
        confirmed = _confirm(gate, out, doc, cpu, regressed, rule.spent())
        if confirmed is None or isinstance(confirmed, int):
            save(doc, out, writers)
            return confirmed if isinstance(confirmed, int) else 3
        again = {f.key(): f for f in confirmed}
        for f in judged:
            if f.key() in regressed:
                second = again.get(f.key())
                if second is None or second.verdict != "regression":
                    f.verdict = "not confirmed"
    save(doc, out, writers)
    return _verdict(gate, out, doc, judged)


def _confirm(gate, out, doc, cpu, regressed, spent):
    """The confirmation round: fresh blocks of only the flavours and Ns that
    regressed, both builds, into confirmation.json; its figures of
    `regressed`, judged, or an exit status when a run failed."""
    config = gate.sweep
    sub = dataclasses.replace(config, flavours=[f for f in config.flavours
                                                if f in {k[0] for k in regressed}],
                              counts=[n for n in config.counts if n in {k[3] for k in regressed}],
                              warmup=0)
    second = Results(context=json.loads(json.dumps(doc.context)), runs=[], files=None)
    second.context["repeat"] = 0
    doc.record_file(CONFIRMATION)
    shown = Renamed(out, {RESULTS: CONFIRMATION})
    rule = GateRule(dataclasses.replace(gate, sweep=sub), max(gate.budget - spent, 0.0),
                    only=regressed)
    try:
        bad = Sweep(sub, second, shown, [], cpu, rule).run()
    except KeyboardInterrupt as e:
        ignore_stops()
        second.interrupted = True
        save(second, shown, [])
        say("interrupted%s: nothing judged" % by_signal(e))
        return interrupted_status(e)
    doc.context["gate"]["confirmation"] = {"blocks": second.context.get("repeat"),
                                           "stopped": rule.stopped, "file": CONFIRMATION}
    if bad is not None:
        say("run %s %s" % (command_text(bad.command), failure_text(bad)))
        say("could not judge: a run of the confirmation round failed")
        return 3
    second.complete = True
    save(second, shown, [])
    return figures(second, dataclasses.replace(gate, sweep=sub), regressed)


def _failed(bad, doc, out, writers):
    save(doc, out, writers)
    say("run %s %s" % (command_text(bad.command), failure_text(bad)))
    say("could not judge: a run failed; kept the %s in %s" % (
        plural(len(doc.finished()), "finished run"), os.path.join(out.path, RESULTS)))
    return 3


def _verdict(gate, out, doc, judged):
    judged.sort(key=lambda f: ORDER.index(f.verdict))
    regressions = [f for f in judged if f.verdict == "regression"]
    undecided = [f for f in judged if f.verdict == "undecided"]
    failed = bool(regressions) or (gate.strict and bool(undecided))
    if regressions:
        result = "fail: %s confirmed" % plural(len(regressions), "regression")
    elif failed:
        result = "fail: %s undecided under --strict" % plural(len(undecided), "figure")
    else:
        result = "pass" + (" (%s undecided)" % plural(len(undecided), "figure")
                           if undecided else "")
    record = {"result": "fail" if failed else "pass", "measure": gate.measure,
              "baseline": gate.baseline, "candidate": gate.candidate,
              "blocks": doc.context["gate"]["blocks"], "stopped": doc.context["gate"]["stopped"],
              "confirmation": doc.context["gate"]["confirmation"], "strict": gate.strict,
              "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
              "figures": [f.as_json(gate.measure) for f in judged]}
    out.write_whole(GATE_JSON, json.dumps(record, indent=1) + "\n")
    out.write_whole(GATE_MD, markdown(gate, doc, judged, result))
    out.write_whole(html.REPORT, gate_page(gate, doc, record))
    if undecided and not failed:
        say("warning: %s undecided %s: passed; --strict fails them"
            % (plural(len(undecided), "figure"), "when the budget was spent" if
               doc.context["gate"]["stopped"] == "budget" else "after the blocks run"))
    status = told(["gate: " + result, os.path.join(out.path, GATE_MD)])
    return 1 if failed else status


def testbed_text(t):
    return "%s, %s CPUs, %s, %s on %s, governor %s" % (
        t.get("cpu"), t.get("cores"), t.get("kernel"), t.get("filesystem"), t.get("device"),
        t.get("governor") or "not shown")


def _pct(t):
    return "%g%%" % round(100 * t, 4)


def markdown(gate, doc, judged, result):
    """gate.md: the verdict, then one row per figure, regressions first."""
    engines = doc.context.get("engines") or {}
    base, cand = gate.sweep.binaries
    lines = ["# Gate: %s" % result, "",
             "Candidate %s (%s) against baseline %s (%s), measured in %s; %s%s." % (
                 gate.candidate, engines.get(cand, {}).get("engine", "?"), gate.baseline,
                 engines.get(base, {}).get("engine", "?"), gate.measure,
                 plural(doc.context["gate"]["blocks"] or 0, "block"),
                 "" if not doc.context["gate"]["confirmation"] else
                 ", then %s of confirmation" % plural(
                     doc.context["gate"]["confirmation"]["blocks"] or 0, "block")), "",
             "A ratio is candidate over baseline; throughput regresses below 1 - threshold, "
             "instructions and latencies above 1 + threshold. Both ran interleaved on one "
             "testbed: %s." % testbed_text(doc.context.get("testbed") or {}), "",
             "| verdict | %s | flavour | N | figure | ratio | interval | threshold |" % (
                 "role" if any(f.role for f in judged) else "workload"),
             "|---|---|---|---:|---|---:|---|---:|"]
    for f in judged:
        flavour = f.flavour + (" " + f.settings if f.settings else "") + (
            " " + f.load if f.load else "")
        ratio = "-" if f.ratio is None else "%.3f" % f.ratio
        interval = "-" if f.ratio is None else "[%.3f\u2013%.3f]" % (f.low, f.high)
        sign = "-" if f.figure in HIGHER_IS_BETTER else "+"
        lines.append("| %s | %s | %s | %d | %s | %s | %s | %s%s |" % (
            "**%s**" % f.verdict if f.verdict == "regression" else f.verdict, f.workload,
            flavour, f.n, f.figure, ratio, interval, sign, _pct(f.threshold)))
    return "\n".join(lines) + "\n"


# What each of the gate's verdicts means on the report page.
MEANING = {"regression": "regression", "improvement": "improvement"}


def gate_page(gate, doc, record):
    """report.html of a gate: the sweep's page with gate.json's verdicts in
    the answer's place, a threshold column beside them."""
    rows = []
    for f in record["figures"]:
        low, high = f["interval"] or (None, None)
        rows.append({"s": None, "name": "candidate", "against": "baseline",
                     "flavour": f["flavour"] + (" " + f["settings"] if f.get("settings") else ""),
                     "n": f["n"], "phase": f.get("workload") or f.get("role"),
                     "figure": f["figure"], "ratio": f["ratio"], "ci_low": low, "ci_high": high,
                     "level": None if f["measure"] == "instructions" else 0.95,
                     "threshold": "%g%%" % round(100 * f["threshold"], 3),
                     "verdict": f["verdict"], "direction": MEANING.get(f["verdict"], "same")})
    return html.gate_page(doc, gate.sweep.kind.name, {
        "rows": rows, "what": "The gate's verdicts (gate.json: %s), candidate over baseline, "
        "regressions first: a regression is confirmed when its whole interval lies beyond its "
        "threshold in the worse direction in both rounds." % record["result"]})
