"""The plan of a sweep and its runs: interleaved blocks of every variant,
setting and N in a shuffled order, a warm-up before the first, the
results saved after every run."""

import os
import random
import sys

from . import running
from .kinds.concurrent.axes import setting_text
from .kinds.concurrent.record import Child
from .kinds.timed.figures import ratio_intervals, ratio_records
from .precision import MIN_BLOCKS, Budget, next_step
from .progress import Progress
from .results import save
from .stopping import signals_held
from .variants import label


def plan(variants, counts, repeat, seed):
    """[(repetition, variant, n)]: repetition r of every variant and N runs
    before repetition r+1 of any, each repetition in its own shuffled
    order drawn from `seed`."""
    rng = random.Random(seed)
    out = []
    for r in range(repeat):
        one = [(v, n) for v in variants for n in counts]
        rng.shuffle(one)
        out += [(r, v, n) for v, n in one]
    return out


def blocks(variants, counts, seed):
    """The blocks of `plan`, one at a time and without end: block r holds
    every variant and N once, in its own shuffled order; the first k are
    plan(variants, counts, k, seed)."""
    rng = random.Random(seed)
    while True:
        one = [(v, n) for v in variants for n in counts]
        rng.shuffle(one)
        yield one


def disturbed(run):
    return bool(run.disturbance and run.disturbance.get("disturbed"))


def sweep(doc, variants, counts, repeat, base_dir, out, writers, keep_samples=False,
          stream=None, timeout=None, cpu=None, warmup=0, precision=None, budget=None,
          rerun_disturbed=False, counting=None):
    """Runs the plan into doc.runs (doc: Results), saving into the OutDir
    `out` after every run: first `warmup` unrecorded runs of every variant
    at the smallest N, then `repeat` interleaved blocks or, with
    `precision`, blocks until every ratio's interval is within +-precision
    or the `budget` (seconds) is spent (precision.next_step). Every run is
    pinned to `cpu` when one is given. With rerun_disturbed, a run the
    disturbance rule flags is run once more at the end of its block and
    marked replaced. With counting, every run goes under callgrind. Stops
    at the first failed run (recorded) and returns it, or None when all
    ran. KeyboardInterrupt (and Stopped) propagate after the finished runs
    are saved."""
    stream = stream or sys.stderr
    fixed = precision is None
    first = repeat if fixed else MIN_BLOCKS
    progress = Progress([(v[1], n) for _ in range(first) for v in variants for n in counts]
                        + [(v[1], min(counts)) for _ in range(warmup) for v in variants], stream)
    engines = doc.context["engines"]
    spent = Budget(budget)

    def record(run):
        with signals_held():
            doc.runs.append(run)
            doc.ratios = ratio_records(doc, precision)
            save(doc, out, writers)

    for _ in range(warmup):
        for variant in variants:
            run = running.run_once(variant, min(counts), base_dir, None, timeout, cpu, counting)
            if run.failed:
                run.warmup = True
                run.engine = engines[variant[0]]["engine"]
                record(run)
                return run
            progress.step(variant[1], min(counts), "%s N=%d warm-up" % (label(variant, doc),
                                                                        min(counts)), run.seconds)
    doc.ratios = ratio_records(doc, precision)
    order = blocks(variants, counts, doc.context["seed"])
    k = 0
    r = 0
    while True:
        if fixed:
            if r >= repeat:
                break
        else:
            rows = {(x.flavour, x.n, x.variant, x.phase): x.interval
                    for x in ratio_intervals(doc)}
            go, reason = next_step(r, rows, precision, spent)
            doc.context["precision"]["stopped"] = reason
            if not go:
                break
            if r >= first:
                progress.extend([(v[1], n) for v in variants for n in counts])
        block = next(order)
        spent.begin_block()
        flagged = []
        for variant, n in block:
            run = _block_run(doc, out, variant, n, r, k, base_dir, keep_samples, timeout, cpu,
                             counting)
            k += 1
            record(run)
            if run.failed:
                return run
            progress.step(variant[1], n, "%s N=%d #%d" % (label(variant, doc), n, r + 1),
                          run.seconds)
            if rerun_disturbed and disturbed(run):
                flagged.append(run)
        for old in flagged:
            progress.extend([(old.flavour, old.n)])
            run = _block_run(doc, out, old.variant, old.n, r, k, base_dir, keep_samples,
                             timeout, cpu, counting)
            k += 1
            with signals_held():
                if not run.failed:
                    old.replaced = True
                record(run)
            if run.failed:
                return run
            progress.step(old.flavour, old.n, "%s N=%d #%d rerun" % (
                label(old.variant, doc), old.n, r + 1), run.seconds)
        spent.end_block()
        r += 1
        if not fixed:
            doc.context["repeat"] = max(r, MIN_BLOCKS)
            doc.context["precision"]["blocks"] = r
            doc.context["precision"]["seconds"] = round(spent.spent(), 1)
    if not fixed:
        doc.context["repeat"] = r
    return None


def _block_run(doc, out, variant, n, r, k, base_dir, keep_samples, timeout, cpu, counting=None):
    """Run k of the sweep, in block r: its Run, its samples (when kept)
    placed in OUTDIR and recorded."""
    samples = name = None
    if keep_samples:
        name = os.path.join("samples", "%04d-%s-%d-r%d.csv.gz" % (k, variant[1], n, r))
        samples = os.path.join(out.work, "samples-%04d.csv.gz" % k)
    run = running.run_once(variant, n, base_dir, samples, timeout, cpu, counting)
    run.repetition = r
    run.engine = doc.context["engines"][variant[0]]["engine"]
    with signals_held():
        if samples and not run.failed:
            run.samples = name
            doc.record_file(name)
            out.place(samples, name)
    return run


def plan_concurrent(variants, settings, counts, repeat, seed):
    """[(repetition, variant, setting, n)]: every variant, setting and N
    once per repetition, each repetition in its own shuffled order."""
    rng = random.Random(seed)
    out = []
    for rep in range(repeat):
        one = [(v, s, n) for v in variants for s in settings for n in counts]
        rng.shuffle(one)
        out += [(rep, v, s, n) for v, s, n in one]
    return out


def sweep_concurrent(doc, variants, axes, counts, repeat, base_dir, out, writers, stream=None,
                     timeout=None, warmup=0):
    """Runs a concurrent sweep into doc.runs, saving after every run: first
    `warmup` unrecorded runs of every variant and setting at the smallest
    N, then `repeat` interleaved blocks. Stops at the first failed run
    (recorded) and returns it, or None when all ran."""
    stream = stream or sys.stderr
    settings = axes.settings()
    runs = plan_concurrent(variants, settings, counts, repeat, doc.context["seed"])
    first = min(counts)
    warm = [(None, v, s, first) for _ in range(warmup) for v in variants for s in settings]
    progress = Progress([(v[1], n) for _, v, _, n in warm + runs], stream)
    engines = doc.context["engines"]
    for rep, variant, setting, n in warm + runs:
        run = running.run_once(variant, n, base_dir, timeout=timeout, concurrent=Child(setting, axes))
        run.engine = engines[variant[0]]["engine"]
        if rep is None:
            run.warmup = True
        else:
            run.repetition = rep
        if rep is not None or run.failed:
            with signals_held():
                doc.runs.append(run)
                save(doc, out, writers)
        if run.failed:
            return run
        progress.step(variant[1], n, "%s %s N=%d %s" % (
            label(variant, doc), setting_text(setting), n,
            "warm-up" if rep is None else "#%d" % (rep + 1)), run.seconds)
    return None
