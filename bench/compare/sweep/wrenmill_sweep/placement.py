"""Where benchmark processes run: the CPUs this process may use, the
`--cpu` choice, a short measured probe that picks one CPU, and pinning a
child to it.

`--cpu auto` probes every allowed CPU; `--cpu LIST` (`3`, `2,5`, `8-11`)
probes the CPUs listed, or takes the one CPU given without a probe;
`--cpu none` pins nothing.

The probe runs a fixed small workload (wrenmill's ram flavour at a small
N) pinned to each candidate, PROBE_ROUNDS times each, the candidates in a
fresh shuffled order every round so that a neighbour's burst does not fall
on one CPU's runs only. Each run's figure is the seconds of timed work the
binary itself reports (the sum over its phases of operations / throughput),
which leaves out process start. The CPU chosen is the one whose slowest run
is fastest: a CPU that is fast but was interrupted once ranks below one
that is a little slower every time, because a sweep's intervals pay for
every slow run. Ties go to the lower median, then the lower CPU number.
"""

import os
import random
import statistics

from .errors import SweepError

PROBE_N = 20000    # operations of the probe's ram run (about 0.1 s)
PROBE_ROUNDS = 3   # runs per candidate CPU


def allowed_cpus():
    """The CPUs this process may run on, ascending."""
    return sorted(os.sched_getaffinity(0))


def cpu_list_text(cpus):
    """"0-3,8,10-11" for [0, 1, 2, 3, 8, 10, 11]."""
    parts, cpus = [], sorted(cpus)
    i = 0
    while i < len(cpus):
        j = i
        while j + 1 < len(cpus) and cpus[j + 1] == cpus[j] + 1:
            j += 1
        parts.append(str(cpus[i]) if i == j else "%d-%d" % (cpus[i], cpus[j]))
        i = j + 1
    return ",".join(parts)


def parse_cpu(text, allowed):
    """"auto" -> "auto"; "none" -> None; a LIST -> the CPUs it names,
    ascending, each one of `allowed`. Raises SweepError otherwise."""
    word = text.strip().lower()
    if word in ("auto", "none"):
        return "auto" if word == "auto" else None
    cpus = set()
    top = max(allowed, default=-1)
    beyond = []  # ranges above every allowed CPU, kept as bounds: a range may be huge
    for item in word.split(","):
        bounds = item.strip().split("-")
        try:
            if len(bounds) not in (1, 2) or not all(b.strip().isascii() and b.strip().isdigit()
                                                    for b in bounds):
                raise ValueError
            low, high = int(bounds[0]), int(bounds[-1])
        except ValueError:
            raise SweepError("--cpu %r is not auto, none or a list of CPUs such as 3 or 2,5-7"
                             % text)
        if low > high:
            raise SweepError("--cpu %r: the range %s runs backwards" % (text, item.strip()))
        cpus.update(range(low, min(high, top) + 1))
        if high > top:
            beyond.append((max(low, top + 1), high))
    outside = [cpu_list_text(sorted(cpus - set(allowed)))] if cpus - set(allowed) else []
    lo_hi = sorted(set(beyond))
    outside += [str(a) if a == b else "%d-%d" % (a, b) for a, b in lo_hi]
    if outside:
        raise SweepError("--cpu %s: CPU %s is not one this process may run on (allowed: %s)" % (
            text, ",".join(outside), cpu_list_text(allowed)))
    return sorted(cpus)


def pinned(cpu):
    """A preexec_fn that pins the child to `cpu` before it starts, or None
    for no pinning."""
    if cpu is None:
        return None
    return lambda: os.sched_setaffinity(0, {cpu})


def work_seconds(phases):
    """Seconds of timed work in a run's phases (as document.workloads
    reads them): the sum of operations / throughput."""
    return sum(p["n"] / p["throughput"] for p in phases.values() if p["throughput"] > 0)


def choose(figures):
    """The CPU whose slowest run is fastest, ties to the lower median, then
    the lower number, from {cpu: [seconds, ...]}."""
    return min(figures, key=lambda c: (max(figures[c]), statistics.median(figures[c]), c))


def probe(candidates, workload, rounds=PROBE_ROUNDS, seed=None):
    """Runs workload(cpu) `rounds` times on each candidate, interleaved in
    a shuffled order per round; returns the figures for results.json:
    {"chosen": cpu, "rule": text, "rounds": r, "order_seed": seed,
     "cpus": {"3": {"seconds": [...], "median": s, "max": s, "cv": c}, ...}}."""
    if not candidates:
        raise SweepError("no CPU to probe")
    rng = random.Random(seed)
    runs = {c: [] for c in candidates}
    for _ in range(rounds):
        order = list(candidates)
        rng.shuffle(order)
        for cpu in order:
            runs[cpu].append(workload(cpu))
    chosen = choose(runs)
    cpus = {}
    for cpu, seconds in runs.items():
        mean = statistics.fmean(seconds)
        cv = statistics.pstdev(seconds) / mean if mean > 0 else 0.0
        cpus[str(cpu)] = {"seconds": [round(s, 6) for s in seconds],
                          "median": round(statistics.median(seconds), 6),
                          "max": round(max(seconds), 6), "cv": round(cv, 4)}
    return {"chosen": chosen, "rule": "slowest run fastest, then median, then CPU number",
            "rounds": rounds, "order_seed": seed, "cpus": cpus}


def place(choice, allowed, workload, rounds=PROBE_ROUNDS, seed=None):
    """(cpu, probe figures) for a parsed --cpu choice: (None, None) for
    none, (cpu, None) for one CPU named, else the probe's pick among the
    candidates."""
    if choice is None:
        return None, None
    candidates = allowed if choice == "auto" else choice
    if len(candidates) == 1:
        return candidates[0], None
    figures = probe(candidates, workload, rounds, seed)
    return figures["chosen"], figures
