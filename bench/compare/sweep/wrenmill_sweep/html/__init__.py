"""report.html: one self-contained page to explore a sweep or a
comparison, written beside summary.md (compare.md) from the same
records: the answer first, then what differs, the charts, the figures,
the timelines, the machine and the commands."""

from ..results import command_text
from .compared import compare_model, verdicts
from .page import fmt, render
from .sweeps import sweep_model

REPORT = "report.html"

__all__ = ["REPORT", "sweep_page", "compare_page", "gate_page", "verdicts", "write_report"]


def sweep_page(doc, kind_name):
    """The page of a sweep's Results, for its kind ("timed", "counted",
    "concurrent")."""
    return render(sweep_model(doc, kind_name))


def gate_page(doc, kind_name, gate):
    """The page of a gate: its sweep's page with the gate's verdicts
    (gate: {"rows", "what"}, each row an answer row with its threshold) in
    the answer's place."""
    m = sweep_model(doc, kind_name)
    m["gate"] = gate
    return render(m)


def compare_page(docs, names, record, unpaired, out):
    """The page of two sweeps compared (docs: their Results; names: what
    the page calls them), from compare.json's record and its verdicts."""
    m = compare_model(docs[0], docs[1], names, record["verdicts"], unpaired, command_text(
        ["bench/compare/sweep/wrenmill-sweep", "compare", record["a"], record["b"], "--out", out]))
    m["date"] = record.get("date")
    return render(m)


def write_report(kind_name):
    """A writer (doc, out) for commands.run_and_write: report.html replaced
    whole beside summary.md."""
    def write(doc, out):
        out.write_whole(REPORT, sweep_page(doc, kind_name))
    return write


SHOWN_LINES = 5  # the answer's lines a sweep prints at its end


def answer_lines(doc, kind_name):
    """The answer's first lines, printed at the end of a sweep before the
    paths of summary.md and report.html: each comparison's ratio, interval
    and verdict, regressions first (a concurrent sweep: each role's
    throughput and p99), at most SHOWN_LINES and a line saying how many
    more."""
    m = sweep_model(doc, kind_name)
    a = m["answer"]
    out = []
    digits = 4 if kind_name == "counted" else 2  # counts differ in the third decimal
    for r in a["rows"]:
        out.append("%s%s over %s, N=%s %s %s: %s %s" % (
            "" if r["direction"] == "same" else r["direction"] + ": ", r["name"], r["against"],
            "{:,}".format(r["n"]), r["phase"], r["figure"],
            "-" if r["ratio"] is None else "%.*f [%.*f\u2013%.*f]" % (
                digits, r["ratio"], digits, r["ci_low"], digits, r["ci_high"]), r["verdict"]))
    for r in a.get("concurrent") or []:
        out.append("%s, N=%s: %s %s ops/s, p99 %s us" % (
            m["series"][r["s"]]["name"], "{:,}".format(r["n"]), r["role"],
            fmt(r["ops"]), fmt(r["p99"])))
    if len(out) > SHOWN_LINES:
        out = out[:SHOWN_LINES] + ["... and %d more: see the answer in report.html"
                                   % (len(out) - SHOWN_LINES)]
    return out
