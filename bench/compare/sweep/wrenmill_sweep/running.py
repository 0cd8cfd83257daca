"""Running wrenmill: the binaries' answers, the settings check, one run
(its output and samples checked, its Run record), and the interleaved plan
of a sweep, with the results rewritten after every run.

Path of a sweep: arguments (cli) -> configuration (config) -> runs (here)
-> results (results) -> statistics (figures, stats) -> reports (markdown,
charts)."""

import gzip
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

from . import disturbance, document, scratch
from .console import emit
from .errors import SweepError, quoted, shown
from .stopping import die_with_parent, signal_name, signals_held
from .figures import label, ratio_intervals, ratio_records
from .instructions import add_counts, log_error
from .precision import MIN_BLOCKS, Budget, next_step
from .results import Run, save, status_text
from .settings import JOURNAL_MODES, SYNC_LEVELS, settings_text  # noqa: F401 (also running.*)
from .placement import PROBE_N, pinned, work_seconds
from .stats import PHASES, percentiles_ns

NOTE = "wrenmill: note:"  # the start of wrenmill's notes on standard error


# ---- one run's samples

INTEGER = re.compile(r"0|[1-9][0-9]*")  # a strict decimal integer: digits, no sign or "_"


def strict_int(text):
    """The integer of a strict decimal text, else ValueError."""
    if not INTEGER.fullmatch(text):
        raise ValueError(text)
    return int(text)


def _quoted(line):
    return "'%s'" % shown(line[:200])


def read_samples(lines):
    """{phase: [ns, ...]} from the lines of a samples file, in file order."""
    out = {}
    header = next(lines, "").strip()
    if header != "phase,op,ns":
        raise SweepError("samples file starts with %s, not phase,op,ns" % _quoted(header[:40]))
    for i, line in enumerate(lines, 2):
        try:
            phase, op, ns = line.rstrip("\n").split(",")
            op, ns = strict_int(op), strict_int(ns)
        except ValueError:
            raise SweepError("samples file line %d is not phase,op,ns: %s" % (i, _quoted(line)))
        samples = out.setdefault(phase, [])
        if op != len(samples):
            raise SweepError("samples of %s out of order at operation %d" % (shown(phase), op))
        samples.append(ns)
    return out


def check_samples(phases, samples):
    """Percentiles of each phase's samples; the run's printed p50 and p99
    (phases, as document.workloads gives them) must be the same samples'
    (whole microseconds, truncated)."""
    result = {}
    for phase in PHASES:
        got = samples.get(phase, [])
        printed = phases[phase]
        if len(got) != printed["n"]:
            raise SweepError("%s: %d samples in the file, %d operations printed" % (
                phase, len(got), printed["n"]))
        pct = percentiles_ns(got)
        for name in ("50", "99"):
            if pct[name] // 1000 != printed["p" + name]:
                raise SweepError("%s: p%s from the samples is %d us, the run printed %d us" % (
                    phase, name, pct[name] // 1000, printed["p" + name]))
        result[phase] = pct
    return result


# ---- children

class Child:
    """What a finished child left: its status (None when it was ended for
    running past its time), standard output and error as text."""

    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    @property
    def timed_out(self):
        return self.status is None


def child_setup(cpu=None):
    """The preexec_fn of every child: it dies with the sweep
    (stopping.die_with_parent) and runs pinned to `cpu` when one is given."""
    parent, pin = os.getpid(), pinned(cpu)

    def setup():
        die_with_parent(parent)
        if pin:
            pin()
    return setup


def run_child(command, env=None, timeout=None, input=None, cwd=None, cpu=None):
    """Runs command to its end, or ends it after timeout seconds, pinned to
    `cpu` when one is given. Whatever
    stops the sweep meanwhile (Ctrl-C, SIGTERM), the child is ended and
    waited for before it goes on; a sweep killed outright takes the child
    with it (child_setup). The child runs in a process group of its
    own, ended whole (SIGKILL), so that nothing it started stays behind.
    Output not UTF-8 is kept with its bytes escaped. OSError when it cannot
    be started."""
    proc = subprocess.Popen(command, stdin=subprocess.PIPE if input is not None else None,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd,
                            process_group=0, preexec_fn=child_setup(cpu))

    def end():
        with signals_held():
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except OSError:
                proc.kill()
            return proc.communicate()
    try:
        out, err = proc.communicate(input=input, timeout=timeout)
        status = proc.returncode
    except subprocess.TimeoutExpired:
        out, err = end()
        status = None
    except BaseException:
        end()
        raise

    def text(b):
        return b.decode("utf-8", "backslashreplace")
    return Child(status, text(out), text(err))


# ---- the binaries and their engines

def probe(binary):
    """{"wrenmill": version, "sqlite": version, "engine": identity line,
    "compile_options": [...]} of a wrenmill binary."""
    def answer(flag):
        try:
            out = run_child([binary, flag], timeout=30)
        except OSError as e:
            raise SweepError("cannot run %s: %s" % (binary, e.strerror))
        if out.timed_out:
            raise SweepError("%s %s did not answer in 30 s" % (binary, flag))
        if out.status != 0:
            raise SweepError("%s %s: %s" % (binary, flag, status_text(out.status)))
        return out.out
    # "wrenmill 0.1.0 (SQLite 3.51.2)"
    version = answer("--version")
    words = version.replace("(", " ").replace(")", " ").split()
    if len(words) < 4 or words[0] != "wrenmill":
        raise SweepError("%s --version: unexpected answer %r" % (binary, version.strip()[:200]))
    lines = answer("--engine").splitlines()
    if not lines or not lines[0].startswith("SQLite "):
        raise SweepError("%s --engine: unexpected answer %r" % (binary, "\n".join(lines)[:200]))
    return {"wrenmill": words[1], "sqlite": words[3], "engine": lines[0],
            "compile_options": lines[1:]}


def split_stderr(text):
    """(notes, other lines) of a wrenmill run's standard error."""
    lines = text.splitlines()
    return ([line for line in lines if line.startswith(NOTE)],
            [line for line in lines if not line.startswith(NOTE)])


CHECK_SECONDS = 60  # the settings check's wait when --timeout gives none
# The settings check of a concurrent sweep: a short concurrent run, so that
# settings a concurrent run refuses stop the sweep before its first run.
CHECK_CONCURRENT = ("--readers", "1", "--seconds", "0.01", "--warmup", "0")


def seconds_text(seconds):
    return "%g s" % seconds


def check_settings(binary, item, base_dir, timeout=None, concurrent=False):
    """Has the binary open a store with the item's settings (a run of N = 0
    in a scratch directory; with `concurrent`, a short concurrent run), so
    that a bad item stops the sweep before its first run, in the binary's
    own words."""
    wait = timeout or CHECK_SECONDS
    args = list(CHECK_CONCURRENT if concurrent else ()) + ["durable", "0"]
    try:
        store = scratch.make("wrenmill-check-", base_dir)
    except OSError as e:
        raise SweepError("--dir %s: cannot write there: %s" % (base_dir, e.strerror or e))
    try:
        env = dict(os.environ, WRENMILL_SETTINGS=settings_text(item))
        env.pop("WRENMILL_SAMPLES", None)
        try:
            out = run_child([binary] + args + [store], env=env, timeout=wait)
        except OSError as e:
            raise SweepError("cannot run %s: %s" % (binary, e.strerror))
    finally:
        with signals_held():
            scratch.remove(store)
    if out.timed_out:
        raise SweepError("--settings item %s: %s %s did not finish in %s" % (
            quoted(item), binary, " ".join(args), seconds_text(wait)))
    _, errors = split_stderr(out.err)
    if out.status != 0:
        raise SweepError("--settings item %s: %s" % (quoted(item), errors[0] if errors else
                                                     status_text(out.status)))


# ---- the CPU probe's workload

PROBE_WAIT = 60  # seconds a probe run may take when --timeout gives none


def probe_workload(binary, timeout=None, n=None):
    """placement's probe workload: one ram run of `binary` at N pinned to
    the CPU given, its seconds of timed work (placement.work_seconds); a
    SweepError when it cannot run, fails or runs past its time."""
    n = n or PROBE_N
    wait = timeout or PROBE_WAIT

    def run(cpu):
        try:
            out = run_child([binary, "--json", "ram", str(n)], timeout=wait, cpu=cpu)
        except OSError as e:
            raise SweepError("cannot run %s: %s" % (binary, e.strerror or e))
        if out.timed_out:
            raise SweepError("%s ram %d did not finish in %s" % (binary, n, seconds_text(wait)))
        if out.status != 0:
            raise SweepError("%s ram %d: %s" % (binary, n, status_text(out.status)))
        try:
            phases, _ = document.workloads(document.read(out.out), n)
        except SweepError as e:
            raise SweepError("%s ram %d: %s" % (binary, n, e))
        return work_seconds(phases)
    return run


# ---- one run

def run_once(variant, n, base_dir, samples_path=None, timeout=None, cpu=None, counting=None,
             concurrent=None):
    """One run of variant (binary, flavour, settings) at N: its Run. Durable
    runs get a fresh directory under base_dir, removed afterwards. A failed
    run's record carries its status and error line; a run past `timeout`
    seconds is ended and recorded as failed. With samples_path, the run's
    samples are kept there, compressed. With `cpu`, the run is pinned to
    that CPU. Every started run records what disturbed it (disturbance).
    With counting (instructions.Counting) the run goes under callgrind, its
    files in a private directory removed afterwards, and its record gets
    each workload's instructions. With concurrent (concurrency.Child) the
    run is a concurrent one: its options go before the flavour and its JSON
    document, read by the hook, becomes the record's `concurrent`."""
    binary, flavour, settings = variant
    extra = concurrent.options if concurrent else ["--json"]
    run = Run(binary=binary, flavour=flavour, settings=settings, n=n,
              command=[binary] + extra + [flavour, str(n)], cpu=cpu)
    env = dict(os.environ)
    env.pop("WRENMILL_SETTINGS", None)
    env.pop("WRENMILL_SAMPLES", None)
    if settings is not None:
        env["WRENMILL_SETTINGS"] = settings_text(settings)
    store = samples_dir = counted = None
    try:
        if flavour == "durable":
            try:
                store = scratch.make("wrenmill-", base_dir)
            except OSError as e:
                raise SweepError("cannot make a store directory in %s: %s" % (
                    shown(base_dir), e.strerror or e))
            run.command.append(store)
        raw = None
        if samples_path:
            # A path in a private directory that does not exist yet: wrenmill
            # creates it (and anything it writes beside it) there.
            samples_dir = scratch.make("wrenmill-samples-")
            raw = os.path.join(samples_dir, "samples.csv")
            env["WRENMILL_SAMPLES"] = raw
        if counting:
            counted = scratch.make("wrenmill-callgrind-")
            run.command = counting.command(run.command, counted)
        watch = disturbance.Watch(cpu)
        start = time.monotonic()
        try:
            out = run_child(run.command, env=env, timeout=timeout, cpu=cpu)
        except OSError as e:
            raise SweepError("cannot run %s: %s" % (binary, e.strerror or e))
        wall = time.monotonic() - start
        run.seconds = round(wall, 3)
        run.disturbance = watch.finish(wall, cpu_bound=flavour == "ram" and not concurrent).as_dict()
        run.status = out.status
        notes, errors = split_stderr(out.err)
        run.notes, errors = [shown(line) for line in notes], [shown(line) for line in errors]
        if out.timed_out:
            run.error = "timed out after %s" % seconds_text(timeout)
            return run
        if out.status < 0:
            run.signal = signal_name(-out.status)
        if out.status != 0:
            run.error = errors[0] if errors else (counted and log_error(counted)) or (
                "killed by %s" % run.signal if out.status < 0 else "(no message)")
            return run
        if concurrent:
            run.concurrent = concurrent.parse(out.out, n)
            return run
        run.phases, run.query_rows = document.workloads(document.read(out.out), n)
        if counted:
            add_counts(run, counted)
        if raw:
            try:
                with open(raw, encoding="utf-8", errors="backslashreplace") as f:
                    samples = read_samples(iter(f))
            except OSError as e:
                raise SweepError("no samples file from the run: %s" % (e.strerror or e))
            run.percentiles_ns = check_samples(run.phases, samples)
            with open(raw, "rb") as src, gzip.open(samples_path, "wb", compresslevel=6) as dst:
                shutil.copyfileobj(src, dst)
    except SweepError as e:
        if run.status is None:
            run.status = 0
        run.error = str(e)
    finally:
        with signals_held():
            for d in (store, samples_dir, counted):
                if d:
                    scratch.remove(d)
    return run


def samples_loader(out_path):
    """A function giving {phase: [ns]} of a run's kept samples file (under
    out_path), each file read once however many charts draw from it."""
    cache = {}

    def load(run):
        if run.samples not in cache:
            with gzip.open(os.path.join(out_path, run.samples), "rt", encoding="utf-8",
                           errors="backslashreplace") as f:
                cache[run.samples] = read_samples(iter(f))
        return cache[run.samples]
    return load


# ---- the plan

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


class Progress:
    """A bar with an estimate of the time left on a terminal, else a line
    per run. The estimate prices each remaining run at the seconds per
    operation its flavour has cost so far: a durable run of N costs far more
    than a ram run of N, and a run of 10N about ten times a run of N."""

    def __init__(self, plan, stream=None):
        stream = stream or sys.stderr
        self.plan, self.done, self.stream = plan, 0, stream  # plan: [(flavour, n)]
        self.total = len(plan)
        self.tty = stream.isatty()
        self.cost = {}  # flavour -> [seconds, operations] so far

    def extend(self, more):
        """More runs planned: [(flavour, n)]."""
        self.plan = self.plan + list(more)
        self.total = len(self.plan)

    def left(self):
        seconds = sum(c[0] for c in self.cost.values())
        ops = sum(c[1] for c in self.cost.values())
        overall = seconds / ops if ops else 0.0
        total = 0.0
        for flavour, n in self.plan[self.done:]:
            s, o = self.cost.get(flavour, (0.0, 0))
            total += (s / o if o else overall) * max(n, 1)
        return total

    def step(self, flavour, n, label, seconds):
        c = self.cost.setdefault(flavour, [0.0, 0])
        c[0] += seconds
        c[1] += max(n, 1)
        self.done += 1
        left = self.left()
        if self.tty:
            width = 30
            filled = width * self.done // self.total
            emit(self.stream, "\r[%s%s] %d/%d runs, about %s left  " % (
                "#" * filled, "." * (width - filled), self.done, self.total, _duration(left)) +
                ("\n" if self.done == self.total else ""))
        else:
            emit(self.stream, "run %d/%d: %s: %.2f s, about %s left\n" % (
                self.done, self.total, shown(label), seconds, _duration(left)))


def _duration(seconds):
    seconds = int(round(seconds))
    return "%dm%02ds" % divmod(seconds, 60) if seconds >= 60 else "%ds" % seconds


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
            run = run_once(variant, min(counts), base_dir, None, timeout, cpu, counting)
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
    run = run_once(variant, n, base_dir, samples, timeout, cpu, counting)
    run.repetition = r
    run.engine = doc.context["engines"][variant[0]]["engine"]
    with signals_held():
        if samples and not run.failed:
            run.samples = name
            doc.record_file(name)
            out.place(samples, name)
    return run
