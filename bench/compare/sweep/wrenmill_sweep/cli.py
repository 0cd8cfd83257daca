"""The command line: a sweep, or the comparison of two sweeps."""

import argparse
import datetime
import math
import os
import shutil
import sys
import tempfile

from . import charts, markdown
from .console import PROG, say, tell
from .errors import SweepError, plural
from .machine import MEMORY_FILESYSTEMS, cpu_model, filesystem_type, kernel
from .outdir import OutDir, earlier_files
from .results import DEFAULT_SETTINGS, compare, load_results, repetitions
from .running import (check_settings, failed, failure_text, probe,
                      record_file, save, settings_text, sweep)
from .stopping import Stopped, ignore_stops, signal_name, stops_as_interrupts
from .stats import fewest_repetitions


def _list(text, kind, what):
    items = [t.strip() for t in text.split(",") if t.strip()]
    try:
        return [kind(t) for t in items]
    except ValueError:
        raise argparse.ArgumentTypeError("%s is not a list of %s: %r" % (what, kind.__name__, text))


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


class Parser(argparse.ArgumentParser):
    """Usage errors as one line and status 2."""

    def error(self, message):
        say(message)
        sys.exit(2)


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
            e["name"] += " (%s)" % os.path.basename(os.path.dirname(b))


def sweep_parser():
    p = Parser(prog=PROG, description="Run wrenmill over binaries, flavours, settings, counts "
               "and repetitions, interleaved, and summarise and chart the results.")
    p.add_argument("--binary", action="append", help="a wrenmill to run; give it again for "
                   "several (default: the one installed beside this script or built here)")
    p.add_argument("--flavours", default="ram,durable",
                   type=lambda t: _list(t, str, "--flavours"))
    p.add_argument("--n", default="10000,100000", type=lambda t: _list(t, int, "--n"))
    p.add_argument("--repeat", default=5, type=int, help="repetitions of every variant and N")
    p.add_argument("--settings", default=None,
                   type=lambda t: [i.strip() for i in t.split(",") if i.strip()],
                   help="durable settings, comma-separated: JOURNAL/SYNC (WAL/FULL, WAL/NORMAL, "
                   "DELETE/FULL, ...) or a settings text such as "
                   "_journal_mode=WAL&_synchronous=FULL&_locking_mode=EXCLUSIVE")
    p.add_argument("--samples", action="store_true",
                   help="keep every latency sample (OUTDIR/samples/*.csv.gz), add tail "
                   "percentiles, distribution and timeline charts")
    p.add_argument("--seed", type=int, help="seed of the interleaved order (default: random)")
    p.add_argument("--dir", default=tempfile.gettempdir(), help="where durable runs' stores go")
    p.add_argument("--out", default="sweep-out", help="where results and charts go")
    p.add_argument("--force", action="store_true",
                   help="replace an earlier sweep in OUTDIR: first remove the files its "
                   "results.json records as its own")
    p.add_argument("--timeout", type=_seconds, metavar="SECONDS",
                   help="end a run that takes longer, record it as failed and stop the sweep "
                   "(default: none)")
    return p


def _seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError("--timeout %s: must be a number of seconds above 0"
                                         % text)
    return value


def validate(p, args):
    """Refuses bad inputs before the first run: usage errors, status 2."""
    bad = [f for f in args.flavours if f not in ("ram", "durable")]
    if bad or not args.flavours:
        p.error("--flavours: %s: the flavours are ram and durable" % ",".join(bad or ["(none)"]))
    if args.repeat < 1:
        p.error("--repeat %d: must be at least 1" % args.repeat)
    if not args.n or any(n <= 0 for n in args.n):
        p.error("--n %s: every count must be at least 1" % ",".join(map(str, args.n)))
    if not os.path.isdir(args.dir):
        p.error("--dir %s: %s" % (args.dir, "not a directory" if os.path.exists(args.dir)
                                  else "no such directory"))
    if "?" in os.path.abspath(args.dir):
        p.error("--dir %s: a store's directory must not contain ?" % args.dir)
    if not args.settings:
        p.error("--settings: no item")
    for item in args.settings:
        try:
            settings_text(item)
        except SweepError as e:
            p.error(str(e))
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


def write_summary(doc, out):
    out.write_whole("summary.md", markdown.summary_markdown(doc))


def earlier_sweep(out, force):
    """The files an earlier sweep in OUTDIR recorded as its own, to remove
    before this one starts; refused without --force. [] when there is none."""
    path = out.results_path()
    if not os.path.lexists(path):
        return []
    if not force:
        raise SweepError("--out %s: holds an earlier sweep's results.json; give --force to "
                         "replace that sweep, or choose another --out" % out.path)
    try:
        doc = load_results(path)
    except SweepError as e:
        raise SweepError("--force: %s; left as it is" % e)
    return earlier_files(doc, path)


def interrupted_status(e):
    return 128 + e.signum if isinstance(e, Stopped) else 130


def by_signal(e):
    return " by " + signal_name(e.signum) if isinstance(e, Stopped) else ""


def kept(doc, out):
    return "kept the %s in %s" % (
        plural(len([r for r in doc["runs"] if not failed(r)]), "finished run"),
        os.path.join(out.path, "results.json"))


def run_sweep(argv):
    p = sweep_parser()
    args = p.parse_args(argv)
    given_settings = args.settings is not None
    if not given_settings:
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
    with stops_as_interrupts(), OutDir(args.out) as out:
        try:
            return _sweep(args, given_settings, out)
        except KeyboardInterrupt as e:
            ignore_stops()
            say("interrupted%s before the first run: nothing written" % by_signal(e))
            return interrupted_status(e)


def _sweep(args, given_settings, out):
    try:
        out.claim()
        removing = earlier_sweep(out, args.force)
    except SweepError as e:
        say(str(e))
        return 2
    use_charts = charts.have_gnuplot()
    if not use_charts:
        say("note: gnuplot not found (Debian: gnuplot-nox): writing results and summary, no charts")
    if args.repeat < fewest_repetitions():
        say("warning: --repeat %d: with fewer than %d repetitions a side the rank test can never "
            "say a change stands out" % (args.repeat, fewest_repetitions()))
    if given_settings and "durable" not in args.flavours:
        say("warning: --settings applies to durable runs, and --flavours %s has none: ignored"
            % ",".join(args.flavours))
    fs = filesystem_type(args.dir)
    if "durable" in args.flavours and fs in MEMORY_FILESYSTEMS:
        say("warning: %s is on %s, a memory filesystem: durable runs there measure no disk"
            % (args.dir, fs))
    try:
        engines = {}
        for b in args.binary:
            engines[b] = probe(b)
        name_engines(engines)
        if "durable" in args.flavours:
            for b in args.binary:
                for item in args.settings:
                    check_settings(b, item, args.dir, args.timeout)
    except SweepError as e:
        say(str(e))
        return 2
    variants = [(b, f, s if f == "durable" else None) for b in args.binary for f in args.flavours
                for s in (args.settings if f == "durable" else [None])]
    seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "big")
    first = engines[args.binary[0]]
    context = {
        "wrenmill": first["wrenmill"], "sqlite": first["sqlite"], "engine": first["engine"],
        "compile_options": first["compile_options"], "engines": engines,
        "variants": [list(v) for v in variants], "cpu": cpu_model(), "cores": os.cpu_count(),
        "kernel": kernel(), "dir": os.path.abspath(args.dir), "filesystem": fs,
        "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "repeat": args.repeat, "seed": seed, "samples": args.samples, "timeout": args.timeout,
        "sweep": sys.argv,
    }
    doc = {"context": context, "runs": [], "files": ["results.json", "summary.md"]}
    write = [write_summary]
    try:
        try:
            if removing:
                out.remove_recorded(removing)
            bad = sweep(doc, variants, args.n, args.repeat, args.dir, out, write, args.samples,
                        timeout=args.timeout)
        except KeyboardInterrupt as e:
            ignore_stops()
            doc["interrupted"] = True
            save(doc, out, write)
            say("interrupted%s: %s" % (by_signal(e), kept(doc, out)))
            return interrupted_status(e)
        if bad is not None:
            say("run %s %s" % (" ".join(bad["command"]), failure_text(bad)))
            say(kept(doc, out))
            return 1
        doc["complete"] = True
        save(doc, out, write)
        if use_charts:
            try:
                charts.sweep_charts(doc, out)
            except SweepError as e:
                say(str(e))
                return 1
            finally:
                for name in out.placed:
                    record_file(doc, name)
                save(doc, out, write)
    except OSError as e:
        say("cannot write into %s: %s" % (out.path, e.strerror or e))
        return 1
    tell(os.path.join(out.path, "summary.md"))
    return 0


def run_compare(argv):
    p = Parser(prog=PROG + " compare", description="Compare two sweeps' results.json.")
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--out", default="compare-out")
    args = p.parse_args(argv)
    try:
        with stops_as_interrupts():
            return _compare(args)
    except KeyboardInterrupt as e:
        ignore_stops()
        say("interrupted%s" % by_signal(e))
        return interrupted_status(e)


def _compare(args):
    try:
        docs = [load_results(args.a), load_results(args.b)]
        rows, unpaired = compare(*docs)
        if not rows:
            raise SweepError("%s and %s share no flavour and N" % (args.a, args.b))
        try:
            os.makedirs(args.out, exist_ok=True)
        except OSError as e:
            raise SweepError("--out %s: cannot create it: %s" % (args.out, e.strerror or e))
        differences = markdown.engine_differences(docs[0]["context"], docs[1]["context"])
        for line in differences:
            say("note: " + line)
        note = markdown.power_note(repetitions(docs[0]), repetitions(docs[1]))
        if note:
            say("note: " + note)
        with OutDir(args.out) as out:
            try:
                out.claim(lock=False)
                out.write_whole("compare.md", markdown.compare_markdown(
                    docs[0], docs[1], rows, differences, unpaired))
            except OSError as e:
                raise SweepError("--out %s: cannot write there: %s" % (args.out, e.strerror or e))
            if charts.have_gnuplot():
                charts.compare_chart(rows, out)
            else:
                say("note: gnuplot not found (Debian: gnuplot-nox): compare.md only, no chart")
    except (KeyError, TypeError) as e:
        say("a results file lacks an expected field (%s)" % e)
        return 1
    except SweepError as e:
        say(str(e))
        return 1
    except OSError as e:
        say("--out %s: %s" % (args.out, e.strerror or e))
        return 1
    tell(os.path.join(args.out, "compare.md"))
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "compare":
        return run_compare(argv[1:])
    return run_sweep(argv)
