"""What a command was asked to do, read from its arguments once (cli) and
handed whole to the command (commands): one value that reaches every
place an option is used."""

import dataclasses
from typing import Optional

from .check import Checks
from .kinds import Kind, Timed


@dataclasses.dataclass
class SweepConfig:
    binaries: list                 # absolute paths of the wrenmill binaries, in order
    kind: Kind = dataclasses.field(default_factory=Timed)  # the kind of run, its options in it
    flavours: list = dataclasses.field(default_factory=lambda: ["ram", "durable"])
    counts: list = dataclasses.field(default_factory=lambda: [10000, 100000])  # the Ns
    repeat: int = 5                # repetitions of every variant and N
    settings: list = dataclasses.field(default_factory=lambda: ["WAL/FULL"])  # durable items
    settings_given: bool = False   # --settings was given (else the built-in WAL/FULL)
    samples: bool = False          # keep every latency sample under OUTDIR/samples
    seed: Optional[int] = None     # seed of the interleaved order; None: draw one
    dir: str = "."                 # where durable runs' stores go
    out: str = "sweep-out"         # OUTDIR: results, summary, charts
    force: bool = False            # replace an earlier sweep in OUTDIR
    timeout: Optional[float] = None  # seconds a run may take; None: no limit
    argv: list = dataclasses.field(default_factory=list)  # the command line, for the context
    cpu: object = "auto"           # --cpu parsed: "auto", None (no pinning) or [cpu, ...]
    cpu_text: str = "auto"         # --cpu as given, recorded in the context
    warmup: int = 1                # unrecorded runs of every variant before the first block
    precision: Optional[float] = None  # add blocks until every interval is within +-this
    budget: Optional[float] = None     # seconds the blocks may take with precision
    rerun_disturbed: bool = False  # run a disturbed run once more in its block
    noise: bool = False            # the noise command: the binary against a copy of itself
    out_created: tuple = ()        # the directories made for OUTDIR, deepest first
    shapes: Optional[object] = None  # the data's shape axes (shape.Axes); None: not given
    checks: Optional[Checks] = None  # the binaries' --check answers; None: none asked yet
    scripts: Optional[object] = None  # --script, --init, --db (scripts.Scripts); None: not given

    def __post_init__(self):
        if self.checks is None:
            self.checks = Checks(self.dir)

    def variants(self):
        """(binary, flavour, settings) of every variant, in plan order: by
        binary, then flavour, then (durable) settings item; with the data's
        shape axes, each also by its Shape."""
        out = [(b, f, s if f == "durable" else None) for b in self.binaries
               for f in self.flavours for s in (self.settings if f == "durable" else [None])]
        return out if self.shapes is None else self.shapes.cross(out)


@dataclasses.dataclass
class CompareConfig:
    a: str                         # results.json of sweep A
    b: str                         # results.json of sweep B
    out: str                       # where compare.md and the chart go
    force: bool = False            # replace an earlier comparison in OUTDIR
