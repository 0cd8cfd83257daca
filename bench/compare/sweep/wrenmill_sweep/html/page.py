"""report.html written from its data (model.py): one self-contained file.
The answer, what differs, the machine and the commands are written as
HTML, so that they show before any script runs; the charts, timelines and
the figures' table are drawn by the page's own script (script.py) from
the same data, embedded as JSON. The page loads nothing: its content
security policy forbids every network source."""

import html
import json

from .script import SCRIPT, STYLE

CSP = ("default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
       "img-src data:; base-uri 'none'; form-action 'none'")

# The sections, in the page's order: (id, heading).
SECTIONS = (("answer", "The answer"), ("differs", "What differs between the series"),
            ("charts", "Charts"), ("figures", "Each series' figures"),
            ("timelines", "Interval by interval"),
            ("machine", "Machine, testbed and disturbances"),
            ("commands", "Commands to reproduce"))

# One colour per series, the same in every chart and table; past the
# palette, hues a golden angle apart.
PALETTE = ("#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b",
           "#e377c2", "#7f7f7f", "#bcbd22")


def colour(i):
    if i < len(PALETTE):
        return PALETTE[i]
    return "hsl(%d,65%%,42%%)" % ((i * 137.508) % 360)


def e(text):
    return html.escape("" if text is None else str(text), quote=True)


def fmt(v):
    """A figure as the page prints it: whole with separators from 100 up,
    else up to four significant digits; "-" for none."""
    if v is None:
        return "-"
    if isinstance(v, str):
        return v
    if abs(v) >= 100:
        return "{:,}".format(int(round(v)))
    return "%.4g" % v


def swatch(m, s):
    if s is None:
        return ""
    return '<span class="sw" style="background:%s"></span>' % colour(s)


def num_cell(v, text=None):
    return '<td class="n" data-v="%s">%s</td>' % ("" if v is None else repr(v),
                                                  e(text if text is not None else fmt(v)))


def answer_html(m):
    a = m["answer"]
    gate = m.get("gate")
    rows = gate["rows"] if gate else a["rows"]
    out = []
    if a.get("lines"):
        out.append("<ul class=lines>" + "".join("<li>%s</li>" % e(x) for x in a["lines"]) +
                   "</ul>")
    if rows:
        counts = {}
        for r in rows:
            counts[r["direction"]] = counts.get(r["direction"], 0) + 1
        out.append('<p class=headline>%s</p>' % e(", ".join(
            "%d %s%s" % (counts[k], k if k != "same" else "without a difference that stands out",
                         "s" if counts[k] > 1 and k != "same" else "")
            for k in ("regression", "improvement", "same") if counts.get(k))))
        out.append("<p>%s</p>" % e(gate["what"] if gate else a["what"]))
        thresholds = any("threshold" in r for r in rows)
        head = ["series", "against", "flavour", "N", "phase", "figure", "ratio", "interval",
                "level"] + (["threshold"] if thresholds else []) + ["verdict", "meaning"]
        out.append('<table class="sortable answer" id="answer-table"><thead><tr>' +
                   "".join("<th>%s</th>" % h for h in head) + "</tr></thead><tbody>")
        for r in rows:
            level = r.get("level")
            cells = ['<td>%s%s</td>' % (swatch(m, r.get("s")), e(r["name"])),
                     "<td>%s</td>" % e(r.get("against", "")), "<td>%s</td>" % e(r["flavour"]),
                     num_cell(r["n"]), "<td>%s</td>" % e(r["phase"]),
                     "<td>%s</td>" % e(r["figure"]),
                     num_cell(r["ratio"], "-" if r["ratio"] is None else "%.4f" % r["ratio"]),
                     "<td>%s</td>" % e("-" if r["ci_low"] is None else "[%.4f\u2013%.4f]" % (
                         r["ci_low"], r["ci_high"])),
                     "<td>%s</td>" % e("exact" if level is None else "%g%%" % round(100 * level, 1))]
            if thresholds:
                cells.append("<td>%s</td>" % e(r.get("threshold", "-")))
            cells += ['<td class="verdict">%s</td>' % e(r["verdict"]),
                      '<td class="dir %s">%s</td>' % (r["direction"], e(r["direction"]))]
            out.append('<tr data-s="%s" class="%s">%s</tr>' % (
                "" if r.get("s") is None else r["s"], r["direction"], "".join(cells)))
        out.append("</tbody></table>")
    elif a.get("concurrent"):
        out.append("<p>%s</p>" % e(a["what"]))
        out.append('<table class="sortable answer" id="answer-table"><thead><tr><th>series</th>'
                   "<th>N</th><th>role</th><th>ops/s centre</th><th>lowest\u2013highest</th>"
                   "<th>p99 us centre</th><th>runs</th><th>starved</th><th>saturated</th>"
                   "</tr></thead><tbody>")
        for r in a["concurrent"]:
            cells = ["<td>%s%s</td>" % (swatch(m, r["s"]), e(m["series"][r["s"]]["name"])),
                     num_cell(r["n"]), "<td>%s</td>" % e(r["role"]), num_cell(r["ops"]),
                     "<td>%s</td>" % e("-" if r["ops_lo"] is None else "%s\u2013%s" % (
                         fmt(r["ops_lo"]), fmt(r["ops_hi"]))),
                     num_cell(r["p99"]), num_cell(r["runs"]), num_cell(r["starved"]),
                     num_cell(r["saturated"])]
            out.append('<tr data-s="%d">%s</tr>' % (r["s"], "".join(cells)))
        out.append("</tbody></table>")
    else:
        out.append("<p>One variant per flavour: nothing compared. Its figures are below.</p>")
    if m.get("stopped"):
        out.append("<p class=warn>This sweep did not finish every run: the figures are of the "
                   "runs that did (summary.md and results.json say which failed).</p>")
    return "\n".join(out)


def differs_html(m):
    out = []
    rows = m.get("differences") or []
    if rows:
        heads = ["<th>how</th>"] if m.get("series_diff_single") else [
            '<th>%s%s</th>' % (swatch(m, i), e(s["name"])) for i, s in enumerate(m["series"])]
        out.append('<table class="sortable" id="differs-table"><thead><tr><th>what</th>' +
                   "".join(heads) + "</tr></thead><tbody>")
        for r in rows:
            out.append("<tr><td>%s</td>%s</tr>" % (e(r["what"]), "".join(
                "<td>%s</td>" % e(v) for v in r["values"])))
        out.append("</tbody></table>")
    else:
        out.append("<p>Nothing differs between the series but their figures.</p>")
    same = m.get("same") or []
    if same:
        out.append("<details><summary>What every series shares (%d items)</summary><dl>%s</dl>"
                   "</details>" % (len(same), "".join("<dt>%s</dt><dd>%s</dd>" % (e(k), e(v))
                                                      for k, v in same)))
    return "\n".join(out)


def machine_html(m):
    out = ['<table id="machine-table"><tbody>']
    out += ["<tr><th>%s</th><td>%s</td></tr>" % (e(k), e(v)) for k, v in m["machine"]]
    out.append("</tbody></table>")
    d = m["disturbed"]
    if d["count"]:
        out.append("<p>%d of %d runs flagged by the disturbance rule (each run's "
                   "\"disturbance\" in results.json)%s:</p><ul>" % (
                       d["count"], d["of"], ", the first %d below" % len(d["shown"])
                       if d["count"] > len(d["shown"]) else ""))
        out += ["<li><code>%s</code>: %s; %s</li>" % (
            e(c), e(why), "replaced by a rerun in its block" if rep else "kept in the figures")
            for c, why, rep in d["shown"]]
        out.append("</ul>")
    else:
        out.append("<p>No run was flagged by the disturbance rule.</p>")
    return "\n".join(out)


def commands_html(m):
    c = m["commands"]
    out = []
    if c.get("sweep"):
        out.append("<p>The sweep:</p><pre>%s</pre>" % e(c["sweep"]))
    for what, cmd in c.get("extra") or []:
        out.append("<p>%s:</p><pre>%s</pre>" % (e(what), e(cmd)))
    if c.get("runs"):
        out.append("<p>The first run of each series and N, as it ran (its WRENMILL_ variables "
                   "first); every one of the %d runs' in results.json:</p>" % c["count"])
        out.append('<table id="commands-table"><tbody>' + "".join(
            "<tr><td>%s</td><td><code>%s</code></td></tr>" % (e(w), e(cmd))
            for w, cmd in c["runs"]) + "</tbody></table>")
        if c.get("omitted"):
            out.append("<p>%d more in results.json.</p>" % c["omitted"])
    return "\n".join(out)


def data_json(m):
    """The page's data as JSON safe inside a script element: every "<"
    written as its escape, so that nothing in it reads as markup."""
    text = json.dumps({k: m[k] for k in ("kind", "series", "charts", "table", "timelines")},
                      separators=(",", ":"), ensure_ascii=True)
    return text.replace("<", "\\u003c")  # no tag, comment or closing tag in the script


def render(m):
    """The whole page of a model."""
    for i, s in enumerate(m["series"]):
        s["colour"] = colour(i)
    for key in ("charts", "timelines"):  # a chart of nothing is not drawn
        m[key] = [c for c in m.get(key) or [] if c.get("points") or
                  any(line["points"] for line in c.get("lines") or [])]
    bodies = {"answer": answer_html(m), "differs": differs_html(m),
              "charts": '<div id="legend" class="legend"></div><div id="chart-list"></div>' + (
                  "".join("<p class=note>%s</p>" % e(n) for n in m.get("notes") or [])),
              "figures": '<p>%s</p><label>Series: <select id="filter"><option value="">every '
                         'series</option></select></label> <span id="shown"></span>'
                         '<table class="sortable" id="figures-table"></table>' % e(
                             (m.get("table") or {}).get("what", "")),
              "timelines": '<div id="timeline-list"></div>' if m.get("timelines") else
                           "<p>No run of this sweep recorded intervals (a concurrent run "
                           "given --interval does).</p>",
              "machine": machine_html(m), "commands": commands_html(m)}
    sections = "\n".join('<section id="%s"><h2>%s</h2>\n%s\n</section>' % (sid, e(head),
                                                                           bodies[sid])
                         for sid, head in SECTIONS)
    return PAGE % {"csp": CSP, "title": e(m["title"]), "date": e(m.get("date") or ""),
                   "style": STYLE, "sections": sections, "data": data_json(m),
                   "script": SCRIPT}


PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="%(csp)s">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%(title)s, %(date)s</title>
<link rel="icon" href="data:,">
<style>%(style)s</style>
</head>
<body>
<h1>%(title)s <small>%(date)s</small></h1>
%(sections)s
<script type="application/json" id="data">%(data)s</script>
<script>%(script)s</script>
</body>
</html>
"""
