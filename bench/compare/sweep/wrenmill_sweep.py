"""Repeated wrenmill runs over flavours and counts, with their summary,
charts and comparison. The command-line entry point is wrenmill-sweep."""

import argparse
import datetime
import itertools
import json
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PHASES = ("seed", "read", "query", "write")
METRICS = ("throughput", "p50", "p99")
MEMORY_FILESYSTEMS = {"tmpfs", "ramfs"}
SIGNIFICANCE = 0.05  # two-sided Mann-Whitney p below this stands out


class SweepError(Exception):
    """A failure the sweep reports in one line and ends on."""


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


# ---- statistics

def spread(values):
    """Median, minimum and maximum."""
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def mann_whitney_p(a, b):
    """Two-sided p-value of the Mann-Whitney U test: exact (every split of
    the pooled ranks, ties given mid-ranks) for small samples, the normal
    approximation beyond."""
    if not a or not b:
        return 1.0
    pooled = sorted(a + b)
    rank = {}
    for v in set(pooled):
        first = pooled.index(v)
        rank[v] = first + (pooled.count(v) + 1) / 2
    ranks = [rank[v] for v in a + b]
    n, m = len(a), len(b)
    mean = n * (n + m + 1) / 2
    observed = abs(sum(ranks[:n]) - mean)
    if math.comb(n + m, n) <= 200000:
        splits = list(itertools.combinations(ranks, n))
        extreme = sum(1 for s in splits if abs(sum(s) - mean) >= observed - 1e-9)
        return extreme / len(splits)
    sd = math.sqrt(n * m * (n + m + 1) / 12)
    z = observed / sd if sd else 0.0
    return math.erfc(z / math.sqrt(2))


def summarize(runs):
    """{(flavour, n): {phase: {metric: spread}}} over the repetitions."""
    groups = {}
    for r in runs:
        groups.setdefault((r["flavour"], r["n"]), []).append(r)
    summary = {}
    for key, group in sorted(groups.items(), key=lambda kv: (kv[0][0], kv[0][1])):
        summary[key] = {
            phase: {m: spread([g["phases"][phase][m] for g in group]) for m in METRICS}
            for phase in PHASES
        }
    return summary


def samples(runs, flavour, n, phase, metric):
    return [r["phases"][phase][metric] for r in runs if r["flavour"] == flavour and r["n"] == n]


# ---- the machine

def filesystem_type(path):
    """Type of the filesystem holding path, from the mount table."""
    path = os.path.realpath(path)
    best, kind = "", "unknown"
    try:
        with open("/proc/self/mounts") as f:
            for line in f:
                fields = line.split()
                if len(fields) < 3:
                    continue
                mount = fields[1].replace("\\040", " ")
                inside = path == mount or path.startswith(mount.rstrip("/") + "/")
                if inside and len(mount) >= len(best):
                    best, kind = mount, fields[2]
    except OSError:
        pass
    return kind


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def versions(binary):
    """(wrenmill version, SQLite version) from `binary --version`."""
    try:
        out = subprocess.run([binary, "--version"], capture_output=True, text=True, timeout=30)
    except OSError as e:
        raise SweepError("cannot run %s: %s" % (binary, e.strerror))
    # "wrenmill 0.1.0 (SQLite 3.40.1)"
    words = out.stdout.replace("(", " ").replace(")", " ").split()
    if out.returncode != 0 or len(words) < 4 or words[0] != "wrenmill":
        raise SweepError("%s --version: unexpected answer %r" % (binary, out.stdout.strip()))
    return words[1], words[3]


def engine(binary):
    """(identity line, compile options) from `binary --engine`: the
    engine's "SQLite <version> <source id>" and its options as it reports
    them."""
    try:
        out = subprocess.run([binary, "--engine"], capture_output=True, text=True, timeout=30)
    except OSError as e:
        raise SweepError("cannot run %s: %s" % (binary, e.strerror))
    lines = out.stdout.splitlines()
    if out.returncode != 0 or not lines or not lines[0].startswith("SQLite "):
        raise SweepError("%s --engine: unexpected answer %r" % (binary, out.stdout.strip()[:200]))
    return lines[0], lines[1:]


def engine_differences(a, b):
    """Lines saying how the engines of two results' contexts differ; none
    when they ran the same engine with the same options."""
    out = []
    ea, eb = a.get("engine"), b.get("engine")
    if ea != eb:
        out.append("A and B ran different engines: A %s, B %s." % (ea or "unrecorded",
                                                                  eb or "unrecorded"))
    oa, ob = a.get("compile_options"), b.get("compile_options")
    if oa is not None and ob is not None and oa != ob:
        only_a = [o for o in oa if o not in ob]
        only_b = [o for o in ob if o not in oa]
        out.append("Their engines were built with different options: only A has %s; "
                   "only B has %s." % (", ".join(only_a) or "none", ", ".join(only_b) or "none"))
    elif (oa is None) != (ob is None):
        out.append("Only one of them recorded its engine's compile options.")
    return out


# ---- the sweep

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


def run_once(binary, flavour, n, base_dir):
    """One run; returns (record, seconds). Durable runs get a fresh
    directory under base_dir, removed afterwards."""
    store = tempfile.mkdtemp(prefix="wrenmill-", dir=base_dir) if flavour == "durable" else None
    command = [binary, flavour, str(n)] + ([store] if store else [])
    try:
        start = time.monotonic()
        out = subprocess.run(command, capture_output=True, text=True)
        seconds = time.monotonic() - start
    finally:
        if store:
            shutil.rmtree(store, ignore_errors=True)
    if out.returncode != 0:
        error = out.stderr.strip().splitlines()
        raise SweepError("run %s failed with status %d: %s" % (
            " ".join(command), out.returncode, error[0] if error else "(no message)"))
    record = {"flavour": flavour, "n": n, "command": command, "seconds": round(seconds, 3)}
    record.update(parse_output(out.stdout))
    return record, seconds


def sweep(binary, flavours, counts, repeat, base_dir, stream=None):
    """Every flavour x count x repetition; returns the results document."""
    stream = stream or sys.stderr
    wrenmill, sqlite = versions(binary)
    identity, options = engine(binary)
    fs = filesystem_type(base_dir)
    if "durable" in flavours and fs in MEMORY_FILESYSTEMS:
        stream.write("wrenmill-sweep: warning: %s is on %s, a memory filesystem: "
                     "durable runs there measure no disk\n" % (base_dir, fs))
    context = {
        "wrenmill": wrenmill, "sqlite": sqlite, "engine": identity,
        "compile_options": options, "cpu": cpu_model(), "cores": os.cpu_count(),
        "kernel": platform.system() + " " + platform.release(), "dir": os.path.abspath(base_dir),
        "filesystem": fs, "date": datetime.datetime.now(datetime.timezone.utc).isoformat(
            timespec="seconds"), "repeat": repeat, "sweep": sys.argv,
    }
    doc = {"context": context, "runs": []}
    plan = [(f, n, k) for f in flavours for n in counts for k in range(repeat)]
    progress = Progress([(f, n) for f, n, _ in plan], stream)
    for flavour, n, k in plan:
        record, seconds = run_once(binary, flavour, n, base_dir)
        record["repetition"] = k
        doc["runs"].append(record)
        progress.step(flavour, n, "%s N=%d #%d" % (flavour, n, k + 1), seconds)
    return doc


# ---- reports

def summary_markdown(doc):
    c = doc["context"]
    summary = summarize(doc["runs"])
    out = ["# wrenmill sweep", "",
           "wrenmill %s, SQLite %s; %s, %s cores; %s; %s on %s; %s; %d repetitions." % (
               c["wrenmill"], c["sqlite"], c["cpu"], c["cores"], c["kernel"], c["dir"],
               c["filesystem"], c["date"], c["repeat"]), ""]
    if "engine" in c:
        out += ["Engine: %s, built with %s." % (c["engine"], ", ".join(c["compile_options"])), ""]
    out += ["Median, minimum and maximum over the repetitions.", "",
           "| flavour | N | phase | ops/s median | ops/s min | ops/s max | p50 us median | "
           "p50 min | p50 max | p99 us median | p99 min | p99 max |",
           "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for (flavour, n), phases in summary.items():
        for phase in PHASES:
            cells = []
            for m in METRICS:
                s = phases[phase][m]
                cells += [_num(s["median"]), _num(s["min"]), _num(s["max"])]
            out.append("| %s | %d | %s | %s |" % (flavour, n, phase, " | ".join(cells)))
    counts = sorted({n for (_, n) in summary})
    if any(("durable", n) in summary and ("ram", n) in summary for n in counts):
        out += ["", "## Durable to ram throughput", "",
                "| N | " + " | ".join(PHASES) + " |", "|---:|" + "---:|" * len(PHASES)]
        for n in counts:
            if ("durable", n) in summary and ("ram", n) in summary:
                ratios = []
                for phase in PHASES:
                    d = summary[("durable", n)][phase]["throughput"]["median"]
                    r = summary[("ram", n)][phase]["throughput"]["median"]
                    ratios.append("%.4f" % (d / r) if r else "-")
                out.append("| %d | %s |" % (n, " | ".join(ratios)))
    return "\n".join(out) + "\n"


def _num(v):
    return str(int(v)) if float(v).is_integer() else "%.1f" % v


def gnuplot(script, workdir):
    try:
        res = subprocess.run(["gnuplot"], input=script, text=True, capture_output=True, cwd=workdir)
    except OSError:
        raise SweepError("charts need gnuplot (Debian: gnuplot-nox)")
    if res.returncode != 0:
        raise SweepError("gnuplot failed: " + res.stderr.strip())


def _terminals(name):
    """(terminal, file) pairs for the SVG and the PNG of a chart."""
    return [("svg size 900,600 dynamic background '#ffffff'", name + ".svg"),
            ("pngcairo size 900,600", name + ".png")]


def _write_series(path, rows):
    with open(path, "w") as f:
        for row in rows:
            f.write(" ".join(str(v) for v in row) + "\n")


def charts(doc, out):
    """throughput.svg/png and latency.svg/png in out."""
    summary = summarize(doc["runs"])
    series = []  # (title, data file, column, dash)
    for flavour in sorted({f for (f, _) in summary}):
        for phase in PHASES:
            rows = [(n, p[phase]["throughput"]["median"], p[phase]["p50"]["median"],
                     p[phase]["p99"]["median"]) for (f, n), p in summary.items() if f == flavour]
            name = "series-%s-%s.dat" % (flavour, phase)
            _write_series(os.path.join(out, name), sorted(rows))
            series.append((flavour + " " + phase, name))
    plots = {
        "throughput": ("operations per second (median)", [
            "'%s' using 1:2 with linespoints lc %d title '%s'" % (f, i + 1, t)
            for i, (t, f) in enumerate(series)]),
        "latency": ("latency in us (median; solid p50, dashed p99)", [
            # A 0 us median sits at 0.5 so that the log scale can show it.
            "'%s' using 1:($3 > 0 ? $3 : 0.5) with linespoints dt 1 lc %d title '%s p50'"
            % (f, i + 1, t) for i, (t, f) in enumerate(series)] + [
            "'%s' using 1:($4 > 0 ? $4 : 0.5) with linespoints dt 2 lc %d title '%s p99'"
            % (f, i + 1, t) for i, (t, f) in enumerate(series)]),
    }
    for name, (ylabel, lines) in plots.items():
        for terminal, target in _terminals(name):
            gnuplot("\n".join([
                "set terminal " + terminal, "set output '%s'" % target,
                "set logscale xy", "set xlabel 'N'", "set ylabel '%s'" % ylabel,
                "set key outside right", "set grid",
                "plot " + ", \\\n  ".join(lines), "unset output"]) + "\n", out)
    for _, f in series:
        os.remove(os.path.join(out, f))


def compare(a, b):
    """Rows of (flavour, n, phase, tput A, tput B, change, p, p99 A, p99 B,
    change, p) for every flavour, N and phase both documents hold."""
    sa, sb = summarize(a["runs"]), summarize(b["runs"])
    rows = []
    for key in sorted(set(sa) & set(sb)):
        flavour, n = key
        for phase in PHASES:
            row = [flavour, n, phase]
            for m in ("throughput", "p99"):
                ma, mb = sa[key][phase][m]["median"], sb[key][phase][m]["median"]
                change = (mb - ma) / ma if ma else float("nan")
                p = mann_whitney_p(samples(a["runs"], flavour, n, phase, m),
                                   samples(b["runs"], flavour, n, phase, m))
                row += [ma, mb, change, p]
            rows.append(row)
    return rows


def compare_markdown(a, b, rows):
    out = ["# wrenmill comparison", "",
           "A: wrenmill %s, SQLite %s, %s, %s; B: wrenmill %s, SQLite %s, %s, %s." % (
               a["context"]["wrenmill"], a["context"]["sqlite"], a["context"]["cpu"],
               a["context"]["date"], b["context"]["wrenmill"], b["context"]["sqlite"],
               b["context"]["cpu"], b["context"]["date"]), ""]
    differences = engine_differences(a["context"], b["context"])
    if differences:
        out += ["**" + " ".join(differences) + "** A change below may be the engine's, "
                "not the workload's.", ""]
    out += ["Medians over the repetitions; a change stands out when the two-sided "
           "Mann-Whitney U test over the repetitions gives p < %.2f." % SIGNIFICANCE, "",
           "| flavour | N | phase | ops/s A | ops/s B | change | stands out | "
           "p99 A | p99 B | change | stands out |",
           "|---|---:|---|---:|---:|---:|---|---:|---:|---:|---|"]
    for r in rows:
        cells = [r[0], str(r[1]), r[2]]
        for i in (3, 7):
            ma, mb, change, p = r[i:i + 4]
            cells += [_num(ma), _num(mb), "%+.1f%%" % (100 * change) if change == change else "-",
                      ("yes (p=%.3f)" if p < SIGNIFICANCE else "no (p=%.3f)") % p]
        out.append("| " + " | ".join(cells) + " |")
    return "\n".join(out) + "\n"


def compare_chart(rows, out):
    data = os.path.join(out, "compare.dat")
    _write_series(data, [("%s/%d/%s" % (r[0], r[1], r[2]), "%.3f" % (100 * r[5]))
                         for r in rows if r[5] == r[5]])
    for terminal, target in _terminals("compare"):
        gnuplot("\n".join([
            "set terminal " + terminal, "set output '%s'" % target,
            "set style data histograms", "set style fill solid 0.7", "set boxwidth 0.8",
            "set ylabel 'median throughput change B vs A (%)'", "set xtics rotate by -45",
            "set grid ytics", "unset key", "set rmargin 10", "set bmargin 10",
            "plot 'compare.dat' using 2:xtic(1)", "unset output"]) + "\n", out)
    os.remove(data)


# ---- command line

def _list(text, kind):
    items = [t for t in text.split(",") if t]
    try:
        return [kind(t) for t in items]
    except ValueError:
        raise argparse.ArgumentTypeError("not a list of %s: %r" % (kind.__name__, text))


def default_binary():
    here = os.path.dirname(os.path.abspath(__file__))
    built = os.path.normpath(os.path.join(here, "..", "..", "..", "build", "wrenmill"))
    return built if os.access(built, os.X_OK) else (shutil.which("wrenmill") or built)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "compare":
        p = argparse.ArgumentParser(prog="wrenmill-sweep compare",
                                    description="Compare two sweeps' results.json.")
        p.add_argument("a")
        p.add_argument("b")
        p.add_argument("--out", default="compare-out")
        args = p.parse_args(argv[1:])
        try:
            docs = []
            for path in (args.a, args.b):
                with open(path) as f:
                    docs.append(json.load(f))
            rows = compare(*docs)
            for line in engine_differences(docs[0]["context"], docs[1]["context"]):
                sys.stderr.write("wrenmill-sweep: note: %s\n" % line)
            if not rows:
                raise SweepError("the two sweeps share no flavour and N")
            os.makedirs(args.out, exist_ok=True)
            with open(os.path.join(args.out, "compare.md"), "w") as f:
                f.write(compare_markdown(docs[0], docs[1], rows))
            compare_chart(rows, args.out)
        except (OSError, ValueError, KeyError, SweepError) as e:
            sys.stderr.write("wrenmill-sweep: %s\n" % e)
            return 1
        print(os.path.join(args.out, "compare.md"))
        return 0

    p = argparse.ArgumentParser(prog="wrenmill-sweep",
                                description="Run wrenmill over flavours, counts and repetitions.")
    p.add_argument("--binary", default=default_binary(), help="the wrenmill to run")
    p.add_argument("--flavours", default="ram,durable", type=lambda t: _list(t, str))
    p.add_argument("--n", default="10000,100000", type=lambda t: _list(t, int))
    p.add_argument("--repeat", default=5, type=int)
    p.add_argument("--dir", default=tempfile.gettempdir(), help="where durable runs' stores go")
    p.add_argument("--out", default="sweep-out", help="where results and charts go")
    args = p.parse_args(argv)
    bad = [f for f in args.flavours if f not in ("ram", "durable")]
    if bad or args.repeat < 1 or not args.n or any(n < 0 for n in args.n):
        p.error("flavours are ram and durable; --repeat and every --n must be positive")
    os.makedirs(args.out, exist_ok=True)
    results = os.path.join(args.out, "results.json")
    try:
        doc = sweep(args.binary, args.flavours, args.n, args.repeat, args.dir)
    except SweepError as e:
        sys.stderr.write("wrenmill-sweep: %s\n" % e)
        return 1
    try:
        with open(results, "w") as f:
            json.dump(doc, f, indent=1)
        with open(os.path.join(args.out, "summary.md"), "w") as f:
            f.write(summary_markdown(doc))
        charts(doc, args.out)
    except (OSError, SweepError) as e:
        sys.stderr.write("wrenmill-sweep: %s\n" % e)
        return 1
    print(os.path.join(args.out, "summary.md"))
    return 0
