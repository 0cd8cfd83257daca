"""The one loop of every sweep, whatever its kind: the plan of interleaved
blocks (every variant, setting and N once per block, in a shuffled
order), a warm-up before the first block, each run recorded and the
results saved after it, a disturbed run rerun at the end of its block,
and blocks run until the stopping rule it is given says enough."""

import os
import random
import sys

from . import running
from .progress import Progress
from .results import save
from .stopping import signals_held
from .variants import label


def points(variants, settings, counts):
    """(variant, setting, N) of every run of one block, in plan order: by
    variant, then the kind's setting, then N."""
    return [(v, s, n) for v in variants for s in settings for n in counts]


def blocks(points, seed):
    """The plan, one block at a time and without end: each block holds
    every point once, in its own shuffled order drawn from `seed`."""
    rng = random.Random(seed)
    while True:
        one = list(points)
        rng.shuffle(one)
        yield one


def plan(points, repeat, seed):
    """[(repetition, point)]: the first `repeat` blocks, repetition r of
    every point before repetition r+1 of any."""
    return [(r, p) for r, block in zip(range(repeat), blocks(points, seed)) for p in block]


def disturbed(run):
    return bool(run.disturbance and run.disturbance.get("disturbed"))


class Sweep:
    """The runs of one sweep into doc.runs (doc: Results), saved into the
    OutDir `out` by `writers` after every run; every run pinned to `cpu`
    when one is given; blocks run while `rule` (precision.Repeat or
    precision.UntilPrecise) says so."""

    def __init__(self, config, doc, out, writers, cpu, rule, stream=None):
        self.config, self.kind, self.doc, self.out = config, config.kind, doc, out
        self.writers, self.cpu, self.rule = writers, cpu, rule
        self.points = points(config.variants(), self.kind.settings(), config.counts)
        self.progress = None
        self.stream = stream or sys.stderr
        self.k = 0  # block runs so far, which number the kept samples files

    def run(self):
        """First `warmup` unrecorded runs of every variant and setting at the
        smallest N, then the blocks. Stops at the first failed run
        (recorded) and returns it, or None when all ran.
        KeyboardInterrupt (and Stopped) propagate after the finished runs
        are saved."""
        config, doc, rule = self.config, self.doc, self.rule
        rule.begin(doc)
        first = min(config.counts)
        warm = [(v, s, first) for _ in range(config.warmup)
                for v in config.variants() for s in self.kind.settings()]
        self.progress = Progress([(v[1], n) for v, _, n in warm] + [
            (v[1], n) for _ in range(rule.planned) for v, _, n in self.points], self.stream)
        self.rule_progress()
        try:
            for point in warm:
                self.progress.begin(self.name(point, "warm-up"))
                run = running.run_once(config, point, self.cpu)
                if run.failed:
                    run.warmup = True
                    run.engine = self.engine(point)
                    self.record(run)
                    return run
                self.step(point, run, "warm-up")
            self.kind.refresh(doc)
            order = blocks(self.points, doc.context["seed"])
            done = 0
            while rule.go_on(doc, done):
                if done >= rule.planned:
                    self.progress.extend([(v[1], n) for v, _, n in self.points])
                failed = self.block(next(order), done)
                if failed:
                    return failed
                done += 1
            rule.finish(doc, done)
            return None
        finally:
            self.progress.close()

    def block(self, block, r):
        """Block r, its points in the order given, then a rerun of each run
        the disturbance rule flagged: the first failed run, or None."""
        self.rule.begin_block()
        self.rule_progress()
        flagged = []
        for point in block:
            self.progress.begin(self.name(point, "#%d" % (r + 1)))
            run = self.block_run(point, r)
            self.record(run)
            if run.failed:
                return run
            self.step(point, run, "#%d" % (r + 1))
            if self.config.rerun_disturbed and disturbed(run):
                flagged.append((run, point))
        for old, point in flagged:
            self.progress.extend([(old.flavour, old.n)])
            self.progress.begin(self.name(point, "#%d rerun" % (r + 1)))
            run = self.block_run(point, r)
            with signals_held():
                if not run.failed:
                    old.replaced = True
                self.record(run)
            if run.failed:
                return run
            self.step(point, run, "#%d rerun" % (r + 1))
        self.rule.end_block(self.doc, r + 1)
        return None

    def block_run(self, point, r):
        """A run of block r: its Run, its samples (when kept) placed in
        OUTDIR and recorded."""
        variant, _, n = point
        flavour = variant[1]
        samples = name = None
        if self.config.samples:
            name = os.path.join("samples", "%04d-%s-%d-r%d.csv.gz" % (self.k, flavour, n, r))
            samples = os.path.join(self.out.work, "samples-%04d.csv.gz" % self.k)
        run = running.run_once(self.config, point, self.cpu, samples)
        self.k += 1
        run.repetition = r
        run.engine = self.engine(point)
        with signals_held():
            if samples and not run.failed:
                run.samples = name
                self.doc.record_file(name)
                self.out.place(samples, name)
        return run

    def engine(self, point):
        return self.doc.context["engines"][point[0][0]]["engine"]

    def record(self, run):
        """The run in doc.runs and the results saved, signals held meanwhile."""
        with signals_held():
            self.doc.runs.append(run)
            self.kind.refresh(self.doc)
            save(self.doc, self.out, self.writers)

    def name(self, point, which):
        """A run in progress lines: "VARIANT [SETTING] N=n which"."""
        variant, setting, n = point
        return " ".join(x for x in (label(variant, self.doc), self.kind.describe(setting),
                                    "N=%d" % n, which) if x)

    def step(self, point, run, which):
        """The progress line of a finished run, and what the stopping rule
        has reached."""
        variant, _, n = point
        self.rule_progress()  # the run's own result counted in what the line says
        self.progress.step(variant[1], n, self.name(point, which), run.seconds)

    def rule_progress(self):
        """What the stopping rule has reached, for the progress line."""
        status = self.rule.progress(self.doc)
        if status:
            self.progress.precision(*status)
