"""The binaries and one run: each binary's answers (version, engine), the
settings check, the CPU probe's runs, and one run of a variant at N, its
document read and its samples checked, recorded as a Run."""

import gzip
import os
import shutil
import time

from . import disturbance, document, scratch
from .child import run_child
from .errors import SweepError, quoted, shown
from .kinds.counted.callgrind import add_counts, log_error
from .placement import PROBE_N, work_seconds
from .results import Run, status_text
from .samples import check_samples, read_samples
from .settings import settings_text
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
