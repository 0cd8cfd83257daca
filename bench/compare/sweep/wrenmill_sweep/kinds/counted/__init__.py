"""Counted runs: the workloads under valgrind's callgrind, each workload's
timed loop counted in instructions per operation, exact; the ratios
between variants and between two sweeps by those counts. A counted run
is read as a timed one is (the timed kind's reading, composed) and its
counts added."""

from ... import scratch
from ..base import Comparison, Kind, Own
from ..timed import SCRIPT_OPTIONS, Timed
from . import callgrind, figures, report


class Counted(Kind):
    name = "counted"
    measure = "instructions"
    writes_bmf = True   # the workloads' counts, per variant and N
    default_repeat = 1  # counts repeat from run to run
    OWN = (Own("measure", "--measure", lambda v: v != "time"),
           Own("cache_sim", "--cache-sim",
               why="simulates the caches of counted runs; give --measure instructions"),
           Own("rerun_disturbed", "--rerun-disturbed")) + SCRIPT_OPTIONS
    refusals = {
        "samples": "latency samples under callgrind time the simulator, not the engine; give "
                   "--samples or --measure instructions, not both",
        "precision": "instruction counts are exact; give --precision or --measure "
                     "instructions, not both"}

    def __init__(self, cache_sim=False, scripted=False):
        self.cache_sim = cache_sim   # callgrind also simulates the caches
        self.timed = Timed(scripted=scripted)  # how a run of the workloads is read
        self.comparison = CountedComparison()

    @classmethod
    def add_options(cls, p, offered=True):
        p.add_argument("--measure", default="time", choices=("time", "instructions"),
                       help="time: wall clock, throughput and latency; instructions: each run "
                       "under callgrind, instructions per operation of each workload's timed "
                       "loop, exact (default: time)")
        p.add_argument("--cache-sim", action="store_true",
                       help="with --measure instructions, also simulate the caches and report "
                       "simulated cache misses per operation (default: off)")

    @classmethod
    def given(cls, args):
        return args.measure == "instructions"

    @classmethod
    def from_args(cls, p, args, noise=False):
        """Counted runs are exact and run under callgrind: no warm-up or
        pinning, which counts do not depend on."""
        args.warmup = 0
        args.cpu, args.cpu_choice = "none", None
        return cls(args.cache_sim, scripted=bool(getattr(args, "script", None)))

    @classmethod
    def wrote(cls, context):
        return context.get("measure") == "instructions"

    def start(self, config):
        callgrind.check_valgrind()
        return ["note: " + callgrind.DURABLE_NOTE] if "durable" in config.flavours else []

    def context(self):
        return {"measure": "instructions", "cache_sim": self.cache_sim}

    def wrap(self, command):
        work = scratch.make("wrenmill-callgrind-")
        return callgrind.counted_command(command, work, self.cache_sim), work

    def cpu_bound(self, flavour):
        return self.timed.cpu_bound(flavour)

    def read(self, run, text, setting, work, expected):
        self.timed.read(run, text, setting, work, expected)
        if self.timed.scripted:
            callgrind.add_script_counts(run, work)
        else:
            callgrind.add_counts(run, work)

    def failure(self, work):
        return callgrind.log_error(work)

    def good_record(self, r):
        return self.timed.good_record(r)

    def record_problem(self, r):
        return None if "instructions" in r else "of a counted sweep has no instructions"

    def refresh(self, doc):
        doc.ratios = figures.count_records(doc)

    def summary(self, doc):
        return report.summary_markdown(doc)

    def noise(self, doc):
        return self.timed.noise(doc)

    def noise_lines(self, doc):
        return self.timed.noise_lines(doc)


class CountedComparison(Comparison):
    """Two counted sweeps compared by their counts, in tables."""

    def rows(self, a, b):
        return figures.count_compare(a, b)

    def markdown(self, a, b, rows, differences, unpaired):
        return report.compare_markdown(a, b, rows, differences, unpaired)
