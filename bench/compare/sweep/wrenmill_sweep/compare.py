"""The compare command: two sweeps' results.json read back, their kind's
comparison written as compare.md (and its chart) into OUTDIR, recorded in
compare.json. Returns the exit status and says what went wrong in one
line."""

import datetime
import json
import os

from . import html, plot
from .console import say, told
from .errors import SweepError
from .kinds import load_results, of_results, refuse_mixed
from .machine import testbed_differences
from .markdown import engine_differences
from .scripts import differences as workload_differences
from .outdir import OutDir, make_dirs, prepare, recorded_files
from .stopping import by_signal, ignore_stops, interrupted_status, stops_as_interrupts

COMPARE_RECORD = "compare.json"   # what a comparison wrote into its OUTDIR
COMPARE_CHARTS = ("compare.svg", "compare.png")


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


def _compare(config):
    try:
        docs = [load_results(config.a), load_results(config.b)]
        refuse_mixed(docs[0], docs[1], config.a, config.b)
        kinds = [of_results(doc) for doc in docs]
        for path, kind in zip((config.a, config.b), kinds):
            if kind.comparison is None:  # not offered
                raise SweepError(kind.not_compared % path)
        comparison = kinds[0].comparison
        for path, doc in zip((config.a, config.b), docs):
            comparison.check_figures(doc, path)
        rows, unpaired = comparison.rows(*docs)
        shared = [w for w in docs[0].workloads() if w in docs[1].workloads()]
        # Concurrent sweeps compare roles, not workloads: neither ran any.
        if not shared and (docs[0].workloads() or docs[1].workloads()):
            raise SweepError("%s and %s share no workload: A ran %s, B ran %s" % (
                config.a, config.b, ", ".join(docs[0].workloads()) or "none",
                ", ".join(docs[1].workloads()) or "none"))
        if not rows:
            raise SweepError("%s and %s share no flavour and N" % (config.a, config.b))
        try:
            created = make_dirs(config.out)
        except OSError as e:
            raise SweepError("--out %s: cannot create it: %s" % (config.out, e.strerror or e))
        with OutDir(config.out, created) as out:
            _compare_into(config, out, comparison, docs, rows, unpaired)
    except (KeyError, TypeError) as e:
        say("a results file lacks an expected field (%s)" % e)
        return 1
    except SweepError as e:
        say(str(e))
        return 1
    except OSError as e:
        say("--out %s: %s" % (config.out, e.strerror or e))
        return 1
    return told([os.path.join(config.out, "compare.md"), os.path.join(config.out, html.REPORT)])


def _compare_into(config, out, comparison, docs, rows, unpaired):
    """compare.md and its chart written into the claimed OutDir `out`, each
    recorded in compare.json before it is written, so that a later compare
    given --force replaces them and nothing else."""
    out.claim()
    drawn = comparison.draws_chart and plot.have_gnuplot()
    removing = prepare(out, config.force, COMPARE_RECORD, recorded_files,
                       [COMPARE_RECORD, "compare.md", html.REPORT] + list(COMPARE_CHARTS),
                       what="comparison")
    differences = engine_differences(docs[0].context, docs[1].context)
    for line in differences + workload_differences(docs[0].context, docs[1].context):
        say("note: " + line)
    for line in comparison.notes(docs[0], docs[1]):
        say(line)
    testbeds = testbed_differences(docs[0].context, docs[1].context)
    if testbeds:
        say("note: %s and %s ran on different testbeds: %s"
            % (config.a, config.b, "; ".join(testbeds)))
    record = {"a": config.a, "b": config.b,
              "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
              "files": [COMPARE_RECORD], "verdicts": html.verdicts(rows)}
    if testbeds:
        record["testbeds"] = testbeds

    def recording(*names):
        record["files"] += names
        out.write_whole(COMPARE_RECORD, json.dumps(record, indent=1) + "\n")
    try:
        out.clear_stale(lambda line: say("note: " + line))
        out.remove_recorded(removing)
        recording("compare.md")
        text = comparison.markdown(docs[0], docs[1], rows, differences, unpaired)
        if testbeds:
            title, _, rest = text.partition("\n")
            text = "%s\n\n**A and B ran on different testbeds** (%s): a change below may be " \
                "the machine's.\n%s" % (title, "; ".join(testbeds), rest)
        out.write_whole("compare.md", text)
        recording(html.REPORT)
        out.write_whole(html.REPORT, html.compare_page(
            docs, (compare_name(config.a, docs[0]), compare_name(config.b, docs[1])), record,
            unpaired, config.out))
        if drawn:
            recording(*COMPARE_CHARTS)
    except OSError as e:
        raise SweepError("--out %s: cannot write there: %s" % (config.out, e.strerror or e))
    if drawn:
        comparison.chart(rows, out, (compare_name(config.a, docs[0]),
                                     compare_name(config.b, docs[1])))
    elif comparison.draws_chart:
        say("note: gnuplot not found (Debian: gnuplot-nox): compare.md only, no chart")
