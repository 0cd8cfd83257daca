"""summary.md of a concurrent sweep, written from its figures."""

from ... import counters
from ...errors import plural
from ...markdown import cold_lines, context_lines, disturbed_lines, stopped_lines
from ...results import command_text
from ...variants import label
from . import load
from .compared import side_by_side_lines
from .figures import finished, starved_runs, starved_text, summarize
from .load_report import load_lines


def _n(v):
    if v >= 100 or float(v).is_integer():
        return "{:,}".format(int(round(v)))
    return "%.1f" % v


def _cell(s):
    """centre (min–max); "-" for none (a latency of a role that always starved)."""
    if s is None:
        return "-"
    if s["min"] == s["max"]:
        return _n(s["centre"])
    return "%s (%s–%s)" % (_n(s["centre"]), _n(s["min"]), _n(s["max"]))


def _latency_cell(role, runs):
    """A role's p99 cell: "-" when it starved in every run, and when it
    starved in some, how many: its latency is over the others only."""
    cell = _cell(role["p99_us"])
    if 0 < role["starved"] < runs:
        cell += ", starved in %d of %d" % (role["starved"], runs)
    return cell


def _role_cells(role, figures, runs):
    if not role:
        return ["-"] * len(figures)
    return [_latency_cell(role, runs) if f == "p99_us" else _cell(role[f]) for f in figures]


def starved_lines(doc):
    """The runs in which a role completed nothing, when any: their
    latencies are shown as "-", never as 0."""
    runs = starved_runs(doc)
    if not runs:
        return []
    out = ["", "## Starved roles", "",
           "Runs in which a role completed no operation in the measured window (its latency "
           "is \"-\": there is none):", ""]
    for run, roles in runs:
        out.append("- `%s` (block %s): %s." % (
            command_text(run.command), "-" if run.repetition is None else run.repetition + 1,
            "; ".join(starved_text(x) for x in roles)))
    return out


def cache_lines(doc, rows):
    """With the data's shape axes, each role's page cache hits and bytes
    read beside its throughput, per row: what the shape changes."""
    if not any(r.shape is not None for r in finished(doc)):
        return []
    loaded = bool(doc.context.get("concurrent", {}).get("load"))
    out = ["", "## Page cache and reads", "",
           "Per role, centre (the Hodges-Lehmann estimate) over the repetitions: its "
           "operations per second; cache hit, the "
           "page cache's hits over its lookups in the measured window (one decimal, cut, so "
           "that only a role that missed nothing shows 100%); read B/op, the bytes its workers "
           "read from storage in the window per operation.", "",
           "| variant | N | R | W | K | workers | " + "load | " * loaded +
           "role | ops/s | cache hit | read B/op |",
           "|---|" + "---:|" * 4 + "---|" + "---|" * loaded + "---|---:|---:|---:|"]
    for row in rows:
        r, w, k, p = row.setting[:4]
        head = [label(row.variant, doc), "%d" % row.n, "%d" % r, "%d" % w,
                "-" if k is None else "%d" % k, "processes" if p else "threads"]
        if loaded:
            head.append(load.text(row.setting[4]) if len(row.setting) > 4 and row.setting[4]
                        else "-")
        for name, x in row.roles.items():
            hit, read = x.get("cache_hit"), x.get("read_bytes_per_op")
            out.append("| " + " | ".join(head + [
                name, _cell(x["ops_per_s"]), counters.hit_text(hit and hit["centre"]),
                counters.bytes_text(read and read["centre"])]) + " |")
    return out


def summary_markdown(doc):
    rows = summarize(doc)
    c = doc.context.get("concurrent", {})
    # The context's first line, with the repetitions of the concurrent runs.
    first, *rest = context_lines(doc)
    planned = doc.context.get("repeat", 0)
    done = sorted({row.runs for row in rows}) or [0]
    reps = plural(planned, "repetition") if done == [planned] else "%s of %s" % (
        "%d" % done[0] if len(done) == 1 else "%d to %d" % (done[0], done[-1]),
        plural(planned, "planned repetition"))
    first = first[:first.rfind("; ") + 2] + reps + "."
    out = ["# wrenmill concurrent sweep", "", first] + rest + [
        "", "Each run: the seed of N items, then R readers and W writers together, %g s measured "
        "after %g s not counted." % (c.get("seconds", 0), c.get("run_warmup", 0)), ""]
    out += stopped_lines(doc, "the tables hold")
    out += cold_lines(doc, finished(doc))
    loaded = bool(c.get("load"))  # a load: its options named in a column
    head = ["variant", "N", "R", "W", "K", "workers"] + ["load"] * loaded + [
            "runs", "reader ops/s", "reader p99 us",
            "reader busy waits", "reader busy failures", "writer statements/s",
            "writer transactions/s", "writer p99 us", "writer busy waits",
            "writer busy failures", "checkpoints"]
    out += ["Centre (the Hodges-Lehmann estimate, the one centre of every figure of the sweep) "
            "over the repetitions, in brackets minimum–maximum. Reader p99 per "
            "statement, writer p99 per transaction.", "",
            "| " + " | ".join(head) + " |",
            "|---|" + "---:|" * 4 + "---|" + "---|" * loaded + "---:|" * 11]
    for row in rows:
        r, w, k, p = row.setting[:4]
        rd, wr = row.roles.get("reader"), row.roles.get("writer")
        cells = [label(row.variant, doc), "%d" % row.n, "%d" % r, "%d" % w,
                 "-" if k is None else "%d" % k, "processes" if p else "threads"]
        if loaded:
            cells.append(load.text(row.setting[4]) if len(row.setting) > 4 and row.setting[4]
                         else "-")
        cells.append("%d" % row.runs)
        cells += _role_cells(rd, ("ops_per_s", "p99_us", "busy_waits", "busy_failures"), row.runs)
        cells += _role_cells(wr, ("ops_per_s", "transactions_per_s", "p99_us", "busy_waits",
                                  "busy_failures"), row.runs)
        cells.append(_cell(row.checkpoints["count"]) if row.checkpoints else "-")
        out.append("| " + " | ".join(cells) + " |")
    return "\n".join(out + cache_lines(doc, rows) + load_lines(doc, rows) + starved_lines(doc) +
                     side_by_side_lines(doc) + disturbed_lines(doc)) + "\n"
