"""Running wrenmill: one run, its output and samples, and the interleaved
plan of a sweep, with the results rewritten after every run."""

import gzip
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from .errors import SweepError
from .results import label
from .stats import PHASES, percentiles_ns

NOTE = "wrenmill: note:"  # the start of wrenmill's notes on standard error

DEFAULT_SETTINGS = "WAL/FULL"  # the store's built-in durable settings
JOURNAL_MODES = ("DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF")
SYNC_LEVELS = ("OFF", "NORMAL", "FULL", "EXTRA")


# ---- one run's output

def parse_output(text):
    """The five lines of a run as {"phases": {...}, "query_rows": int}."""
    phases, rows = {}, None
    for line in text.splitlines():
        fields = line.split()
        try:
            if len(fields) == 3 and fields[:2] == ["query", "rows"]:
                rows = int(fields[2])
                continue
            if len(fields) == 5 and fields[0] in PHASES:
                n, tput, p50, p99 = (int(f) for f in fields[1:])
                phases[fields[0]] = {"n": n, "throughput": tput, "p50": p50, "p99": p99}
                continue
        except ValueError:
            pass
        raise SweepError("unexpected output line: %r" % line)
    missing = [p for p in PHASES if p not in phases]
    if missing:
        raise SweepError("output lacks the %s line" % ", ".join(missing))
    if rows is None:
        raise SweepError("output lacks the query rows line")
    return {"phases": phases, "query_rows": rows}


def read_samples(lines):
    """{phase: [ns, ...]} from the lines of a samples file, in file order."""
    out = {}
    header = next(lines, "").strip()
    if header != "phase,op,ns":
        raise SweepError("samples file starts with %r, not phase,op,ns" % header[:40])
    for line in lines:
        phase, op, ns = line.rstrip("\n").split(",")
        samples = out.setdefault(phase, [])
        if int(op) != len(samples):
            raise SweepError("samples of %s out of order at operation %s" % (phase, op))
        samples.append(int(ns))
    return out


def check_samples(record, samples):
    """Percentiles of each phase's samples; the run's printed p50 and p99
    must be the same samples' (whole microseconds, truncated)."""
    result = {}
    for phase in PHASES:
        got = samples.get(phase, [])
        printed = record["phases"][phase]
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


# ---- the binaries and their engines

def probe(binary):
    """{"wrenmill": version, "sqlite": version, "engine": identity line,
    "compile_options": [...]} of a wrenmill binary."""
    def answer(flag):
        try:
            out = subprocess.run([binary, flag], capture_output=True, text=True, timeout=30)
        except OSError as e:
            raise SweepError("cannot run %s: %s" % (binary, e.strerror))
        except subprocess.TimeoutExpired:
            raise SweepError("%s %s did not answer in 30 s" % (binary, flag))
        if out.returncode != 0:
            raise SweepError("%s %s: status %d" % (binary, flag, out.returncode))
        return out.stdout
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
    return [l for l in lines if l.startswith(NOTE)], [l for l in lines if not l.startswith(NOTE)]


def settings_text(item):
    """The WRENMILL_SETTINGS text of a --settings item: JOURNAL/SYNC, or a
    settings text given whole."""
    if "=" in item:
        return item
    parts = item.upper().split("/")
    if len(parts) != 2 or parts[0] not in JOURNAL_MODES or parts[1] not in SYNC_LEVELS:
        raise SweepError("--settings item %r is neither JOURNAL/SYNC (journal %s; sync %s) nor "
                         "a settings text such as _journal_mode=WAL&_synchronous=FULL" % (
                             item, ", ".join(JOURNAL_MODES), ", ".join(SYNC_LEVELS)))
    return "_journal_mode=%s&_synchronous=%s" % tuple(parts)


def check_settings(binary, item, base_dir):
    """Has the binary open a store with the item's settings (a run of N = 0
    in a scratch directory), so that a bad item stops the sweep before its
    first run, in the binary's own words."""
    store = tempfile.mkdtemp(prefix="wrenmill-check-", dir=base_dir)
    try:
        env = dict(os.environ, WRENMILL_SETTINGS=settings_text(item))
        env.pop("WRENMILL_SAMPLES", None)
        out = subprocess.run([binary, "durable", "0", store], capture_output=True, text=True,
                             env=env, timeout=60)
    finally:
        shutil.rmtree(store, ignore_errors=True)
    _, errors = split_stderr(out.stderr)
    if out.returncode != 0:
        raise SweepError("--settings item %r: %s" % (item, errors[0] if errors else
                                                       "status %d" % out.returncode))


# ---- one run

def run_once(variant, n, base_dir, samples_path=None):
    """One run of variant (binary, flavour, settings) at N; returns its
    record. Durable runs get a fresh directory under base_dir, removed
    afterwards. A failed run's record carries its status and error line."""
    binary, flavour, settings = variant
    store = tempfile.mkdtemp(prefix="wrenmill-", dir=base_dir) if flavour == "durable" else None
    command = [binary, flavour, str(n)] + ([store] if store else [])
    env = dict(os.environ)
    env.pop("WRENMILL_SETTINGS", None)
    env.pop("WRENMILL_SAMPLES", None)
    if settings is not None:
        env["WRENMILL_SETTINGS"] = settings_text(settings)
    raw = None
    if samples_path:
        fd, raw = tempfile.mkstemp(prefix="wrenmill-samples-", suffix=".csv")
        os.close(fd)
        env["WRENMILL_SAMPLES"] = raw
    record = {"binary": binary, "flavour": flavour, "settings": settings, "n": n,
              "command": command}
    try:
        start = time.monotonic()
        out = subprocess.run(command, capture_output=True, text=True, env=env)
        record["seconds"] = round(time.monotonic() - start, 3)
        record["status"] = out.returncode
        record["notes"], errors = split_stderr(out.stderr)
        if out.returncode != 0:
            record["error"] = errors[0] if errors else "(no message)"
            return record
        record.update(parse_output(out.stdout))
        if raw:
            with open(raw) as f:
                samples = read_samples(iter(f))
            record["percentiles_ns"] = check_samples(record, samples)
            os.makedirs(os.path.dirname(samples_path), exist_ok=True)
            with open(raw, "rb") as src, gzip.open(samples_path, "wb", compresslevel=6) as dst:
                shutil.copyfileobj(src, dst)
    except SweepError as e:
        record["status"] = record.get("status", 0)
        record["error"] = str(e)
    finally:
        if store:
            shutil.rmtree(store, ignore_errors=True)
        if raw and os.path.exists(raw):
            os.remove(raw)
    return record


def failed(record):
    return "error" in record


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


def save(doc, out_dir, writers):
    """results.json, then each writer(doc, out_dir), each file replaced
    whole so that an interruption never leaves half a file."""
    write_whole(os.path.join(out_dir, "results.json"), json.dumps(doc, indent=1) + "\n")
    for w in writers:
        w(doc, out_dir)


def write_whole(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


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
            self.stream.write("\r[%s%s] %d/%d runs, about %s left  " % (
                "#" * filled, "." * (width - filled), self.done, self.total, _duration(left)))
            if self.done == self.total:
                self.stream.write("\n")
        else:
            self.stream.write("run %d/%d: %s: %.2f s, about %s left\n" % (
                self.done, self.total, label, seconds, _duration(left)))
        self.stream.flush()


def _duration(seconds):
    seconds = int(round(seconds))
    return "%dm%02ds" % divmod(seconds, 60) if seconds >= 60 else "%ds" % seconds


def sweep(doc, variants, counts, repeat, base_dir, out_dir, writers, keep_samples=False,
          stream=None):
    """Runs the plan into doc["runs"], saving after every run. Stops at the
    first failed run (recorded) and returns it, or None when all ran.
    KeyboardInterrupt propagates after the finished runs are saved."""
    stream = stream or sys.stderr
    steps = plan(variants, counts, repeat, doc["context"]["seed"])
    progress = Progress([(v[1], n) for _, v, n in steps], stream)
    engines = doc["context"]["engines"]
    for k, (r, variant, n) in enumerate(steps):
        samples = None
        if keep_samples:
            samples = os.path.join(out_dir, "samples", "%04d-%s-%d-r%d.csv.gz" % (
                k, variant[1], n, r))
        record = run_once(variant, n, base_dir, samples)
        record["repetition"] = r
        record["engine"] = engines[variant[0]]["engine"]
        if samples and not failed(record):
            record["samples"] = os.path.relpath(samples, out_dir)
        doc["runs"].append(record)
        save(doc, out_dir, writers)
        if failed(record):
            return record
        progress.step(variant[1], n, "%s N=%d #%d" % (label(variant, doc), n, r + 1),
                      record["seconds"])
    return None
