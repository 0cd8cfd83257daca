"""The command line: a sweep, or the comparison of two sweeps."""

import argparse
import datetime
import json
import os
import shutil
import sys
import tempfile

from . import charts, markdown
from .errors import SweepError
from .machine import MEMORY_FILESYSTEMS, cpu_model, filesystem_type, kernel
from .results import compare, repetitions
from .running import (DEFAULT_SETTINGS, check_settings, failed, probe, save, settings_text, sweep,
                      write_whole)
from .stats import fewest_repetitions

PROG = "wrenmill-sweep"


def say(text, stream=None):
    (stream or sys.stderr).write("%s: %s\n" % (PROG, text))


def _list(text, kind, what):
    items = [t.strip() for t in text.split(",") if t.strip()]
    try:
        return [kind(t) for t in items]
    except ValueError:
        raise argparse.ArgumentTypeError("%s is not a list of %s: %r" % (what, kind.__name__, text))


def default_binary():
    """The wrenmill installed beside this script, else the one the README's
    build makes in this source tree, else the first on PATH."""
    here = os.path.dirname(os.path.abspath(sys.argv[0] if sys.argv and sys.argv[0] else __file__))
    pkg = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for path in (os.path.join(here, "wrenmill"),
                 os.path.normpath(os.path.join(pkg, "..", "..", "..", "build", "wrenmill"))):
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return shutil.which("wrenmill") or "wrenmill"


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
    p.add_argument("--settings", default=DEFAULT_SETTINGS,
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
    if not os.path.isdir(args.dir):
        p.error("--dir %s: %s" % (args.dir, "not a directory" if os.path.exists(args.dir)
                                  else "no such directory"))
    if not args.settings:
        p.error("--settings: no item")
    for item in args.settings:
        try:
            settings_text(item)
        except SweepError as e:
            p.error(str(e))
    for b in args.binary:
        if not (os.path.isfile(b) and os.access(b, os.X_OK)):
            p.error("--binary %s: not an executable file" % b)
    try:
        os.makedirs(args.out, exist_ok=True)
        probe_file = os.path.join(args.out, ".wrenmill-sweep-write-test")
        with open(probe_file, "w"):
            pass
        os.remove(probe_file)
    except OSError as e:
        p.error("--out %s: cannot write there: %s" % (args.out, e.strerror or e))


def write_summary(doc, out):
    write_whole(os.path.join(out, "summary.md"), markdown.summary_markdown(doc))


def run_sweep(argv):
    p = sweep_parser()
    args = p.parse_args(argv)
    args.binary = [os.path.abspath(b) for b in (args.binary or [default_binary()])]
    validate(p, args)
    use_charts = charts.have_gnuplot()
    if not use_charts:
        say("note: gnuplot not found (Debian: gnuplot-nox): writing results and summary, no charts")
    if args.repeat < fewest_repetitions():
        say("warning: --repeat %d: with fewer than %d repetitions a side the rank test can never "
            "say a change stands out" % (args.repeat, fewest_repetitions()))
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
                    check_settings(b, item, args.dir)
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
        "repeat": args.repeat, "seed": seed, "samples": args.samples, "sweep": sys.argv,
    }
    doc = {"context": context, "runs": []}
    out = args.out
    write = [write_summary]
    try:
        bad = sweep(doc, variants, args.n, args.repeat, args.dir, out, write, args.samples)
    except KeyboardInterrupt:
        doc["interrupted"] = True
        save(doc, out, write)
        say("interrupted: kept the %d finished runs in %s" % (
            len([r for r in doc["runs"] if not failed(r)]), os.path.join(out, "results.json")))
        return 130
    if bad is not None:
        say("run %s failed with status %d: %s" % (" ".join(bad["command"]), bad["status"],
                                                   bad["error"]))
        say("kept the %d finished runs in %s" % (len(doc["runs"]) - 1,
                                                 os.path.join(out, "results.json")))
        return 1
    doc["complete"] = True
    save(doc, out, write)
    if use_charts:
        try:
            charts.sweep_charts(doc, out)
        except (OSError, SweepError) as e:
            say(str(e))
            return 1
    print(os.path.join(out, "summary.md"))
    return 0


def load_results(path):
    """A results document, or one line saying what is wrong with the file."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError as e:
        raise SweepError("%s: %s" % (path, e.strerror or e))
    if not text.strip():
        raise SweepError("%s: empty file, not a results.json" % path)
    try:
        doc = json.loads(text)
    except ValueError as e:
        raise SweepError("%s: not JSON (%s)" % (path, e))
    if not isinstance(doc, dict) or not isinstance(doc.get("runs"), list) or \
            not isinstance(doc.get("context"), dict):
        raise SweepError("%s: not a wrenmill-sweep results.json (it needs \"context\" and "
                         "\"runs\")" % path)
    for i, r in enumerate(doc["runs"]):
        if not isinstance(r, dict) or "flavour" not in r or "n" not in r or \
                ("error" not in r and not isinstance(r.get("phases"), dict)):
            raise SweepError("%s: run %d is not a wrenmill run record" % (path, i))
    return doc


def run_compare(argv):
    p = Parser(prog=PROG + " compare", description="Compare two sweeps' results.json.")
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--out", default="compare-out")
    args = p.parse_args(argv)
    try:
        docs = [load_results(args.a), load_results(args.b)]
        rows = compare(*docs)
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
        try:
            with open(os.path.join(args.out, "compare.md"), "w") as f:
                f.write(markdown.compare_markdown(docs[0], docs[1], rows, differences))
        except OSError as e:
            raise SweepError("--out %s: cannot write there: %s" % (args.out, e.strerror or e))
        if charts.have_gnuplot():
            charts.compare_chart(rows, args.out)
        else:
            say("note: gnuplot not found (Debian: gnuplot-nox): compare.md only, no chart")
    except (KeyError, TypeError) as e:
        say("a results file lacks an expected field (%s)" % e)
        return 1
    except SweepError as e:
        say(str(e))
        return 1
    print(os.path.join(args.out, "compare.md"))
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "compare":
        return run_compare(argv[1:])
    return run_sweep(argv)
