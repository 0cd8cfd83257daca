"""Counted runs: the four workloads under valgrind's callgrind, each
workload's timed loop counted in instructions per operation, exact; the
ratios between variants and between two sweeps by those counts."""

from ... import scratch
from ..timed import Timed
from . import callgrind, figures, report


class Counted(Timed):
    name = "counted"
    measure = "instructions"
    default_repeat = 1  # counts repeat from run to run

    def __init__(self, cache_sim=False):
        super().__init__()
        self.cache_sim = cache_sim   # callgrind also simulates the caches

    @classmethod
    def add_options(cls, p):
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
        """Counted runs are exact and run under callgrind: no samples, no
        intervals to narrow, and no warm-up or pinning, which counts do not
        depend on."""
        if args.samples:
            p.error("--samples: latency samples under callgrind time the simulator, not the "
                    "engine; give --samples or --measure instructions, not both")
        if args.precision is not None:
            p.error("--precision: instruction counts are exact; give --precision or --measure "
                    "instructions, not both")
        args.warmup = 0
        args.cpu, args.cpu_choice = "none", None
        return cls(args.cache_sim)

    @classmethod
    def wrote(cls, context):
        return context.get("measure") == "instructions"

    def start(self, config):
        callgrind.check_valgrind()
        return ["note: " + callgrind.DURABLE_NOTE] if "durable" in config.flavours else []

    def outputs(self, config):
        return []

    def repeat_warnings(self, config):
        return []

    def store_warnings(self, config, filesystem):
        return []  # callgrind counts the CPU's work, wherever the store is

    def plan_warnings(self, config):
        return []

    def context(self):
        return {"measure": "instructions", "cache_sim": self.cache_sim}

    def wrap(self, command):
        work = scratch.make("wrenmill-callgrind-")
        return callgrind.counted_command(command, work, self.cache_sim), work

    def read(self, run, text, setting, work, expected):
        super().read(run, text, setting, work, expected)
        callgrind.add_counts(run, work)

    def failure(self, work):
        return callgrind.log_error(work)

    def record_problem(self, r):
        return None if "instructions" in r else "of a counted sweep has no instructions"

    def refresh(self, doc):
        doc.ratios = figures.count_records(doc)

    def summary(self, doc):
        return report.summary_markdown(doc)

    def charts(self, doc, out):
        pass  # counts are tables, drawn nowhere

    draws_compare = False

    def check_figures(self, doc, path):
        pass

    def compare(self, a, b):
        return figures.count_compare(a, b)

    def compare_notes(self, a, b):
        return []

    def compare_markdown(self, a, b, rows, differences, unpaired):
        return report.compare_markdown(a, b, rows, differences, unpaired)
