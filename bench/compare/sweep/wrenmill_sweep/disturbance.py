"""What a benchmark child went through while it ran: its resource usage
(of the reaped children), the machine's steal time and load (from /proc),
and the rule that flags a run as disturbed.

Recorded per run, under these names:
- `involuntary_switches`: times the kernel took the CPU from the child
  (ru_nivcsw): another task wanted its CPU.
- `cpu_seconds`: the child's user plus system time.
- `steal_seconds`: time the hypervisor ran something else on the run's CPU
  (when pinned) or, unpinned, on the average CPU of the machine, from the
  steal column of /proc/stat, in USER_HZ ticks.
- `load`: the one-minute load average when the run ended. It is kept as
  context only: averaged over a minute, it cannot say what happened in a
  run of a second, and a busy machine is not yet a disturbed run.
- `disturbed`: whether the rule below flags the run.

The rule: a run is disturbed when any of
- steal exceeds STEAL_SHARE of its wall time;
- involuntary switches exceed SWITCHES_FLOOR plus SWITCHES_PER_CPU_SECOND
  per CPU second (quiet ram runs of N = 100,000, 0.5 CPU seconds, measured
  1 to 10; the floor keeps a short run's few switches from counting as a
  high rate);
- for a CPU-bound run (the ram flavour), CPU time is below CPU_SHARE of its
  wall time: the run was ready but not running (durable runs wait on the
  disk and are not judged on this).
The two share rules (steal, CPU time) judge only runs of at least
MIN_JUDGED_SECONDS of wall time: a shorter run is mostly process start and
exit, and one steal tick (1/USER_HZ s) is more than 2% of it.
"""

from dataclasses import dataclass
import os
import resource
import types

STEAL_SHARE = 0.02              # steal above 2% of the run's wall time
SWITCHES_PER_CPU_SECOND = 50.0  # involuntary switches per CPU second
SWITCHES_FLOOR = 10             # involuntary switches any run may have
CPU_SHARE = 0.90                # CPU-bound run below 90% of wall on the CPU
MIN_JUDGED_SECONDS = 0.05       # shorter runs are not judged by the share rules


@dataclass(frozen=True)
class Disturbance:
    involuntary_switches: int  # ru_nivcsw of the child
    cpu_seconds: float         # ru_utime + ru_stime of the child
    steal_seconds: float       # steal over the run (see the module's note)
    load: float                # one-minute load average at the end
    disturbed: bool            # the rule's verdict
    reasons: tuple = ()        # why, in words, when disturbed

    def as_dict(self):
        return {"involuntary_switches": self.involuntary_switches,
                "cpu_seconds": round(self.cpu_seconds, 6),
                "steal_seconds": round(self.steal_seconds, 6), "load": self.load,
                "disturbed": self.disturbed, "reasons": list(self.reasons)}


# ---- /proc

def parse_stat(text):
    """{"cpu": steal ticks, "cpu0": ..., ...} from /proc/stat: the eighth
    number of each cpu line (0 where a kernel has no steal column)."""
    out = {}
    for line in text.splitlines():
        fields = line.split()
        if fields and fields[0].startswith("cpu"):
            numbers = fields[1:]
            out[fields[0]] = int(numbers[7]) if len(numbers) > 7 else 0
    return out


def parse_loadavg(text):
    """The one-minute load average from /proc/loadavg."""
    return float(text.split()[0])


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def read_steal():
    return parse_stat(_read("/proc/stat"))


def read_load():
    text = _read("/proc/loadavg")
    return parse_loadavg(text) if text else 0.0


def steal_seconds(before, after, cpu, hz):
    """Steal between two readings of parse_stat: on `cpu`, or the whole
    machine's divided by its CPU count when cpu is None."""
    if cpu is not None:
        key = "cpu%d" % cpu
        return (after.get(key, 0) - before.get(key, 0)) / hz
    cpus = sum(1 for k in after if k != "cpu") or 1
    return (after.get("cpu", 0) - before.get("cpu", 0)) / hz / cpus


# ---- the rule

def judge(involuntary_switches, cpu_seconds, steal, wall_seconds, cpu_bound):
    """The reasons a run is disturbed, [] when it is not."""
    reasons = []
    judged = wall_seconds >= MIN_JUDGED_SECONDS
    if judged and steal > STEAL_SHARE * wall_seconds:
        reasons.append("steal %.1f%% of the run" % (100 * steal / wall_seconds))
    if involuntary_switches > SWITCHES_FLOOR + SWITCHES_PER_CPU_SECOND * cpu_seconds:
        reasons.append("%.0f involuntary switches per CPU second" % (
            involuntary_switches / cpu_seconds))
    if cpu_bound and judged and cpu_seconds < CPU_SHARE * wall_seconds:
        reasons.append("on the CPU %.0f%% of the run" % (100 * cpu_seconds / wall_seconds))
    return reasons


def assess(rusage, wall_seconds, steal, load, cpu_bound):
    """A Disturbance from a child's rusage and the readings around it."""
    cpu = rusage.ru_utime + rusage.ru_stime
    reasons = judge(rusage.ru_nivcsw, cpu, steal, wall_seconds, cpu_bound)
    return Disturbance(rusage.ru_nivcsw, cpu, steal, load, bool(reasons), tuple(reasons))


# ---- watching a child that another function runs

class Watch:
    """The readings before a child starts, for `finish` once it is reaped:
    the steal counters and the resource usage of this process's reaped
    children. The sweep runs one child at a time, so the difference in
    children's usage is that child's (and whatever it started)."""

    def __init__(self, cpu=None):
        self.cpu = cpu                                       # the CPU it is pinned to, or None
        self.steal = read_steal()                            # steal counters at the start
        self.usage = resource.getrusage(resource.RUSAGE_CHILDREN)  # children's usage so far

    def finish(self, wall_seconds, cpu_bound):
        """The Disturbance of the child reaped since the Watch began."""
        now = resource.getrusage(resource.RUSAGE_CHILDREN)
        usage = types.SimpleNamespace(
            ru_utime=now.ru_utime - self.usage.ru_utime,
            ru_stime=now.ru_stime - self.usage.ru_stime,
            ru_nivcsw=now.ru_nivcsw - self.usage.ru_nivcsw)
        steal = steal_seconds(self.steal, read_steal(), self.cpu, os.sysconf("SC_CLK_TCK"))
        return assess(usage, wall_seconds, steal, read_load(), cpu_bound)
