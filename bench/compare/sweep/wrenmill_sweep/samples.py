"""A run's latency samples file: read strictly, checked against the
percentiles the run printed, and read back from OUTDIR for the charts."""

import gzip
import os
import re

from .errors import SweepError, shown
from .stats import percentiles_ns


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
    for phase in phases:
        got = samples.get(phase, [])
        printed = phases[phase]
        if len(got) != printed["n"]:
            raise SweepError("%s: %d samples in the file, %d operations printed" % (
                phase, len(got), printed["n"]))
        if not got:  # a phase of no operations has no percentiles
            result[phase] = None
            continue
        pct = percentiles_ns(got)
        for name in ("50", "99"):
            if pct[name] // 1000 != printed["p" + name]:
                raise SweepError("%s: p%s from the samples is %d us, the run printed %d us" % (
                    phase, name, pct[name] // 1000, printed["p" + name]))
        result[phase] = pct
    return result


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
