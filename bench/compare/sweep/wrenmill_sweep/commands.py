"""The sweep and noise commands, given their configuration: check the
binaries and settings, claim OUTDIR, run the plan through the one loop,
write the results, summary and charts. Each returns the exit status and
says what went wrong in one line."""

import datetime
import os
import shutil

from . import bmf, html, plot, scratch
from .answer_first import answer_first
from .console import say, told
from .errors import SweepError, plural
from .kinds import load_results
from .machine import cpu_model, filesystem_type, kernel, testbed
from .outdir import Occupied, OutDir, earlier_files, left_as_it_is, prepare
from .placement import allowed_cpus, cpu_list_text, place
from .precision import MIN_BLOCKS, Repeat, UntilPrecise
from .results import RESULTS, Results, command_text, failure_text, make_context, name_engines, save
from .running import check_runs, check_settings, in_force_note, probe, probe_workload
from .stopping import by_signal, ignore_stops, interrupted_status, stops_as_interrupts
from .sweep import Sweep


def run_sweep(config):
    with stops_as_interrupts(), OutDir(config.out, config.out_created) as out:
        try:
            return _sweep(config, out)
        except KeyboardInterrupt as e:
            ignore_stops()
            say("interrupted%s before the first run: nothing written" % by_signal(e))
            return interrupted_status(e)


def _sweep(config, out):
    try:
        for line in config.kind.start(config):
            say(line)
        out.claim()
        removing = earlier_sweep(out, config)
    except SweepError as e:
        say(str(e))
        return 2
    use_charts, filesystem = opening_notes(config)
    try:
        doc, cpu = new_results(config, filesystem)
    except SweepError as e:
        say(str(e))
        return 2
    return run_and_write(config, out, doc, cpu, removing, use_charts)


# ---- before the first run

def sweep_outputs(config):
    """(names, directories): the files a sweep may write into OUTDIR, and
    the directories its kept samples go to."""
    names = [RESULTS, "summary.md", html.REPORT] + ([bmf.NAME] if config.kind.writes_bmf else []) + [
        c + ext for c in config.kind.outputs(config) for ext in (".svg", ".png")]
    return names, ["samples"] if config.samples else []


def earlier_sweep_files(path):
    """The files the earlier sweep whose results.json is at path wrote."""
    try:
        doc = load_results(path)
    except SweepError as e:
        raise left_as_it_is(e)
    return earlier_files(doc, path)


def earlier_sweep(out, config):
    """The files an earlier sweep in OUTDIR recorded as its own, to remove
    before this one starts ([] when there is none); a SweepError when
    OUTDIR may not be written as asked (outdir.prepare)."""
    names, under = sweep_outputs(config)
    return prepare(out, config.force, RESULTS, earlier_sweep_files, names, under)


# The binary's variables a sweep sets itself, each run getting its own.
IGNORED_VARIABLES = (
    ("WRENMILL_SETTINGS", "each durable run gets its --settings item's (WAL/FULL without one); "
     "give its value as --settings to run with it"),
    ("WRENMILL_SAMPLES", "--samples keeps each run's samples"))


def opening_notes(config):
    """Says what the sweep will not do or what may mislead, in order:
    (gnuplot found, the filesystem type of --dir)."""
    kind = config.kind
    use_charts = plot.have_gnuplot()
    if not use_charts and kind.outputs(config):
        say("note: gnuplot not found (Debian: gnuplot-nox): writing results and summary, no charts")
    for line in kind.repeat_warnings(config):
        say(line)
    for name, instead in IGNORED_VARIABLES:
        if name in os.environ:
            say("warning: %s is set, and the sweep's runs do not get it: %s" % (name, instead))
    if config.settings_given and "durable" not in config.flavours:
        say("warning: --settings applies to durable runs, and --flavours %s has none: ignored"
            % ",".join(config.flavours))
    if config.precision is not None:
        say("note: --precision %g: at least %d blocks, the fewest from which a ratio's paired "
            "interval reaches 95%%, then more until every interval is within \u00b1%g%% or %g s "
            "are spent" % (config.precision, MIN_BLOCKS, 100 * config.precision, config.budget))
    filesystem = filesystem_type(config.dir)
    for line in kind.store_warnings(config, filesystem):
        say(line)
    return use_charts, filesystem


def new_results(config, filesystem):
    """(Results, cpu): the sweep's results before its first run, their
    context made of each binary's answers (its settings checked), the
    machine, the plan and where the runs are pinned (cpu, None for
    nowhere); a SweepError when a binary or settings item will not do."""
    engines = {b: probe(b) for b in config.binaries}
    name_engines(engines)
    if config.shapes is not None:
        config.shapes.check_engines(engines)
    checked = {}  # {binary: {item: the check's in_force}}
    if "durable" in config.flavours:
        for b in config.binaries:
            for item in config.settings:
                checked.setdefault(b, {})[item] = forced = check_settings(config, b, item)
                note = in_force_note(item, forced)
                if note and b == config.binaries[0]:
                    say(note)
    if config.noise:
        name_copies(engines, config.binaries)
    seed = config.seed if config.seed is not None else int.from_bytes(os.urandom(4), "big")
    placement = place_runs(config, seed)
    for line in config.kind.plan_warnings(config):
        say(line)
    context = make_context(
        engines, config.variants(), dir=os.path.abspath(config.dir), filesystem=filesystem,
        cpu=cpu_model(), cores=os.cpu_count(), kernel=kernel(),
        date=datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        repeat=config.repeat, seed=seed, samples=config.samples, timeout=config.timeout,
        argv=config.argv)
    context["testbed"] = testbed(config.dir)
    if checked:
        context["in_force"] = checked
    context.update(precision_context(config, placement))
    context.update(config.kind.context())
    if config.shapes is not None:
        context["shape"] = config.shapes.to_json()
    if config.scripts is not None:
        context["scripts"] = config.scripts.records
    files = ["results.json", "summary.md", html.REPORT] + ([bmf.NAME] if config.kind.writes_bmf else [])
    return Results(context=context, runs=[], files=files), \
        placement["cpu"]


def place_runs(config, seed):
    """{"choice", "cpu", "probe"}: the CPU every run is pinned to (None:
    not pinned) and, when a probe chose it, the probe's figures. Says the
    choice on standard error."""
    try:
        cpu, figures = place(config.cpu, allowed_cpus(), probe_workload(config), seed=seed)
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


def stopping_rule(config):
    """When the loop stops adding blocks: a fixed --repeat, or --precision."""
    if config.precision is None:
        return Repeat(config.repeat)
    return UntilPrecise(config.precision, config.budget, config.kind.intervals)


# ---- the runs and what is written after them

def kept(doc, out):
    return "kept the %s in %s" % (plural(len([r for r in doc.runs if not r.failed]),
                                         "finished run"),
                                  os.path.join(out.path, "results.json"))


def run_and_write(config, out, doc, cpu, removing, use_charts):
    """Runs the sweep into doc, saving it after every run, then draws the
    charts; the exit status."""
    kind = config.kind

    def write_summary(doc, out):
        out.write_whole("summary.md", answer_first(kind.summary(doc)))
    writers = [write_summary, html.write_report(kind.name)] + (
        [bmf.write_bmf] if kind.writes_bmf else [])
    try:
        try:
            out.clear_stale(lambda line: say("note: " + line))
            if removing:
                out.remove_recorded(removing)
            bad = Sweep(config, doc, out, writers, cpu, stopping_rule(config)).run()
        except KeyboardInterrupt as e:
            ignore_stops()
            doc.interrupted = True
            note_noise(doc, config)
            save(doc, out, writers)
            say("interrupted%s: %s" % (by_signal(e), kept(doc, out)))
            return interrupted_status(e)
        if bad is not None:
            say("run %s %s" % (command_text(bad.command), failure_text(bad)))
            say(kept(doc, out))
            return 1
        doc.complete = True
        note_noise(doc, config)
        save(doc, out, writers)
        if use_charts and kind.outputs(config):
            try:
                kind.charts(doc, out)
            except SweepError as e:
                say(str(e))
                return 1
            finally:
                for name in out.placed:
                    doc.record_file(name)
                save(doc, out, writers)
    except Occupied as e:
        say(str(e))
        say(kept(doc, out))
        return 1
    except OSError as e:
        say("cannot write into %s: %s" % (out.path, e.strerror or e))
        return 1
    return told((kind.noise_lines(doc) if config.noise else html.answer_lines(doc, kind.name)) +
                [os.path.join(out.path, "summary.md"), os.path.join(out.path, html.REPORT)])


# ---- the noise command

def name_copies(engines, binaries):
    """The noise command's two engines named as the binary and its copy."""
    original, copy = binaries
    engines[original]["name"] = "SQLite " + engines[original]["sqlite"]
    engines[copy]["name"] = "SQLite %s (copy)" % engines[copy]["sqlite"]


def note_noise(doc, config):
    if config.noise:
        doc.noise = config.kind.noise(doc)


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
        try:
            check_runs(config)  # the copy asked as its original was
        except SweepError as e:
            say(str(e))
            return 2
        return run_sweep(config)
    finally:
        scratch.remove(private)
