"""What a command was asked to do, read from its arguments once (cli) and
handed whole to the command (commands).

Path of a sweep: arguments (cli) -> configuration (here) -> runs (running)
-> results (results) -> statistics (figures, stats) -> reports (markdown,
charts)."""

import dataclasses
from typing import Optional

from .kinds.counted.callgrind import Counting


@dataclasses.dataclass
class SweepConfig:
    binaries: list                 # absolute paths of the wrenmill binaries, in order
    flavours: list                 # "ram" and/or "durable"
    counts: list                   # the Ns, each at least 1
    repeat: int                    # repetitions of every variant and N
    settings: list                 # durable settings items (JOURNAL/SYNC or a settings text)
    settings_given: bool           # --settings was given (else the built-in WAL/FULL)
    samples: bool                  # keep every latency sample under OUTDIR/samples
    seed: Optional[int]            # seed of the interleaved order; None: draw one
    dir: str                       # where durable runs' stores go
    out: str                       # OUTDIR: results, summary, charts
    force: bool                    # replace an earlier sweep in OUTDIR
    timeout: Optional[float]       # seconds a run may take; None: no limit
    argv: list                     # the command line, recorded in the context
    measure: str = "time"          # "time", or "instructions": every run under callgrind
    cache_sim: bool = False        # counting also simulates the caches (misses per operation)
    cpu: object = "auto"           # --cpu parsed: "auto", None (no pinning) or [cpu, ...]
    cpu_text: str = "auto"         # --cpu as given, recorded in the context
    warmup: int = 1                # unrecorded runs of every variant before the first block
    precision: Optional[float] = None  # add blocks until every interval is within +-this
    budget: Optional[float] = None     # seconds the blocks may take with precision
    rerun_disturbed: bool = False  # run a disturbed run once more in its block
    noise: bool = False            # the noise command: the binary against a copy of itself
    out_created: tuple = ()        # the directories made for OUTDIR, deepest first
    axes: Optional[object] = None  # kinds.concurrent.axes.Axes; None: the four workloads

    def counting(self):
        """How runs are counted (instructions.Counting), or None when timed."""
        if self.measure != "instructions":
            return None
        return Counting(cache_sim=self.cache_sim)

    def variants(self):
        """(binary, flavour, settings) of every variant, in plan order: by
        binary, then flavour, then (durable) settings item."""
        return [(b, f, s if f == "durable" else None) for b in self.binaries
                for f in self.flavours for s in (self.settings if f == "durable" else [None])]


@dataclasses.dataclass
class CompareConfig:
    a: str                         # results.json of sweep A
    b: str                         # results.json of sweep B
    out: str                       # where compare.md and the chart go
    force: bool = False            # replace an earlier comparison in OUTDIR
