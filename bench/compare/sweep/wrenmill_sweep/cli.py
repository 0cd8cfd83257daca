"""The command line: reads the arguments of a sweep or of `compare` into
their configuration, refusing bad ones with one line and status 2, and
hands it to the command.

Path of a sweep: arguments (here) -> configuration (config) -> runs
(running) -> results (results) -> statistics (figures, stats) -> reports
(markdown, charts)."""

import argparse
import math
import os
import shutil
import sys
import tempfile

from . import commands
from .config import CompareConfig, SweepConfig
from .console import PROG, say
from .errors import SweepError
from .results import DEFAULT_SETTINGS
from .running import settings_text


class Parser(argparse.ArgumentParser):
    """Usage errors as one line and status 2."""

    def error(self, message):
        say(message)
        sys.exit(2)


def _list(text, kind, what):
    items = [t.strip() for t in text.split(",") if t.strip()]
    try:
        return [kind(t) for t in items]
    except ValueError:
        raise argparse.ArgumentTypeError("%s is not a list of %s: %r" % (what, kind.__name__, text))


def _seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError("--timeout %s: must be a number of seconds above 0"
                                         % text)
    return value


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


def sweep_options(p):
    """The options of a sweep, each with its default."""
    p.add_argument("--binary", action="append", metavar="PATH",
                   help="a wrenmill to run; give it again for several (default: the one "
                   "installed beside this script, else build/wrenmill of this source tree, "
                   "else the first on PATH)")
    p.add_argument("--flavours", default="ram,durable", metavar="LIST",
                   type=lambda t: _list(t, str, "--flavours"),
                   help="store flavours to run, comma-separated: ram, durable "
                   "(default: ram,durable)")
    p.add_argument("--n", default="10000,100000", metavar="LIST",
                   type=lambda t: _list(t, int, "--n"),
                   help="operation counts N, comma-separated (default: 10000,100000)")
    p.add_argument("--repeat", default=None, type=int, metavar="N",
                   help="repetitions of every variant and N (default: 5; 1 under "
                   "--measure instructions, whose counts repeat)")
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
                   help="replace an earlier sweep in OUTDIR: first remove the files its "
                   "results.json records as its own (default: off, such an OUTDIR is refused)")
    p.add_argument("--timeout", type=_seconds, metavar="SECONDS",
                   help="end a run that takes longer, record it as failed and stop the sweep "
                   "(default: none)")
    counting_options(p)


def counting_options(p):
    """What a sweep measures: the clock, or instructions under callgrind."""
    p.add_argument("--measure", default="time", choices=("time", "instructions"),
                   help="time: wall clock, throughput and latency; instructions: each run "
                   "under callgrind, instructions per operation of each workload's timed "
                   "loop, exact (default: time)")
    p.add_argument("--cache-sim", action="store_true",
                   help="with --measure instructions, also simulate the caches and report "
                   "simulated cache misses per operation (default: off)")


def repeat_default(args):
    """--repeat when not given: 5, or 1 for counts, which repeat exactly."""
    if args.repeat is None:
        args.repeat = 1 if args.measure == "instructions" else 5


def validate_counting(p, args):
    if args.cache_sim and args.measure != "instructions":
        p.error("--cache-sim: simulates the caches of counted runs; give --measure instructions")
    if args.samples and args.measure == "instructions":
        p.error("--samples: latency samples under callgrind time the simulator, not the engine; "
                "give --samples or --measure instructions, not both")


DESCRIPTION = ("Run wrenmill over binaries, flavours, settings, counts and repetitions, "
               "interleaved, and summarise and chart the results.")
USAGE = ("%(prog)s [--binary PATH]... [--flavours LIST] [--n LIST] [--repeat N]\n"
         "       %(ws)s [--settings LIST] [--samples] [--seed S] [--dir DIR]\n"
         "       %(ws)s [--out OUTDIR] [--force] [--timeout SECONDS]\n"
         "       %(ws)s [--measure time|instructions] [--cache-sim]\n"
         "       %(prog)s compare A B [--out OUTDIR]") % {"prog": PROG, "ws": " " * len(PROG)}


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
    return p


def validate(p, args):
    """Refuses bad inputs before the first run: usage errors, status 2."""
    bad = [f for f in args.flavours if f not in ("ram", "durable")]
    if bad or not args.flavours:
        p.error("--flavours: %s: the flavours are ram and durable" % ",".join(bad or ["(none)"]))
    if args.repeat < 1:
        p.error("--repeat %d: must be at least 1" % args.repeat)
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
        os.makedirs(args.out, exist_ok=True)
    except OSError as e:
        p.error("--out %s: cannot write there: %s" % (args.out, e.strerror or e))
    if not os.access(args.out, os.W_OK | os.X_OK):
        p.error("--out %s: cannot write there: %s" % (args.out, os.strerror(13)))


def sweep_config(argv):
    """The SweepConfig of a sweep's arguments, or exit 2 with one line."""
    p = parser(commands=False)
    p.format_help = parser().format_help  # --help shows the subcommands too
    args = p.parse_args(argv)
    repeat_default(args)
    settings_given = args.settings is not None
    if not settings_given:
        args.settings = [DEFAULT_SETTINGS]
    if args.binary:
        args.binary = [os.path.abspath(b) for b in args.binary]
    else:
        found = default_binary()
        if found is None:
            p.error("no wrenmill found: looked for %s and on PATH; build it or give --binary"
                    % " and ".join(default_places()))
        args.binary = [os.path.abspath(found)]
    validate(p, args)
    validate_counting(p, args)
    return SweepConfig(binaries=args.binary, flavours=args.flavours, counts=args.n,
                       repeat=args.repeat, settings=args.settings, settings_given=settings_given,
                       samples=args.samples, seed=args.seed, dir=args.dir, out=args.out,
                       force=args.force, timeout=args.timeout, argv=sys.argv,
                       measure=args.measure, cache_sim=args.cache_sim)


def compare_config(argv):
    args = parser().parse_args(argv)
    return CompareConfig(a=args.a, b=args.b, out=args.out)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "compare":
        return commands.run_compare(compare_config(argv))
    return commands.run_sweep(sweep_config(argv))
