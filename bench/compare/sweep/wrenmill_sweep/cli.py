"""The command line: reads the arguments of a sweep, of `noise` or of
`compare` into their configuration, the kind of run chosen once, refusing
bad arguments with one line and status 2, and hands it to the command."""

import argparse
import math
import os
import shutil
import sys
import tempfile

from . import commands, compare, gate, kinds, running, scratch, scripts, shape
from .check import Checks
from .config import CompareConfig, SweepConfig
from .console import PROG, emit, say
from .errors import SweepError
from .kinds.concurrent import Concurrent
from .kinds.counted import Counted
from .outdir import make_dirs, remove_empty
from .placement import allowed_cpus, parse_cpu
from .precision import MIN_BLOCKS
from .results import DEFAULT_SETTINGS
from .settings import settings_text


class Parser(argparse.ArgumentParser):
    """Usage errors as one line and status 2; help that cannot be written
    (a full device) one line and status 1."""

    def error(self, message):
        say(message)
        sys.exit(2)

    def _print_message(self, message, file=None):
        if message:
            e = emit(file or sys.stdout, message)
            if e is not None:
                say("cannot write to %s: %s" % (
                    "standard error" if file is sys.stderr else "standard output",
                    e.strerror or e))
                sys.exit(1)


def _list(text, kind, what):
    items = [t.strip() for t in text.split(",") if t.strip()]
    try:
        return [kind(t) for t in items]
    except ValueError:
        raise argparse.ArgumentTypeError("%s is not a list of %s: %r" % (what, kind.__name__, text))


def _seconds(text, option="--timeout"):
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError("%s %s: must be a number of seconds above 0"
                                         % (option, text))
    return value


def _fraction(text):
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not (math.isfinite(value) and 0 < value < 1):
        raise argparse.ArgumentTypeError("--precision %s: must be a fraction above 0 and below "
                                         "1, such as 0.02 for +-2%%" % text)
    return value


DEFAULT_REPEAT = kinds.Kind.default_repeat  # blocks of a sweep without --precision
DEFAULT_BUDGET = 300   # seconds --precision may spend when --budget is not given


def default_places():
    """Where a wrenmill is looked for when no --binary is given: beside this
    script (installed), then the build of this source tree; then PATH."""
    here = os.path.dirname(os.path.abspath(sys.argv[0] if sys.argv and sys.argv[0] else __file__))
    pkg = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return [os.path.join(here, "wrenmill"),
            os.path.normpath(os.path.join(pkg, "..", "..", "..", "build", "wrenmill"))]


def default_binary():
    """The wrenmill installed beside this script, else the one the README's
    build makes in this source tree, else the first on PATH; None when
    there is none."""
    for path in default_places():
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return shutil.which("wrenmill")


FLAVOURS, COUNTS = "ram,durable", "10000,100000"  # a sweep's default flavours and counts
NOISE_FLAVOURS = "ram"       # the noise command's default flavours
NOISE_N = "100000"           # and counts
NOISE_PRECISION = 0.02       # and precision
NOISE_OUT = "noise-out"      # and OUTDIR
BINARY_DEFAULT = ("the one installed beside this script, else build/wrenmill of this source "
                  "tree, else the first on PATH")


def sweep_options(p, noise=False):
    """The options of a sweep (or, with `noise`, of the noise command: one
    binary, its own defaults, no concurrent runs), each with its default."""
    p.add_argument("--binary", action="append", metavar="PATH",
                   help="the wrenmill to run against a copy of itself (default: %s)"
                   % BINARY_DEFAULT if noise else "a wrenmill to run; give it again for several "
                   "(default: %s)" % BINARY_DEFAULT)
    flavours, counts = (NOISE_FLAVOURS, NOISE_N) if noise else (FLAVOURS, COUNTS)
    p.add_argument("--flavours", default=flavours, metavar="LIST",
                   type=lambda t: _list(t, str, "--flavours"),
                   help="store flavours to run, comma-separated: ram, durable "
                   "(default: %s)" % flavours)
    p.add_argument("--n", default=counts, metavar="LIST",
                   type=lambda t: _list(t, int, "--n"),
                   help="operation counts N, comma-separated (default: %s)" % counts)
    p.add_argument("--repeat", default=None, type=int, metavar="N",
                   help="a fixed count of interleaved blocks, instead of --precision "
                   "(default: none)" if noise else
                   "repetitions of every variant and N, each an interleaved block "
                   "(default: %d, the fewest from which a ratio's paired 95%%%% interval can "
                   "answer; 1 under --measure instructions, whose counts repeat)"
                   % DEFAULT_REPEAT)
    p.add_argument("--settings", default=None, metavar="LIST",
                   type=lambda t: [i.strip() for i in t.split(",") if i.strip()],
                   help="durable settings items, comma-separated, each JOURNAL/SYNC "
                   "(WAL/FULL, WAL/NORMAL, DELETE/FULL, ...) or a whole WRENMILL_SETTINGS "
                   "text such as _journal_mode=WAL&_locking_mode=EXCLUSIVE "
                   "(default: %s, the store's built-in settings)" % DEFAULT_SETTINGS)
    p.add_argument("--samples", action="store_true",
                   help="keep every latency sample (OUTDIR/samples/*.csv.gz), add tail "
                   "percentiles, distribution and timeline charts (default: off)")
    p.add_argument("--seed", type=int, metavar="S", help="seed of the interleaved order (default: random)")
    p.add_argument("--dir", default=tempfile.gettempdir(),
                   help="where durable runs' stores go, a fresh directory each "
                   "(default: %(default)s)")
    p.add_argument("--out", default="sweep-out", metavar="OUTDIR",
                   help="where results and charts go (default: %(default)s)")
    p.add_argument("--force", action="store_true",
                   help="replace an earlier sweep in OUTDIR, first removing the files its "
                   "results.json records as its own, or write beside files no sweep wrote, "
                   "never over them (default: off, such an OUTDIR is refused)")
    p.add_argument("--timeout", type=_seconds, metavar="SECONDS",
                   help="end a run that takes longer, record it as failed and stop the sweep "
                   "(default: none)")
    Counted.add_options(p)
    precision_options(p, NOISE_PRECISION if noise else None)
    Concurrent.add_options(p, offered=not noise)
    shape.add_options(p)
    scripts.add_options(p)


def precision_options(p, precision=None):
    """The options of placement, repetitions until precision, warm-up and
    disturbance; `precision` the default of --precision."""
    p.add_argument("--cpu", default="auto", metavar="auto|none|LIST",
                   help="pin every run to one CPU: auto picks it by a short probe, LIST "
                   "(3, 2,5-7) probes those CPUs or takes the one given, none pins nothing "
                   "(default: %(default)s)")
    p.add_argument("--precision", type=_fraction, default=precision, metavar="P",
                   help="instead of a fixed --repeat, add interleaved blocks (at least %d, the "
                   "fewest a 95%%%% interval needs) until every variant's ratio has its 95%%%% "
                   "interval within +-P, such as 0.02, or " % MIN_BLOCKS +
                   "--budget is spent (default: " + (
                       "none, a fixed --repeat" if precision is None else str(precision)) + ")")
    p.add_argument("--budget", type=lambda t: _seconds(t, "--budget"), metavar="SECONDS",
                   help="seconds --precision may spend on runs (default: %d)" % DEFAULT_BUDGET)
    p.add_argument("--warmup", type=int, default=1, metavar="N",
                   help="unrecorded runs of every variant, at the smallest N, before the first "
                   "block (default: %(default)s)")
    p.add_argument("--rerun-disturbed", action="store_true",
                   help="run a run flagged as disturbed once more in its block, the rerun "
                   "replacing it in the figures (default: off)")


DESCRIPTION = ("Run wrenmill over binaries, flavours, settings, counts and repetitions, "
               "interleaved, and summarise and chart the results.")
USAGE = ("%(prog)s [--binary PATH]... [--flavours LIST] [--n LIST] [--repeat N]\n"
         "       %(ws)s [--settings LIST] [--samples] [--seed S] [--dir DIR]\n"
         "       %(ws)s [--out OUTDIR] [--force] [--timeout SECONDS]\n"
         "       %(ws)s [--measure time|instructions] [--cache-sim]\n"
         "       %(ws)s [--cpu auto|none|LIST] [--precision P [--budget SECONDS]]\n"
         "       %(ws)s [--warmup N] [--rerun-disturbed]\n"
         "       %(ws)s [--readers LIST] [--writers LIST] [--batch LIST] [--processes [off,on]]\n"
         "       %(ws)s [--seconds S] [--run-warmup S]\n"
         "       %(ws)s [--reader-rate LIST] [--writer-rate LIST] [--client-rate LIST]\n"
         "       %(ws)s [--arrivals LIST] [--begin LIST] [--clients LIST [--mix MIX]...]\n"
         "       %(ws)s [--scan-length L] [--long-reader LIST] [--checkpointer LIST]\n"
         "       %(ws)s [--interval S]\n"
         "       %(ws)s [--keys LIST] [--key-seed S] [--value-bytes LIST] [--cold [off,on]]\n"
         "       %(ws)s [--script FILE[@WEIGHT]]... [--init FILE] [--db FILE]\n"
         "       %(prog)s compare A B [--out OUTDIR] [--force]\n"
         "       %(prog)s gate --baseline BIN --candidate BIN [--threshold LIST] [options]\n"
         "       %(prog)s noise [--binary PATH] [--flavours LIST] [--n LIST] [options]") % {
             "prog": PROG, "ws": " " * len(PROG)}

NOISE_DESCRIPTION = ("Run one wrenmill against a copy of itself, two variants interleaved, "
                     "and say how fine a ratio this machine resolves, per flavour, N and phase.")


def parser(commands=True):
    """The command line: a sweep's options and, with commands, the compare
    subcommand."""
    p = Parser(prog=PROG, description=DESCRIPTION, usage=USAGE)
    sweep_options(p)
    if commands:
        sub = p.add_subparsers(dest="command", title="subcommands", metavar="COMMAND")
        c = sub.add_parser("compare", prog=PROG + " compare", help="compare two sweeps' results.json "
                           "(see %s compare --help)" % PROG,
                           description="Compare two sweeps' results.json.")
        c.add_argument("a", metavar="A", help="results.json of sweep A")
        c.add_argument("b", metavar="B", help="results.json of sweep B")
        c.add_argument("--out", default="compare-out", metavar="OUTDIR",
                       help="where compare.md and its chart go (default: %(default)s)")
        c.add_argument("--force", action="store_true",
                       help="replace an earlier comparison in OUTDIR: first remove the files its "
                       "compare.json records as its own (default: off, such an OUTDIR is "
                       "refused)")
        sub.add_parser("gate", help="a regression gate for CI: a candidate build against a "
                       "baseline, exit 1 on a confirmed regression (see %s gate --help)" % PROG,
                       description=GATE_DESCRIPTION)
        sub.add_parser("noise", help="how fine a ratio this machine resolves: a binary "
                       "against a copy of itself (see %s noise --help)" % PROG,
                       description=NOISE_DESCRIPTION)
    return p


def noise_parser():
    """The noise command's options: a sweep's, with one binary and its own
    defaults."""
    p = Parser(prog=PROG + " noise", description=NOISE_DESCRIPTION)
    sweep_options(p, noise=True)
    p.set_defaults(out=NOISE_OUT)
    return p


def validate(p, args):
    """Refuses bad inputs before the first run: usage errors, status 2."""
    bad = [f for f in args.flavours if f not in ("ram", "durable")]
    if bad or not args.flavours:
        p.error("--flavours: %s: the flavours are ram and durable" % ",".join(bad or ["(none)"]))
    if args.repeat < 1:
        p.error("--repeat %d: must be at least 1" % args.repeat)
    if args.warmup < 0:
        p.error("--warmup %d: must be 0 or more" % args.warmup)
    if not args.n or any(n <= 0 for n in args.n):
        p.error("--n %s: every count must be at least 1" % ",".join(map(str, args.n)))
    # A repeated item would run its variant or N twice as often and show it twice.
    for option, items in (("--flavours", args.flavours), ("--n", args.n)):
        for i, item in enumerate(items):
            if item in items[:i]:
                p.error("%s %s: given twice" % (option, item))
    if not os.path.isdir(args.dir):
        p.error("--dir %s: %s" % (args.dir, "not a directory" if os.path.exists(args.dir)
                                  else "no such directory"))
    if "?" in os.path.abspath(args.dir):
        p.error("--dir %s: a store's directory must not contain ?" % args.dir)
    if not args.settings:
        p.error("--settings: no item")
    texts = {}
    for item in args.settings:
        try:
            text = settings_text(item)
        except SweepError as e:
            p.error(str(e))
        if text in texts:
            p.error("--settings %s: the same settings as %s" % (item, texts[text]))
        texts[text] = item
    for i, b in enumerate(args.binary):
        if b in args.binary[:i]:
            p.error("--binary %s: given twice" % b)
        if not (os.path.isfile(b) and os.access(b, os.X_OK)):
            p.error("--binary %s: not an executable file" % b)
    try:
        args.out_created = tuple(make_dirs(args.out))
    except OSError as e:
        p.error("--out %s: cannot write there: %s" % (args.out, e.strerror or e))
    if not os.access(args.out, os.W_OK | os.X_OK):
        remove_empty(args.out_created)
        p.error("--out %s: cannot write there: %s" % (args.out, os.strerror(13)))


def precision_args(p, args, kind, noise=False):
    """Checks and completes --repeat (its default the kind's), --precision,
    --budget and --cpu."""
    if args.precision is not None and args.repeat is not None and not noise:
        p.error("--precision and --repeat %d: give one; --repeat runs a fixed count of blocks, "
                "--precision adds blocks until the intervals are narrow enough" % args.repeat)
    if noise and args.repeat is not None:
        args.precision = None  # a fixed count asked for
    if args.budget is not None and args.precision is None:
        p.error("--budget applies to --precision")
    if args.precision is not None and args.budget is None:
        args.budget = float(DEFAULT_BUDGET)
    if args.repeat is None:
        args.repeat = kind.default_repeat
    try:
        args.cpu_choice = parse_cpu(args.cpu, allowed_cpus())
    except SweepError as e:
        p.error(str(e))


def recorded_path(path):
    """A binary's path as the sweep runs and records it: relative when the
    binary lies inside the current directory ("build/wrenmill"), so that a
    results.json written in a source tree names no directory of one
    machine; absolute otherwise. Each run starts in the sweep's directory,
    so either runs the same file."""
    full = os.path.abspath(path)
    rel = os.path.relpath(full)
    if rel == os.pardir or rel.startswith(os.pardir + os.sep):
        return full
    return rel if os.sep in rel else os.path.join(os.curdir, rel)


def sweep_config(argv, noise=False):
    """The SweepConfig of a sweep's (or the noise command's) arguments, or
    exit 2 with one line."""
    if noise:
        p = noise_parser()
    else:
        p = parser(commands=False)
        p.format_help = parser().format_help  # --help shows the subcommands too
    args = p.parse_args(argv)
    if noise and args.binary and len(args.binary) > 1:
        p.error("--binary given %d times: noise runs one binary against a copy of itself"
                % len(args.binary))
    kind = kinds.asked(args)
    precision_args(p, args, kind, noise)
    settings_given = args.settings is not None
    if not settings_given:
        args.settings = [DEFAULT_SETTINGS]
    if args.binary:
        args.binary = [recorded_path(b) for b in args.binary]
    else:
        found = default_binary()
        if found is None:
            p.error("no wrenmill found: looked for %s and on PATH; build it or give --binary"
                    % " and ".join(default_places()))
        args.binary = [recorded_path(found)]
    validate(p, args)
    try:
        kind.refuse(p, args, [k for k in kinds.KINDS if k is not kind], noise)
        kind = kind.from_args(p, args, noise)
        shapes = shape.axes_from_args(p, args, noise)
        scripted = scripts.from_args(p, args)
    except SystemExit:
        remove_empty(args.out_created)  # refused: no OUTDIR of this sweep's left behind
        raise
    config = SweepConfig(binaries=args.binary, flavours=args.flavours, counts=args.n,
                         repeat=args.repeat, settings=args.settings, settings_given=settings_given,
                         samples=args.samples, seed=args.seed, dir=args.dir, out=args.out,
                         force=args.force, timeout=args.timeout, argv=sys.argv,
                         cpu=args.cpu_choice, cpu_text=args.cpu, warmup=args.warmup,
                         precision=args.precision, budget=args.budget,
                         rerun_disturbed=args.rerun_disturbed, noise=noise,
                         out_created=args.out_created, kind=kind, shapes=shapes,
                         checks=Checks(args.dir), scripts=scripted)
    try:
        judged(config)
        if scripted is not None:
            scripted.hash()  # after the binaries judged the files, in their words
    except SweepError as e:
        remove_empty(args.out_created)
        p.error(str(e))
    return config


def judged(config):
    """Has the binaries judge every run of the plan (check), then refuses,
    as they read them, items that ask for what an earlier one does; a
    SweepError of one line."""
    running.check_runs(config)

    def checked(point):
        return running.checked(config, point, config.samples)
    config.kind.judge(config, checked)
    if config.shapes is not None:
        setting, n = config.kind.settings()[0], config.counts[0]

        def workload_of(option, item):
            name = option[2:].replace("-", "_")
            v = next(v for v in config.variants()
                     if getattr(shape.shape_of(v), name, None) == item)
            return checked((v, setting, n)).get("workload")
        shape.same_items(config.shapes, workload_of)


def compare_config(argv):
    args = parser().parse_args(argv)
    return CompareConfig(a=args.a, b=args.b, out=args.out, force=args.force)


GATE_DESCRIPTION = (
    "Run a baseline and a candidate build interleaved, the plan of a sweep, until every "
    "figure's interval of candidate/baseline is decided against its threshold or half of "
    "--budget is spent; run what regresses again in the rest and fail only if it regresses "
    "again. Exit 0 pass, 1 a "
    "regression confirmed (or a figure undecided under --strict), 2 usage, 3 a run failed.")


def gate_parser():
    """The gate command's options: a sweep's, the two builds in place of
    --binary, its thresholds and budget."""
    p = Parser(prog=PROG + " gate", description=GATE_DESCRIPTION)
    p.add_argument("--baseline", required=True, metavar="BIN", help="the build compared against")
    p.add_argument("--candidate", required=True, metavar="BIN", help="the build judged")
    p.add_argument("--threshold", metavar="LIST",
                   help="a comma list of [NAME:]FIGURE=P%%%%, FIGURE one of throughput, "
                   "instructions, p99, p99.9 and NAME a workload (a script's stem), a "
                   "concurrent run's role or a client operation type (client/read), such as "
                   "p99=10%%%%,seed:throughput=2%%%% (default: %s)" % ", ".join(
                       "%s=%g%%%%" % (k, 100 * v) for k, v in gate.DEFAULTS.items()))
    p.add_argument("--strict", action="store_true",
                   help="fail when a figure stays undecided (default: such a figure passes, "
                   "with a warning)")
    p.add_argument("--allow-same", action="store_true",
                   help="gate two byte-identical builds, an A/A gate (default: refused)")
    sweep_options(p)
    p.set_defaults(out="gate-out", measure=None)
    for a in p._actions:
        if a.dest in ("binary", "precision", "repeat"):
            a.help = argparse.SUPPRESS  # parsed, so that one given is refused in a line
        elif a.dest == "budget":
            a.help = ("seconds the gate's runs may take, both rounds together (default: %g)"
                      % gate.DEFAULT_BUDGET)
        elif a.dest == "measure":
            a.help = ("instructions: each run under callgrind, counts per operation; time: "
                      "throughput, p99 and p99.9 (default: instructions where valgrind is "
                      "installed, else time)")
        elif a.dest == "out":
            a.help = "where the gate's files go (default: gate-out)"
    return p


def same_file(a, b):
    """Whether two files hold the same bytes."""
    import filecmp
    try:
        return filecmp.cmp(a, b, shallow=False)
    except OSError:
        return False


def gate_config(argv):
    """The GateConfig of the gate's arguments, or exit 2 with one line, every
    refusal before any run."""
    p = gate_parser()
    args = p.parse_args(argv)
    for dest, flag in (("binary", "--binary"), ("precision", "--precision"),
                       ("repeat", "--repeat")):
        if getattr(args, dest) is not None:
            p.error("%s: the gate runs --baseline and --candidate, adding blocks until every "
                    "figure is decided or --budget is spent" % flag)
    try:
        thresholds = gate.parse_thresholds(args.threshold) if args.threshold is not None else {}
    except SweepError as e:
        p.error(str(e))
    budget = args.budget if args.budget is not None else gate.DEFAULT_BUDGET
    args.budget = None
    if args.measure is None:
        args.measure = ("time" if Concurrent.given(args) or not shutil.which("valgrind")
                        else "instructions")
    for option, path in (("--baseline", args.baseline), ("--candidate", args.candidate)):
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            p.error("%s %s: not an executable file" % (option, path))
    if same_file(args.baseline, args.candidate) and not args.allow_same:
        p.error("--baseline %s and --candidate %s are the same build, byte for byte: give "
                "--allow-same for an A/A gate" % (args.baseline, args.candidate))
    private = None
    candidate = args.candidate
    if os.path.realpath(args.baseline) == os.path.realpath(args.candidate):
        private = scratch.make("wrenmill-gate-")
        candidate = os.path.join(private, os.path.basename(args.candidate))
        try:
            shutil.copy2(args.candidate, candidate)
        except OSError as e:
            scratch.remove(private)
            p.error("cannot copy %s into %s: %s" % (args.candidate, private, e.strerror or e))
    try:
        kind = kinds.asked(args)
        precision_args(p, args, kind)
        settings_given = args.settings is not None
        if not settings_given:
            args.settings = [DEFAULT_SETTINGS]
        args.binary = [recorded_path(args.baseline), recorded_path(candidate)]
        validate(p, args)
        try:
            kind.refuse(p, args, [k for k in kinds.KINDS if k is not kind])
            kind = kind.from_args(p, args)
            shapes = shape.axes_from_args(p, args)
            scripted = scripts.from_args(p, args)
        except SystemExit:
            remove_empty(args.out_created)
            raise
        config = SweepConfig(binaries=args.binary, flavours=args.flavours, counts=args.n,
                             repeat=args.repeat, settings=args.settings,
                             settings_given=settings_given, samples=args.samples,
                             seed=args.seed, dir=args.dir, out=args.out, force=args.force,
                             timeout=args.timeout, argv=sys.argv, cpu=args.cpu_choice,
                             cpu_text=args.cpu, warmup=args.warmup, precision=None,
                             budget=None, rerun_disturbed=args.rerun_disturbed,
                             out_created=args.out_created, kind=kind, shapes=shapes,
                             checks=Checks(args.dir), scripts=scripted)
        try:
            judged(config)
            if scripted is not None:
                scripted.hash()  # after the binaries judged the files, in their words
            names = gate_workloads(config)
        except SweepError as e:
            remove_empty(args.out_created)
            said = str(e)
            # The build is named by the option that gave it.
            for option, path in (("--baseline", args.baseline), ("--candidate", args.candidate),
                                 ("--candidate", candidate)):
                for binary in (path, recorded_path(path)):
                    if said.startswith("--binary %s " % binary):
                        said = option + said[len("--binary"):]
            p.error(said)
        for name, figure in thresholds:
            if name is not None and not gate_name_known(name, names):
                remove_empty(args.out_created)
                p.error("--threshold %s:%s: no workload %s in the gate's runs: they are %s"
                        % (name, figure, name, ", ".join(names)))
    except SystemExit:
        if private:
            scratch.remove(private)
        raise
    return gate.GateConfig(sweep=config, baseline=args.baseline, candidate=args.candidate,
                           measure=args.measure, thresholds=thresholds, budget=budget,
                           strict=args.strict, private=private)


# The operation types of the clients' preset mixes.
PRESET_TYPES = {"a": ("read", "update"), "b": ("read", "update"), "c": ("read",),
                "d": ("read", "insert"), "e": ("scan", "insert"), "f": ("read", "rmw")}


def gate_workloads(config):
    """The names of the workloads the gate's runs run, as the binaries'
    --check documents name them: a script by its stem, a concurrent run's
    roles, and the client role's operation types as "client/read"."""
    names = []
    for v in config.variants():
        for n in config.counts:
            for setting in config.kind.settings():
                doc = running.checked(config, (v, setting, n), config.samples)
                got = [w["name"] for w in doc.get("workloads") or []]
                if "client" in got:
                    got += ["client/" + t for t in mix_types((doc.get("load") or {}).get("mix"))]
                names += [w for w in got if w not in names]
                if not isinstance(config.kind, Concurrent):
                    break  # a timed or counted run's workloads are the same for every setting
    return names


def mix_types(mix):
    """The operation types a --mix draws: a preset's, or those of a
    "read=90,scan=10" given a share above 0."""
    if not mix:
        return []
    if mix in PRESET_TYPES:
        return list(PRESET_TYPES[mix])
    out = []
    for item in mix.split(","):
        kind, _, share = item.partition("=")
        try:
            if float(share) > 0:
                out.append(kind.strip())
        except ValueError:
            pass
    return out


def gate_name_known(name, names):
    """Whether a --threshold NAME is one of the gate's workloads, roles or
    client operation types (a type by itself, "read", or as "client/read")."""
    return name in names or "client/" + name in names


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "compare":
        return compare.run_compare(compare_config(argv))
    if argv and argv[0] == "gate":
        return gate.run_gate(gate_config(argv[1:]))
    if argv and argv[0] == "noise":
        return commands.run_noise(sweep_config(argv[1:], noise=True))
    return commands.run_sweep(sweep_config(argv))
