"""Counting a run's instructions under callgrind, per workload: the
command, callgrind's files read into counts, and valgrind's own errors.

A wrenmill built with valgrind's client header ends a callgrind dump just
before and just after each workload's timed loop (the dump after a loop is
named by its workload). A run's dumps therefore partition everything the
process executed: each workload's dump holds its timed loop alone, the
others hold setup, statement preparation, reporting and exit. Counts are of
user-space instructions: a durable run's commit is counted as the CPU work
it does, not its wait on the disk."""

import os
import re
import shutil

from ...errors import SweepError

PACKAGE = "valgrind"  # the Debian package that provides valgrind
OUT_NAME = "callgrind.out"  # callgrind's file prefix in the run's directory; dumps add .1, .2, ...
LOG_NAME = "valgrind.log"  # valgrind's own messages, kept off the run's standard error

DURABLE_NOTE = ("durable runs under callgrind count the CPU work of each commit, "
                "not its wait on the disk")

# Simulated misses, from callgrind's events: first-level data cache (reads
# and writes), last-level cache (instruction fetches, reads and writes),
# first-level instruction cache.
MISSES = {
    "d1_misses": ("D1mr", "D1mw"),
    "ll_misses": ("ILmr", "DLmr", "DLmw"),
    "i1_misses": ("I1mr",),
}

_TRIGGER = "Client Request: "


def check_valgrind(which=shutil.which):
    """valgrind's path, or the one line that says to install it."""
    path = which("valgrind")
    if not path:
        raise SweepError("counting instructions needs valgrind, which is not on PATH "
                         "(Debian package: %s)" % PACKAGE)
    return path


def counted_command(command, out_dir, cache_sim=False, ll=None, valgrind="valgrind"):
    """`command` run under callgrind, its dumps and valgrind's messages in
    out_dir (a directory private to this run). With cache_sim, callgrind
    also simulates the caches; ll ("size,associativity,line size" in
    bytes) sets the last-level cache instead of the one valgrind detects."""
    cmd = [valgrind, "--tool=callgrind",
           "--callgrind-out-file=" + os.path.join(out_dir, OUT_NAME),
           "--log-file=" + os.path.join(out_dir, LOG_NAME)]
    if cache_sim:
        cmd.append("--cache-sim=yes")
        if ll:
            cmd.append("--LL=" + ll)
    return cmd + list(command)


class Dump:
    """One callgrind output file: what triggered it, its event names and
    the total of each, and the simulated cache geometry ("I1", "D1", "LL"
    to its description, when the caches were simulated)."""

    def __init__(self, part, trigger, events, totals, caches):
        self.part, self.trigger, self.events, self.totals, self.caches = (
            part, trigger, events, totals, caches)

    def workload(self, names):
        """The workload (of those named) whose timed loop this dump holds,
        else None."""
        if self.trigger.startswith(_TRIGGER) and self.trigger[len(_TRIGGER):] in names:
            return self.trigger[len(_TRIGGER):]
        return None

    def cost(self, event):
        return self.totals[self.events.index(event)]


def parse_dump(text, name="callgrind output"):
    """A Dump from the text of one callgrind output file. The total is
    the file's "totals:" line (the sum of the costs it lists); files
    without one give their "summary:" line."""
    part, trigger, events, totals, summary, caches = 0, "", None, None, None, {}
    for line in text.splitlines():
        key, sep, value = line.partition(": ")
        if not sep:
            continue
        if key == "part":
            part = int(value)
        elif key == "events":
            events = value.split()
        elif key == "totals":
            totals = [int(v) for v in value.split()]
        elif key == "summary":
            summary = [int(v) for v in value.split()]
        elif key == "desc":
            what, _, about = value.partition(": ")
            if what == "Trigger":
                trigger = about
            elif what.endswith(" cache") and about.strip():
                caches[what[:-len(" cache")]] = about.strip()
    totals = totals if totals is not None else summary
    if events is None or totals is None:
        raise SweepError("%s: not a callgrind output file (no events or totals line)" % name)
    # Trailing events of no cost may be left out of a cost line.
    totals += [0] * (len(events) - len(totals))
    if len(totals) != len(events):
        raise SweepError("%s: %d totals for %d events" % (name, len(totals), len(events)))
    return Dump(part, trigger, events, totals, caches)


def read_dumps(out_dir):
    """The Dumps of one run's directory, in the order callgrind wrote
    them (the final one, at the end of the process, last)."""
    dumps = []
    for entry in os.listdir(out_dir):
        if entry == OUT_NAME or re.fullmatch(re.escape(OUT_NAME) + r"\.\d+", entry):
            path = os.path.join(out_dir, entry)
            with open(path) as f:
                dumps.append(parse_dump(f.read(), path))
    if not dumps:
        raise SweepError("%s: callgrind wrote no output" % out_dir)
    return sorted(dumps, key=lambda d: d.part)


def read_collected(log_text):
    """{event: total} from valgrind's closing "Events" and "Collected"
    lines: the whole process's count, against which the dumps are checked."""
    events = collected = None
    for line in log_text.splitlines():
        m = re.match(r"==\d+== (Events|Collected) *: (.*)", line)
        if m and m.group(1) == "Events":
            events = m.group(2).split()
        elif m:
            collected = [int(v) for v in m.group(2).split()]
    if events is None or collected is None:
        return None
    return dict(zip(events, collected))


def counts(dumps, ops, collected=None):
    """Per-workload counts of one run from its dumps; ops gives each
    workload's operation count. Returns {"phases": {workload:
    {"instructions", "instructions_per_op"[, "d1_misses",
    "d1_misses_per_op", ...]}}, "total": {...}, "outside": {...},
    "caches": {...}}: "total" is the whole process, "outside" what lies
    outside the timed loops, so that the workloads plus "outside" make the
    total. collected, the process's totals as valgrind printed them, must
    equal the sum of the dumps."""
    events = dumps[0].events
    for d in dumps:
        if d.events != events:
            raise SweepError("callgrind dumps of one run count different events: %s and %s" % (
                " ".join(events), " ".join(d.events)))
    names = [("instructions", ("Ir",))] + [(k, v) for k, v in MISSES.items()
                                           if all(e in events for e in v)]

    def measure(ds):
        return {k: sum(d.cost(e) for d in ds for e in evs) for k, evs in names}

    loops = {}
    for d in dumps:
        w = d.workload(ops)
        if w is None:
            continue
        if w in loops:
            raise SweepError("callgrind dumps: workload %s counted twice" % w)
        loops[w] = d
    missing = [p for p in ops if p not in loops]
    if missing:
        raise SweepError("callgrind dumps lack the workload%s %s: the binary was built without "
                         "valgrind's client header (Debian package: %s), so it does not mark "
                         "its timed loops" % ("s" if len(missing) > 1 else "",
                                              ", ".join(missing), PACKAGE))
    if collected is not None:
        summed = {e: sum(d.cost(e) for d in dumps) for e in events}
        if any(collected.get(e) != summed[e] for e in events):
            raise SweepError("callgrind dumps add up to Ir %d, the process counted Ir %s" % (
                summed["Ir"], collected.get("Ir")))
    phases = {}
    for p in ops:
        cell = measure([loops[p]])
        for k, _ in names:
            cell[k + "_per_op"] = cell[k] / ops[p] if ops[p] else None
        phases[p] = cell
    return {"phases": phases, "total": measure(dumps),
            "outside": measure([d for d in dumps if d.workload(ops) is None]),
            "caches": dumps[0].caches}


def read_counts(out_dir, ops):
    """counts() of the run whose callgrind files are in out_dir, checked
    against the process total in valgrind's log."""
    collected = None
    log = os.path.join(out_dir, LOG_NAME)
    if os.path.exists(log):
        with open(log) as f:
            collected = read_collected(f.read())
    return counts(read_dumps(out_dir), ops, collected)


def add_counts(run, out_dir):
    """Puts the counts of a finished run (a Run whose phases were read from
    its output) into it: each workload's counts beside its printed figures
    in run.phases, the process's total and the part outside the loops in
    run.instructions, the simulated caches in run.caches."""
    c = read_counts(out_dir, {p: run.phases[p]["n"] for p in run.phases})
    for p in run.phases:
        run.phases[p].update(c["phases"][p])
    run.instructions = {"total": c["total"]["instructions"],
                        "outside": c["outside"]["instructions"]}
    if c["caches"]:
        run.caches = c["caches"]
    return run


SCRIPTS_MARK = "scripts"  # the dump after a script run's loop, which runs every script's units


def add_script_counts(run, out_dir):
    """add_counts of a run of the user's scripts, whose one timed loop runs
    every script's units (drawn by weight) and is marked "scripts": with
    one script, its count is that script's; with several, the loop's
    count is over all of them, so their phases are folded into one named
    by the scripts joined with "+" ("reads+bumps"): its operations the
    run's units, its throughput theirs together (each script's is its
    units over the loop's time), its p50 and p99 the largest of the
    scripts' (the simulator's times), and "units" each script's share."""
    names = list(run.phases)
    units = {p: run.phases[p]["n"] for p in names}
    c = read_counts(out_dir, {SCRIPTS_MARK: sum(units.values())})
    cell = c["phases"][SCRIPTS_MARK]
    if len(names) == 1:
        run.phases[names[0]].update(cell)
    else:
        ps = run.phases.values()
        run.phases = {"+".join(names): dict(
            {"n": sum(units.values()), "throughput": sum(p["throughput"] for p in ps),
             "p50": max(p["p50"] for p in ps), "p99": max(p["p99"] for p in ps),
             "units": units}, **cell)}
        run.percentiles_ns = None
    run.instructions = {"total": c["total"]["instructions"],
                        "outside": c["outside"]["instructions"]}
    if c["caches"]:
        run.caches = c["caches"]
    return run


def log_error(out_dir):
    """valgrind's own first error line in a run's log (when the program
    under it said nothing), else None."""
    try:
        with open(os.path.join(out_dir, LOG_NAME), errors="backslashreplace") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for line in lines:
        text = re.sub(r"^==\d+== ?", "", line).strip()
        if text.startswith(("valgrind:", "Fatal error", "FATAL")) or "error" in text.lower():
            return "valgrind: " + text if not text.startswith("valgrind:") else text
    return None
