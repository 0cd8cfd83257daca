"""The binaries and one run: each binary's answers (version, engine), the
settings check, the CPU probe's runs, and one run of a variant at N, its
document read and its samples checked, recorded as a Run."""

import gzip
import os
import shutil
import time

from . import disturbance, document, scratch
from .check import own_environment
from .child import run_child
from .errors import SweepError, quoted, shown
from .placement import PROBE_N, work_seconds
from .results import DEFAULT_SETTINGS, Run, in_force_of, status_text
from .samples import check_samples, read_samples
from .settings import settings_key, settings_text
from .shape import shape_of
from .stopping import signal_name, signals_held


NOTE = "wrenmill: note:"  # the start of wrenmill's notes on standard error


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


def seconds_text(seconds):
    return "%g s" % seconds


def check_settings(config, binary, item):
    """Has the binary open a store with the item's settings (a run of N = 0
    in a scratch directory under --dir, with the kind's options), so that a
    bad item stops the sweep before its first run, in the binary's own
    words. Returns the journal mode and synchronous level the store read
    back (in_force), None when its document does not say."""
    wait = config.timeout or CHECK_SECONDS
    args = config.kind.settings_check() + ["--json", "durable", "0"]
    try:
        store = scratch.make("wrenmill-check-", config.dir)
    except OSError as e:
        raise SweepError("--dir %s: cannot write there: %s" % (config.dir, e.strerror or e))
    try:
        env = dict(own_environment(), WRENMILL_SETTINGS=settings_text(item))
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
    try:
        return in_force_of(document.read(out.out).get("settings"))
    except SweepError:
        return None


def in_force_note(item, in_force):
    """The note for a --settings item whose text leaves the journal mode or
    the synchronous level to what the store does without it (the text
    replaces the built-in settings whole): what its runs will use. None for
    an item that names both."""
    named = dict(settings_key(item))
    missing = [k for k in ("_journal_mode", "_synchronous") if k not in named]
    if not missing or not in_force:
        return None
    return ("note: --settings item %s gives no %s: its runs use journal mode %s, synchronous %s "
            "(a settings text replaces the built-in %s whole)" % (
                quoted(item), " or ".join(missing), in_force["journal_mode"],
                in_force["synchronous"], DEFAULT_SETTINGS))


PROBE_WAIT = 60  # seconds a probe run may take when --timeout gives none


def probe_workload(config, n=PROBE_N):
    """placement's probe workload: one ram run of the first binary at N
    pinned to the CPU given, its seconds of timed work
    (placement.work_seconds); a SweepError when it cannot run, fails or
    runs past its time."""
    binary, wait = config.binaries[0], config.timeout or PROBE_WAIT
    expected = None

    def run(cpu):
        nonlocal expected
        if expected is None:
            expected = config.checks.of(binary, ["--json", "ram", str(n)], own_environment())
        try:
            out = run_child([binary, "--json", "ram", str(n)], timeout=wait, cpu=cpu)
        except OSError as e:
            raise SweepError("cannot run %s: %s" % (binary, e.strerror or e))
        if out.timed_out:
            raise SweepError("%s ram %d did not finish in %s" % (binary, n, seconds_text(wait)))
        if out.status != 0:
            raise SweepError("%s ram %d: %s" % (binary, n, status_text(out.status)))
        try:
            phases, _ = document.workloads(document.read(out.out), expected)
        except SweepError as e:
            raise SweepError("%s ram %d: %s" % (binary, n, e))
        return work_seconds(phases)
    return run


def request(config, point, samples=False):
    """(binary, words, env) of a run of the point (variant, setting, N):
    the words after the binary and before a durable run's directory, and
    the environment it gets (its settings item's WRENMILL_SETTINGS;
    WRENMILL_SAMPLES, its path made by the run, when it keeps samples).
    Its run and its --check are asked the same."""
    variant, setting, n = point
    binary, flavour, settings = variant[:3]
    shape = shape_of(variant)
    env = own_environment()
    if settings is not None:
        env["WRENMILL_SETTINGS"] = settings_text(settings)
    if samples:
        env["WRENMILL_SAMPLES"] = ""
    options = (config.scripts.options() if config.scripts else []) + (
        shape.options() if shape else []) + config.kind.options(setting)
    return binary, list(options) + [flavour, str(n)], env


def _check(config, point, samples=False):
    binary, words, env = request(config, point, samples)
    return config.checks.of(binary, words, env, point[0][2])


def check_runs(config):
    """Asks each binary, once for each distinct run of the plan, whether it
    takes it (check.Checks); a SweepError of one line for the first it
    refuses, or for a binary that cannot answer."""
    first = min(config.counts)
    try:
        for variant in config.variants():
            for setting in config.kind.settings():
                for n in config.counts:
                    doc = _check(config, (variant, setting, n), config.samples)
                    if config.samples and config.warmup and n == first:
                        _check(config, (variant, setting, n))  # the warm-up runs keep none
                    if doc.get("n") != n:
                        raise SweepError("--n %d: %s reads it as %s" % (
                            n, shown(variant[0]), document.shown_json(doc.get("n"))))
    finally:
        config.checks.close()


def checked(config, point, samples=False):
    """The --check document of a run of the point."""
    return _check(config, point, samples)


def environment_words(env):
    """The WRENMILL_ variables of a run's environment as the words before
    its command ("WRENMILL_SETTINGS=_journal_mode=WAL&_synchronous=FULL"),
    so that the recorded command reproduces the run."""
    return ["%s=%s" % (k, env[k]) for k in sorted(env) if k.startswith("WRENMILL_")]


def run_once(config, point, cpu=None, samples_path=None):
    """One run of the point (variant, setting, N), as the configuration's
    kind runs it: its Run. A durable run gets a fresh directory under
    --dir, removed afterwards. A failed run's record carries its status and
    error line; a run past --timeout is ended and recorded as failed. With
    samples_path, the run's samples are kept there, compressed. With `cpu`,
    the run is pinned to that CPU. Every started run records what disturbed
    it (disturbance)."""
    kind = config.kind
    variant, setting, n = point
    binary, flavour, settings = variant[:3]
    binary, words, env = request(config, point)
    run = Run(binary=binary, flavour=flavour, settings=settings, n=n, shape=shape_of(variant),
              command=[binary] + words, cpu=cpu)
    store = samples_dir = work = None
    try:
        expected = checked(config, point, bool(samples_path))  # asked before the first run
        if flavour == "durable":
            try:
                store = scratch.make("wrenmill-", config.dir)
            except OSError as e:
                raise SweepError("cannot make a store directory in %s: %s" % (
                    shown(config.dir), e.strerror or e))
            run.command.append(store)
        raw = None
        if samples_path:
            # A path in a private directory that does not exist yet: wrenmill
            # creates it (and anything it writes beside it) there.
            samples_dir = scratch.make("wrenmill-samples-")
            raw = os.path.join(samples_dir, "samples.csv")
            env["WRENMILL_SAMPLES"] = raw
        argv, work = kind.wrap(run.command)
        run.command = environment_words(env) + argv
        watch = disturbance.Watch(cpu)
        start = time.monotonic()
        try:
            out = run_child(argv, env=env, timeout=config.timeout, cpu=cpu)
        except OSError as e:
            raise SweepError("cannot run %s: %s" % (binary, e.strerror or e))
        wall = time.monotonic() - start
        run.seconds = round(wall, 3)
        run.disturbance = watch.finish(wall, cpu_bound=kind.cpu_bound(flavour)).as_dict()
        run.status = out.status
        notes, errors = split_stderr(out.err)
        run.notes, errors = [shown(line) for line in notes], [shown(line) for line in errors]
        if out.timed_out:
            run.error = "timed out after %s" % seconds_text(config.timeout)
            return run
        if out.status < 0:
            run.signal = signal_name(-out.status)
        if out.status != 0:
            run.error = errors[0] if errors else (work and kind.failure(work)) or (
                "killed by %s" % run.signal if out.status < 0 else "(no message)")
            return run
        if config.scripts is not None:
            changed = config.scripts.changed()
            if changed:
                raise SweepError(changed)
        kind.read(run, out.out, setting, work, expected)
        run.in_force = in_force_of(document.read(out.out).get("settings"))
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
            for d in (store, samples_dir, work):
                if d:
                    scratch.remove(d)
    return run
