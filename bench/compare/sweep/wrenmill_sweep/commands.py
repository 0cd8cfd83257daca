"""The two commands, given their configuration: a sweep (check the
binaries and settings, claim OUTDIR, run the plan, write the results,
summary and charts) and the comparison of two sweeps. Each returns the
exit status and says what went wrong in one line.

Path of a sweep: arguments (cli) -> configuration (config) -> commands
(here) -> runs (running) -> results (results) -> statistics (figures,
stats) -> reports (markdown, charts)."""

import datetime
import json
import os
import shutil

from . import markdown, plot, scratch, sweep
from .kinds.concurrent import charts as concurrent_charts, report as concurrent_report
from .kinds.counted import callgrind as instructions, report as count_markdown
from .kinds.counted.figures import count_compare, counted
from .kinds.timed import charts, report as timed_report
from .kinds.timed.figures import compare, resolutions
from .console import say, told
from .errors import SweepError, plural
from .variants import repetitions
from .intervals import fewest_pairs
from .placement import allowed_cpus, cpu_list_text, place
from .machine import MEMORY_FILESYSTEMS, cpu_model, filesystem_type, kernel
from .outdir import (Occupied, OutDir, earlier_files, left_as_it_is, make_dirs, prepare,
                     recorded_files)
from .precision import MIN_BLOCKS
from .results import (RESULTS, Results, failure_text, load_results, make_context, name_engines,
                      save)
from .running import check_settings, probe, probe_workload
from .stats import PHASES, fewest_repetitions
from .stopping import Stopped, ignore_stops, signal_name, stops_as_interrupts


def write_summary(doc, out):
    report = count_markdown if counted(doc) else timed_report
    if "concurrent" in doc.context:
        report = concurrent_report
    out.write_whole("summary.md", report.summary_markdown(doc))


def earlier_sweep_files(path):
    """The files the earlier sweep whose results.json is at path wrote."""
    try:
        doc = load_results(path)
    except SweepError as e:
        raise left_as_it_is(e)
    return earlier_files(doc, path)


def sweep_outputs(config):
    """(names, directories): the files a sweep may write into OUTDIR, and
    the directories its kept samples go to."""
    if config.axes is not None:
        drawn = ("scaling", "batch")
    elif config.measure == "instructions":
        drawn = ()
    else:
        drawn = ("throughput", "latency", "variants") + (
            ("distribution", "timeline") if config.samples else ())
    names = [RESULTS, "summary.md"] + [c + ext for c in drawn for ext in (".svg", ".png")]
    return names, ["samples"] if config.samples else []


def earlier_sweep(out, config):
    """The files an earlier sweep in OUTDIR recorded as its own, to remove
    before this one starts ([] when there is none); a SweepError when
    OUTDIR may not be written as asked (outdir.prepare)."""
    names, under = sweep_outputs(config)
    return prepare(out, config.force, RESULTS, earlier_sweep_files, names, under)


def interrupted_status(e):
    return 128 + e.signum if isinstance(e, Stopped) else 130


def by_signal(e):
    return " by " + signal_name(e.signum) if isinstance(e, Stopped) else ""


def kept(doc, out):
    return "kept the %s in %s" % (plural(len([r for r in doc.runs if not r.failed]),
                                         "finished run"),
                                  os.path.join(out.path, "results.json"))


def run_sweep(config):
    with stops_as_interrupts(), OutDir(config.out, config.out_created) as out:
        try:
            return _sweep(config, out)
        except KeyboardInterrupt as e:
            ignore_stops()
            say("interrupted%s before the first run: nothing written" % by_signal(e))
            return interrupted_status(e)


def counting_start(config):
    """A counted sweep's first words: valgrind must be there (else a
    SweepError naming its package), and what durable counts mean."""
    if config.measure != "instructions":
        return
    instructions.check_valgrind()
    if "durable" in config.flavours:
        say("note: " + instructions.DURABLE_NOTE)


def _sweep(config, out):
    try:
        counting_start(config)
        out.claim()
        removing = earlier_sweep(out, config)
    except SweepError as e:
        say(str(e))
        return 2
    use_charts = plot.have_gnuplot()
    if not use_charts and config.measure == "time":
        say("note: gnuplot not found (Debian: gnuplot-nox): writing results and summary, no charts")
    if config.precision is None and config.repeat < fewest_repetitions() and \
            config.measure == "time" and config.axes is None:
        say("warning: --repeat %d: with fewer than %d repetitions a side the rank test can never "
            "say a change stands out" % (config.repeat, fewest_repetitions()))
    if config.settings_given and "durable" not in config.flavours:
        say("warning: --settings applies to durable runs, and --flavours %s has none: ignored"
            % ",".join(config.flavours))
    if config.precision is not None:
        say("note: --precision %g: at least %d blocks, the fewest from which a ratio's paired "
            "interval reaches 95%%, then more until every interval is within \u00b1%g%% or %g s "
            "are spent" % (config.precision, MIN_BLOCKS, 100 * config.precision, config.budget))
    fs = filesystem_type(config.dir)
    if "durable" in config.flavours and fs in MEMORY_FILESYSTEMS and config.measure == "time":
        say("warning: %s is on %s, a memory filesystem: durable runs there measure no disk"
            % (config.dir, fs))
    try:
        engines = {}
        for b in config.binaries:
            engines[b] = probe(b)
        name_engines(engines)
        if "durable" in config.flavours:
            for b in config.binaries:
                for item in config.settings:
                    check_settings(b, item, config.dir, config.timeout,
                                   concurrent=config.axes is not None)
        if config.noise:
            name_copies(engines, config.binaries)
        variants = config.variants()
        seed = config.seed if config.seed is not None else int.from_bytes(os.urandom(4), "big")
        placement = place_runs(config, seed)
    except SweepError as e:
        say(str(e))
        return 2
    if (config.measure == "time" and config.precision is None and config.repeat < fewest_pairs()
            and has_ratios(variants) and config.axes is None):
        say("warning: --repeat %d: a 95%% interval of a ratio needs %d blocks; with fewer, "
            "the variants' ratios say \"cannot tell\"" % (config.repeat, fewest_pairs()))
    context = make_context(
        engines, variants, dir=os.path.abspath(config.dir), filesystem=fs, cpu=cpu_model(),
        cores=os.cpu_count(), kernel=kernel(),
        date=datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        repeat=config.repeat, seed=seed, samples=config.samples, timeout=config.timeout,
        argv=config.argv)
    if config.measure == "instructions":
        context.update(measure="instructions", cache_sim=config.cache_sim)
    context.update(precision_context(config, placement))
    if config.axes is not None:
        context["concurrent"] = dict(config.axes.to_json(),
                                     settings=[list(x) for x in config.axes.settings()])
    doc = Results(context=context, runs=[], files=["results.json", "summary.md"])
    write = [write_summary]
    try:
        try:
            out.clear_stale(lambda line: say("note: " + line))
            if removing:
                out.remove_recorded(removing)
            if config.axes is not None:
                bad = sweep.sweep_concurrent(doc, variants, config.axes, config.counts,
                                             config.repeat, config.dir, out, write,
                                             timeout=config.timeout, warmup=config.warmup)
            else:
                bad = sweep.sweep(doc, variants, config.counts, config.repeat, config.dir, out,
                                  write, config.samples, timeout=config.timeout,
                                  cpu=placement["cpu"], warmup=config.warmup,
                                  precision=config.precision, budget=config.budget,
                                  rerun_disturbed=config.rerun_disturbed,
                                  counting=config.counting())
        except KeyboardInterrupt as e:
            ignore_stops()
            doc.interrupted = True
            note_noise(doc, config)
            save(doc, out, write)
            say("interrupted%s: %s" % (by_signal(e), kept(doc, out)))
            return interrupted_status(e)
        if bad is not None:
            say("run %s %s" % (" ".join(bad.command), failure_text(bad)))
            say(kept(doc, out))
            return 1
        doc.complete = True
        note_noise(doc, config)
        save(doc, out, write)
        if use_charts and not counted(doc):
            try:
                if config.axes is not None:
                    concurrent_charts.concurrent_charts(doc, out)
                else:
                    charts.sweep_charts(doc, out)
            except SweepError as e:
                say(str(e))
                return 1
            finally:
                for name in out.placed:
                    doc.record_file(name)
                save(doc, out, write)
    except Occupied as e:
        say(str(e))
        say(kept(doc, out))
        return 1
    except OSError as e:
        say("cannot write into %s: %s" % (out.path, e.strerror or e))
        return 1
    return told((timed_report.noise_lines(doc) if config.noise else []) +
                [os.path.join(out.path, "summary.md")])


def has_ratios(variants):
    flavours = [v[1] for v in variants]
    return any(flavours.count(f) > 1 for f in set(flavours))


def place_runs(config, seed):
    """{"choice", "cpu", "probe"}: the CPU every run is pinned to (None:
    not pinned) and, when a probe chose it, the probe's figures. Says the
    choice on standard error."""
    try:
        cpu, figures = place(config.cpu, allowed_cpus(),
                             probe_workload(config.binaries[0], config.timeout), seed=seed)
    except SweepError as e:
        # The binary's ram run fails: the sweep's own runs will say how.
        say("note: runs are not pinned to a CPU: the probe failed: %s" % e)
        return {"choice": config.cpu_text, "cpu": None, "probe": None, "probe_error": str(e)}
    if figures:
        median = figures["cpus"][str(cpu)]["median"]
        say("note: every run pinned to CPU %d, chosen by a probe of CPUs %s (its slowest "
            "probe run the fastest; median %.3f s)" % (
                cpu, cpu_list_text(int(c) for c in figures["cpus"]), median))
    return {"choice": config.cpu_text, "cpu": cpu, "probe": figures}


def precision_context(config, placement):
    """The context's record of placement, warm-up, disturbance reruns and
    the precision asked."""
    out = {"placement": placement, "warmup": config.warmup,
           "rerun_disturbed": config.rerun_disturbed, "precision": None}
    if config.precision is not None:
        out["precision"] = {"target": config.precision, "budget": config.budget, "blocks": 0,
                            "seconds": 0.0, "stopped": None}
    if config.noise:
        out["noise"] = {"binary": config.binaries[0], "copy": config.binaries[1]}
    return out


def name_copies(engines, binaries):
    """The noise command's two engines named as the binary and its copy."""
    original, copy = binaries
    engines[original]["name"] = "SQLite " + engines[original]["sqlite"]
    engines[copy]["name"] = "SQLite %s (copy)" % engines[copy]["sqlite"]


def note_noise(doc, config):
    if config.noise:
        doc.noise = [{"flavour": x.flavour, "n": x.n, "phase": x.phase,
                      "half_width": None if x.half_width is None else round(x.half_width, 6),
                      "blocks": x.blocks, "seconds": x.seconds}
                     for x in resolutions(doc)]


def run_noise(config):
    """The noise command: the binary against a copy of itself, made in a
    private temporary directory and removed afterwards."""
    private = scratch.make("wrenmill-noise-")
    try:
        copy = os.path.join(private, os.path.basename(config.binaries[0]))
        try:
            shutil.copy2(config.binaries[0], copy)
        except OSError as e:
            say("cannot copy %s into %s: %s" % (config.binaries[0], private, e.strerror or e))
            return 1
        config.binaries = [config.binaries[0], copy]
        return run_sweep(config)
    finally:
        scratch.remove(private)


def compare_name(path, doc):
    """What a compare chart calls a sweep: its results file and engines."""
    engines = doc.context.get("engines") or {}
    names = [e.get("name") or "SQLite " + e.get("sqlite", "?") for e in engines.values()]
    if not names:
        names = ["SQLite " + doc.context.get("sqlite", "?")]
    return "%s (%s, %s)" % (path, ", ".join(dict.fromkeys(names)), doc.context.get("date", "?"))


def run_compare(config):
    try:
        with stops_as_interrupts():
            return _compare(config)
    except KeyboardInterrupt as e:
        ignore_stops()
        say("interrupted%s" % by_signal(e))
        return interrupted_status(e)


COMPARE_RECORD = "compare.json"   # what a comparison wrote into its OUTDIR
COMPARE_CHARTS = ("compare.svg", "compare.png")
LARGEST = 2 ** 63  # figures compare reckons with stay below this, as wrenmill's int64 does


def comparable(doc, path):
    """Refuses, in one line, the figures of a timed sweep that compare
    cannot reckon with: a throughput not above 0 (but 0 for a workload of
    no operations), and any figure so large that arithmetic on it
    overflows."""
    def bad(v):
        return isinstance(v, bool) or not isinstance(v, (int, float)) or not 0 <= v < LARGEST
    for i, r in enumerate(doc.runs):
        if r.failed or r.phases is None or r.replaced:
            continue
        for phase in PHASES:
            cell = r.phases[phase]
            t = cell["throughput"]
            if bad(t) or (t == 0 and cell["n"] != 0):
                raise SweepError("%s: run %d's %s throughput is %s: compare needs operations per "
                                 "second above 0 and below 2^63" % (path, i, phase, json.dumps(t)))
            for m in ("p50", "p99"):
                if bad(cell[m]):
                    raise SweepError("%s: run %d's %s %s is %s: compare needs microseconds from 0 "
                                     "and below 2^63" % (path, i, phase, m, json.dumps(cell[m])))


def _compare(config):
    try:
        docs = [load_results(config.a), load_results(config.b)]
        instructions.refuse_mixed(docs[0], docs[1], config.a, config.b)
        for path, doc in ((config.a, docs[0]), (config.b, docs[1])):
            if "concurrent" in doc.context:
                raise SweepError("%s is a concurrent sweep: compare reads sweeps of the four "
                                 "workloads; its summary.md and charts show its figures" % path)
        by_count = counted(docs[0])
        if not by_count:
            comparable(docs[0], config.a)
            comparable(docs[1], config.b)
        rows, unpaired = (count_compare if by_count else compare)(*docs)
        if not rows:
            raise SweepError("%s and %s share no flavour and N" % (config.a, config.b))
        try:
            created = make_dirs(config.out)
        except OSError as e:
            raise SweepError("--out %s: cannot create it: %s" % (config.out, e.strerror or e))
        with OutDir(config.out, created) as out:
            _compare_into(config, out, docs, rows, unpaired, by_count)
    except (KeyError, TypeError) as e:
        say("a results file lacks an expected field (%s)" % e)
        return 1
    except SweepError as e:
        say(str(e))
        return 1
    except OSError as e:
        say("--out %s: %s" % (config.out, e.strerror or e))
        return 1
    return told([os.path.join(config.out, "compare.md")])


def _compare_into(config, out, docs, rows, unpaired, by_count):
    """compare.md and its chart written into the claimed OutDir `out`, each
    recorded in compare.json before it is written, so that a later compare
    given --force replaces them and nothing else."""
    out.claim()
    # The chart draws throughput: a counted comparison is compare.md alone.
    drawn = not by_count and plot.have_gnuplot()
    removing = prepare(out, config.force, COMPARE_RECORD, recorded_files,
                       [COMPARE_RECORD, "compare.md"] + list(COMPARE_CHARTS), what="comparison")
    differences = markdown.engine_differences(docs[0].context, docs[1].context)
    for line in differences:
        say("note: " + line)
    note = timed_report.power_note(repetitions(docs[0]), repetitions(docs[1]))
    if note and not by_count:
        say("note: " + note)
    record = {"a": config.a, "b": config.b,
              "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
              "files": [COMPARE_RECORD]}

    def recording(*names):
        record["files"] += names
        out.write_whole(COMPARE_RECORD, json.dumps(record, indent=1) + "\n")
    try:
        out.clear_stale(lambda line: say("note: " + line))
        out.remove_recorded(removing)
        recording("compare.md")
        report = count_markdown if by_count else timed_report
        out.write_whole("compare.md", report.compare_markdown(
            docs[0], docs[1], rows, differences, unpaired))
        if drawn:
            recording(*COMPARE_CHARTS)
    except OSError as e:
        raise SweepError("--out %s: cannot write there: %s" % (config.out, e.strerror or e))
    if drawn:
        charts.compare_chart(rows, out, (compare_name(config.a, docs[0]),
                                         compare_name(config.b, docs[1])))
    elif not by_count:
        say("note: gnuplot not found (Debian: gnuplot-nox): compare.md only, no chart")
