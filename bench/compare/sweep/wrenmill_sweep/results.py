"""results.json, the one record of a sweep: the run record, the context,
what a failed run is, writing the file whole and reading one back."""

import dataclasses
import errno
import json
import math
import os
import re
import shlex
import stat
from typing import Optional

from .errors import SweepError, shown
from .scripts import good_context as good_scripts
from .shape import Shape, good_json as good_shape, variant_json
from .stopping import signal_name, signals_held

RESULTS = "results.json"
DEFAULT_SETTINGS = "WAL/FULL"  # the store's built-in durable settings


@dataclasses.dataclass
class Run:
    """One run as results.json records it, field for field."""
    flavour: str                       # "ram" or "durable"
    n: int                             # the operation count N
    binary: Optional[str] = None       # the wrenmill run (absent before several binaries)
    settings: Optional[str] = None     # a durable run's --settings item; None in memory
    # The exact command line: the WRENMILL_ variables set for it first
    # ("WRENMILL_SETTINGS=..."), as a shell reads them, then the program's words.
    command: list = dataclasses.field(default_factory=list)
    seconds: Optional[float] = None    # wall time; None when the run never started
    status: Optional[int] = None       # exit status; -N: killed by signal N; None: timed out
    notes: list = dataclasses.field(default_factory=list)    # wrenmill's notes on stderr
    signal: Optional[str] = None       # name of the signal that killed it
    error: Optional[str] = None        # what went wrong: set exactly when the run failed
    phases: Optional[dict] = None      # {phase: {"n", "throughput", "p50", "p99"}}
    query_rows: Optional[int] = None   # the "query rows" line
    percentiles_ns: Optional[dict] = None  # {phase: {"50", ..., "max"}} from kept samples
    repetition: Optional[int] = None   # which repetition of its variant and N
    engine: Optional[str] = None       # the binary's engine identity line
    samples: Optional[str] = None      # its kept samples file, relative to OUTDIR
    # A counted run (--measure instructions): the whole process's
    # instructions and the part outside the timed loops, {"total", "outside"};
    # each phase also has "instructions" and "instructions_per_op".
    instructions: Optional[dict] = None
    caches: Optional[dict] = None      # the caches callgrind simulated, {"I1", "D1", "LL"}
    cpu: Optional[int] = None          # the CPU it was pinned to; None: not pinned
    disturbance: Optional[dict] = None  # what disturbed it (disturbance.Disturbance.as_dict)
    replaced: bool = False             # disturbed, and replaced by a rerun in its block
    warmup: bool = False               # a warm-up run (recorded only when it failed)
    # A concurrent run: the binary's "concurrent" object with the setting's
    # readers, writers, batch and processes, its seed_ops_per_s and checkpoints.
    concurrent: Optional[dict] = None
    # With the data's shape axes: the variant's Shape, and the document's
    # "workload" as the binary read it (its keys, theta, key_seed, ...).
    shape: Optional[Shape] = None
    workload: Optional[dict] = None
    # The store's journal mode and synchronous level as the run's document
    # read them back: {"journal_mode": "WAL", "synchronous": "FULL"}.
    in_force: Optional[dict] = None
    # A run of the user's scripts with --init: its statements and seconds.
    init: Optional[dict] = None
    # A run of scripts: each statement's figures as the document gives them
    # ({"script", "file", "line", "sql", "operations", "percentiles_ns", "rows", "busy"}).
    statements: Optional[list] = None

    @property
    def failed(self):
        return self.error is not None

    @property
    def variant(self):
        """(binary, flavour, settings), and its Shape when it has one."""
        v = (self.binary, self.flavour, self.settings)
        return v if self.shape is None else v + (self.shape,)

    def to_json(self):
        """The record's fields in results.json: always the variant, N and
        command; seconds, status (null when timed out) and notes once the
        run was started; the rest when known."""
        out = {"binary": self.binary, "flavour": self.flavour, "settings": self.settings,
               "n": self.n, "command": self.command}
        if self.seconds is not None:
            out.update(seconds=self.seconds, status=self.status, notes=self.notes)
        elif self.status is not None:
            out["status"] = self.status
        if self.seconds is not None or self.cpu is not None:
            out["cpu"] = self.cpu
        for name in ("signal", "error", "phases", "query_rows", "percentiles_ns", "repetition",
                     "engine", "samples", "instructions", "caches", "disturbance", "concurrent",
                     "in_force", "init", "statements"):
            value = getattr(self, name)
            if value is not None:
                out[name] = value
        if self.shape is not None:
            out["shape"] = self.shape.to_json()
        if self.workload is not None:
            out["workload"] = self.workload
        if self.replaced:
            out["replaced"] = True
        if self.warmup:
            out["warmup"] = True
        return out

    @classmethod
    def from_json(cls, d):
        names = {f.name for f in dataclasses.fields(cls)}
        run = cls(**{k: v for k, v in d.items() if k in names})
        if run.shape is not None:
            run.shape = Shape.from_json(run.shape)
        return run


ASSIGNMENT = re.compile(r"WRENMILL_[A-Za-z0-9_]*=")  # a variable's word before the program


def command_text(command):
    """A recorded command as a shell would run it: each leading variable
    word as NAME=value with its value quoted, then each word quoted:
    "WRENMILL_SETTINGS='_journal_mode=WAL&_synchronous=FULL' build/wrenmill ..."."""
    words, i = [], 0
    while i < len(command) and ASSIGNMENT.match(command[i]):
        name, _, value = command[i].partition("=")
        words.append(name + "=" + shlex.quote(value))
        i += 1
    return " ".join(words + [shlex.quote(w) for w in command[i:]])


def status_text(status):
    """ "status 1", or for a death by signal "killed by SIGSEGV"."""
    return "killed by %s" % signal_name(-status) if status < 0 else "status %d" % status


def failure_text(run):
    """What befell a failed run, after "run COMMAND ": "failed with status
    1: wrenmill: ...", "was killed by SIGSEGV", "timed out after 5 s", and
    for a run that ended well but whose output would not do, "finished, but
    its output is wrong: the read line counts ..."."""
    if run.status is None:
        return run.error
    if run.status < 0:
        said = "killed by %s" % signal_name(-run.status)
        return "was " + said + ("" if run.error == said else ": " + run.error)
    if output_wrong(run):
        return "%s: %s" % (OUTPUT_WRONG, run.error)
    return "failed with status %d: %s" % (run.status, run.error)


OUTPUT_WRONG = "finished, but its output is wrong"


def output_wrong(run):
    """Whether a failed run ended well (status 0) but its output would not
    do: what failed it is its output, not its status."""
    return run.failed and run.status == 0 and run.seconds is not None


@dataclasses.dataclass
class Results:
    """A sweep's results.json."""
    context: dict                      # the machine, the engines, the plan (make_context)
    runs: list                         # [Run] in the order they ran
    files: Optional[list] = None       # every file the sweep wrote into OUTDIR (relative)
    interrupted: bool = False          # stopped by Ctrl-C, SIGTERM or SIGHUP
    complete: bool = False             # every planned run finished
    ratios: Optional[list] = None      # every variant's throughput ratio with its interval
    tails: Optional[list] = None       # every variant's p99 (and p99.9) ratio with its interval
    noise: Optional[list] = None       # the noise command's resolution, per flavour, N, phase

    def workloads(self):
        """The names of the workloads its runs ran, in the order they ran
        them: those each binary's --check named, the seed first."""
        out = []
        for r in self.runs:
            out += [name for name in (r.phases or {}) if name not in out]
        return tuple(out)

    def finished(self):
        """The runs the figures count: finished, and not replaced by a rerun."""
        return [r for r in self.runs if not r.failed and r.phases is not None and not r.replaced]

    def to_json(self):
        out = {"context": self.context, "runs": [r.to_json() for r in self.runs]}
        if self.ratios is not None:
            out["ratios"] = self.ratios
        if self.tails is not None:
            out["tails"] = self.tails
        if self.noise is not None:
            out["noise"] = self.noise
        if self.files is not None:
            out["files"] = self.files
        if self.interrupted:
            out["interrupted"] = True
        if self.complete:
            out["complete"] = True
        return out

    @classmethod
    def from_json(cls, d):
        return cls(context=d["context"], runs=[Run.from_json(r) for r in d["runs"]],
                   files=d.get("files"), interrupted=bool(d.get("interrupted")),
                   complete=bool(d.get("complete")), ratios=d.get("ratios"),
                   tails=d.get("tails"), noise=d.get("noise"))

    def record_file(self, name):
        """Notes a file the sweep writes into OUTDIR (relative name), so that
        a later sweep given --force removes it and nothing else."""
        if self.files is None:
            self.files = []
        if name not in self.files:
            self.files.append(name)


def make_context(engines, variants, dir, filesystem, cpu, cores, kernel, date, repeat, seed,
                 samples, timeout, argv):
    """The context of a sweep: the first binary's version and engine (as
    results from single-binary sweeps name them), every engine by binary,
    the variants in plan order, the machine and the plan."""
    first = engines[variants[0][0]]
    return {
        "wrenmill": first["wrenmill"], "sqlite": first["sqlite"], "engine": first["engine"],
        "compile_options": first["compile_options"], "engines": engines,
        "variants": [variant_json(v) for v in variants], "cpu": cpu, "cores": cores, "kernel": kernel,
        "dir": dir, "filesystem": filesystem, "date": date, "repeat": repeat, "seed": seed,
        "samples": samples, "timeout": timeout, "sweep": argv,
    }


def name_engines(engines):
    """Gives each engine a readable name: "SQLite <version>", and where two
    binaries carry the same version, what tells this one apart: the compile
    options only it has ("SQLite 3.51.2 +DEFAULT_MEMSTATUS=0"), else its
    directory's name."""
    for b, e in engines.items():
        e["name"] = "SQLite " + e["sqlite"]
        twins = [o for ob, o in engines.items() if ob != b and o["sqlite"] == e["sqlite"]]
        if not twins:
            continue
        others = set().union(*(set(o["compile_options"]) for o in twins))
        own = [o for o in e["compile_options"] if o not in others and not o.startswith("COMPILER=")]
        mine_first = next(iter(o for o in engines.values() if o["sqlite"] == e["sqlite"])) is e
        if own:
            e["name"] += " +" + " +".join(own)
        elif not mine_first or any(set(o["compile_options"]) == set(e["compile_options"]) for o in twins):
            e["name"] += " (%s)" % os.path.basename(os.path.dirname(os.path.abspath(b)))


def save(doc, out, writers):
    """results.json, then each writer(doc, out), each file replaced whole
    in the OutDir `out`, signals held meanwhile, so that an interruption
    never leaves half a file."""
    with signals_held():
        out.write_whole(RESULTS, json.dumps(doc.to_json(), indent=1) + "\n")
        for w in writers:
            w(doc, out)


# ---- reading a results file

MAX_DEPTH = 64  # deeper JSON than this is no results.json
# The largest file read as a results.json. A run's record takes about 1.5
# KB, so this holds some 40,000 runs; a sweep that large already spends
# seconds after every run rewriting its results, and reading one file this
# size takes some 360 MiB of memory (compare reads two).
MAX_BYTES = 64 * 2 ** 20


def read_capped(path, limit=MAX_BYTES):
    """The bytes of the regular file at path, or a SweepError of one line:
    a FIFO, device or socket is refused without waiting for a writer, a
    file above `limit` bytes without being read whole."""
    name = shown(path)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as e:
        raise SweepError("%s: %s" % (name, e.strerror or e))
    try:
        st = os.fstat(fd)
        if stat.S_ISDIR(st.st_mode):
            raise SweepError("%s: %s" % (name, os.strerror(errno.EISDIR)))
        if not stat.S_ISREG(st.st_mode):
            raise SweepError("%s: not a regular file" % name)
        too_large = SweepError("%s: larger than %d MiB, the most a results file may have"
                               % (name, limit >> 20))
        if st.st_size > limit:
            raise too_large
        chunks, got = [], 0
        while got <= limit:  # a file growing meanwhile is read to limit + 1 bytes at most
            try:
                chunk = os.read(fd, min(1 << 20, limit + 1 - got))
            except OSError as e:
                raise SweepError("%s: %s" % (name, e.strerror or e))
            if not chunk:
                break
            chunks.append(chunk)
            got += len(chunk)
        if got > limit:
            raise too_large
        return b"".join(chunks)
    finally:
        os.close(fd)


class _NotFinite(ValueError):
    pass


def _finite(text):
    value = float(text)
    if not math.isfinite(value):
        raise _NotFinite("%s is not a finite number" % text)
    return value


def _constant(name):
    raise _NotFinite("%s is not a finite number" % name)


def _depth(value):
    """Nesting depth of a JSON value, without recursion."""
    deepest, todo = 0, [(value, 1)]
    while todo:
        v, d = todo.pop()
        deepest = max(deepest, d)
        if isinstance(v, dict):
            todo += [(x, d + 1) for x in v.values()]
        elif isinstance(v, list):
            todo += [(x, d + 1) for x in v]
    return deepest


def number(v):
    """A finite number a report can print: not a bool, no integer beyond
    what a float holds."""
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        return False
    return isinstance(v, float) or abs(v) < 2 ** 63


def _text_or_none(v):
    return v is None or isinstance(v, str)


def _texts(v):
    return isinstance(v, list) and all(isinstance(x, str) for x in v)


def good_common(r):
    """Whether a run record's fields that every kind writes are as a sweep
    writes them."""
    if not isinstance(r, dict) or not isinstance(r.get("flavour"), str) or \
            not isinstance(r.get("n"), int) or isinstance(r.get("n"), bool):
        return False
    if not _text_or_none(r.get("binary")) or not _text_or_none(r.get("settings")):
        return False
    if "command" in r and not _texts(r["command"]):
        return False
    if "repetition" in r and not (r["repetition"] is None or number(r["repetition"])):
        return False
    if "samples" in r and not isinstance(r["samples"], str):
        return False
    if "cpu" in r and not (r["cpu"] is None or (number(r["cpu"]) and isinstance(r["cpu"], int))):
        return False
    if "disturbance" in r and not (r["disturbance"] is None or isinstance(r["disturbance"], dict)):
        return False
    if any(k in r and not isinstance(r[k], bool) for k in ("replaced", "warmup")):
        return False
    if "shape" in r and not good_shape(r["shape"]):
        return False
    if "in_force" in r and not good_in_force(r["in_force"]):
        return False
    if "init" in r and not (isinstance(r["init"], dict) and number(r["init"].get("statements"))
                            and number(r["init"].get("seconds"))):
        return False
    if "statements" in r and not (isinstance(r["statements"], list) and all(
            isinstance(x, dict) and isinstance(x.get("script"), str) and number(x.get("line"))
            and number(x.get("operations")) and (x.get("percentiles_ns") is None or (
                isinstance(x["percentiles_ns"], dict) and
                all(number(v) for v in x["percentiles_ns"].values())))
            for x in r["statements"])):
        return False
    return "workload" not in r or isinstance(r["workload"], dict)


IN_FORCE = ("journal_mode", "synchronous")  # what a run's in_force names


def in_force_of(settings):
    """A run's in_force from its document's "settings" (the store's own
    answers): {"journal_mode", "synchronous"}, or None when it has not both
    as words."""
    if not isinstance(settings, dict):
        return None
    out = {k: settings.get(k) for k in IN_FORCE}
    return out if all(isinstance(v, str) and v for v in out.values()) else None


def good_in_force(v):
    return v is None or (isinstance(v, dict) and in_force_of(v) == v)


def good_failure(r):
    """Whether a failed run's record (it has "error") says what failed it."""
    return isinstance(r["error"], str) and (r.get("status") is None or number(r["status"]))


def _context_problem(c):
    """What in a context is not as a sweep writes it, or None."""
    for field in ("wrenmill", "sqlite", "engine"):
        if field in c and not isinstance(c[field], str):
            return field
    if "compile_options" in c and not _texts(c["compile_options"]):
        return "compile_options"
    if "repeat" in c and not number(c["repeat"]):
        return "repeat"
    if "measure" in c and c["measure"] not in ("time", "instructions"):
        return "measure"
    engines = c.get("engines")
    if engines is not None:
        if not isinstance(engines, dict):
            return "engines"
        for e in engines.values():
            if not (isinstance(e, dict) and isinstance(e.get("sqlite"), str) and
                    isinstance(e.get("engine"), str) and _texts(e.get("compile_options")) and
                    _text_or_none(e.get("name"))):
                return "engines"
    if "scripts" in c and not good_scripts(c["scripts"]):
        return "scripts"
    variants = c.get("variants")
    if variants is not None and not (isinstance(variants, list) and all(
            isinstance(v, list) and len(v) in (3, 4) and _text_or_none(v[0]) and
            isinstance(v[1], str) and _text_or_none(v[2]) and
            (len(v) == 3 or good_shape(v[3])) for v in variants)):
        return "variants"
    return None


def read_results(path):
    """The JSON of a results.json, its context and the list of its runs
    checked (each run's record is its kind's to check: kinds.load_results),
    or a SweepError of one line saying what is wrong with the file."""
    name = shown(path)
    data = read_capped(path)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise SweepError("%s: not UTF-8 text (byte 0x%02x at offset %d)" % (
            name, data[e.start], e.start))
    if not text.strip():
        raise SweepError("%s: empty file, not a results.json" % name)
    try:
        doc = json.loads(text, parse_float=_finite, parse_constant=_constant)
    except RecursionError:
        raise SweepError("%s: nested too deeply to be a results.json" % name)
    except ValueError as e:
        raise SweepError("%s: not JSON (%s)" % (name, shown(e)))
    if _depth(doc) > MAX_DEPTH:
        raise SweepError("%s: nested too deeply to be a results.json" % name)
    if not isinstance(doc, dict) or not isinstance(doc.get("runs"), list) or \
            not isinstance(doc.get("context"), dict):
        raise SweepError("%s: not a wrenmill-sweep results.json (it needs \"context\" and "
                         "\"runs\")" % name)
    problem = _context_problem(doc["context"])
    if problem:
        raise SweepError("%s: its context's \"%s\" is not as a sweep writes it" % (name, problem))
    return doc
