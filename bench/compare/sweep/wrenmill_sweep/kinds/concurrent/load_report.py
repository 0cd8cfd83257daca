"""The sections summary.md adds for a concurrent sweep's load: rates
asked and reached with saturation, response, service and lateness
percentiles per role; where a writer transaction's time went; the clients'
figures per type; the checkpoints and the WAL's largest size. Each only
when some row has its figures."""

from ...variants import label
from .axes import setting_text


def _n(v):
    if v >= 100 or float(v).is_integer():
        return "{:,}".format(int(round(v)))
    return "%.1f" % v


def cell(s):
    """centre (min–max); "-" for none."""
    if s is None:
        return "-"
    if s["min"] == s["max"]:
        return _n(s["centre"])
    return "%s (%s–%s)" % (_n(s["centre"]), _n(s["min"]), _n(s["max"]))


def _head(doc, row):
    return [label(row.variant, doc), "%d" % row.n, setting_text(row.setting)]


TEXT_COLUMNS = ("variant", "setting", "role", "type")


def _table(head, rows):
    """A table: words left, figures right."""
    align = "".join("---|" if h in TEXT_COLUMNS else "---:|" for h in head)
    return ["| " + " | ".join(head) + " |", "|" + align] + \
        ["| " + " | ".join(r) + " |" for r in rows]


def _section(title, note, head, rows):
    if not rows:
        return []
    return ["", "## " + title, "", note, ""] + _table(head, rows)


def rates_lines(doc, rows):
    """Every role of every row once any has a rate or a service time: a
    role that completed nothing, or ran without the detail, has "-"."""
    if not any(x.get(f) is not None for row in rows for x in row.roles.values()
               for f in ("target_ops_per_s", "service_p99_us")):
        return []
    out = []
    for row in rows:
        for name, x in row.roles.items():
            saturated = "-" if x["target_ops_per_s"] is None else \
                "%d of %d" % (x["saturated"], row.runs)
            out.append(_head(doc, row) + [name, cell(x["target_ops_per_s"]), cell(x["ops_per_s"]),
                                          saturated] +
                       [cell(x[f]) for f in ("p50_us", "p99_us", "service_p50_us",
                                             "service_p99_us", "lateness_p50_us",
                                             "lateness_p99_us")])
    return _section(
        "Rates and response times",
        "Per role: the rate asked and the rate reached (operations per second; a writer's are "
        "statements), in how many repetitions the role could not keep up (saturated), and its "
        "latency in us from each operation's intended start (response) and from its actual "
        "start (service), and how late operations started (lateness). A role without a rate "
        "runs closed-loop: its response time is its service time.",
        ["variant", "N", "setting", "role", "ops/s asked", "ops/s reached", "saturated",
         "response p50", "response p99", "service p50", "service p99", "lateness p50",
         "lateness p99"], out)


def writer_lines(doc, rows):
    """Every row with writers once any has these figures: a writer that
    committed nothing has "-" for them, and is not left out."""
    writers = [row for row in rows if "writer" in row.roles]
    if not any(row.roles["writer"].get(f) is not None for row in writers
               for f in ("lock_wait_p99_us", "commit_p99_us")):
        return []
    out = [_head(doc, row) + [cell(row.roles["writer"][f]) for f in (
        "lock_wait_p50_us", "lock_wait_p99_us", "statements_p99_us", "commit_p50_us",
        "commit_p99_us", "busy_snapshot", "busy_failures")] for row in writers]
    return _section(
        "Where a writer transaction's time went",
        "Per writer transaction, in us: waiting for the write lock (BEGIN IMMEDIATE or busy "
        "waits), its statements, its commit with the sync; busy snapshot: busy errors no retry "
        "cures (a deferred transaction's refused upgrade), counted apart from busy failures.",
        ["variant", "N", "setting", "lock wait p50", "lock wait p99", "statements p99",
         "commit p50", "commit p99", "busy snapshot", "busy failures"], out)


def client_lines(doc, rows):
    out = []
    for row in rows:
        x = row.roles.get("client")
        for kind, f in ((x or {}).get("by_type") or {}).items():
            out.append(_head(doc, row) + [kind, cell(f["ops_per_s"]), cell(f["p99_us"])])
    return _section(
        "Clients by operation type",
        "Each type of the clients' mix counted and timed apart: its operations per second "
        "(its share of the role's rate) and p99 in us.",
        ["variant", "N", "setting", "type", "ops/s", "p99 us"], out)


def checkpoint_lines(doc, rows):
    out = []
    for row in rows:
        c = row.checkpoints
        if not c or len(row.setting) < 5:
            continue
        mib = c.get("wal_max_bytes")
        out.append(_head(doc, row) + [cell(c["count"]), cell(c.get("frames_copied")),
                                      cell(c.get("incomplete")), cell(c["max_ms"]), cell(
            {k: v / 2 ** 20 for k, v in mib.items()})])
    return _section(
        "Checkpoints",
        "Per run: the checkpoints done (a checkpointer's, or else the automatic ones), with a "
        "checkpointer the log frames they copied and how many could not copy the whole log "
        "(a reader held it), the longest in ms and the WAL's largest size in MiB.",
        ["variant", "N", "setting", "checkpoints", "frames copied", "incomplete", "max ms",
         "WAL max MiB"], out)


def load_lines(doc, rows):
    """summary.md's load sections; [] for a sweep without load options."""
    if not doc.context.get("concurrent", {}).get("load"):
        return []
    return rates_lines(doc, rows) + writer_lines(doc, rows) + client_lines(doc, rows) + \
        checkpoint_lines(doc, rows)
