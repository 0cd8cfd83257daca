"""report.html: one self-contained page, its content security policy, its
sections in order, its verdicts the records' own, its size bounded
whatever the number of runs; summary.md with the answer first; the
answer's lines a sweep prints; compare.json's verdicts."""

import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from common import FIXTURES, SWEEP, read, read_json
from test_reports import two_variant_doc
from wrenmill_sweep import html as report
from wrenmill_sweep.answer_first import ENGINES, POINTER, answer_first
from wrenmill_sweep.html import model, page
from wrenmill_sweep.kinds import Timed
from wrenmill_sweep.kinds.timed import report as timed_report
from wrenmill_sweep.results import Results


class Parsed(html.parser.HTMLParser):
    """What a page holds: its tags with their attributes, the ids of its
    sections in order, its scripts' texts and its data."""

    def __init__(self, text):
        super().__init__()
        self.tags, self.sections, self.scripts, self._in = [], [], [], None
        self.feed(text)
        self.data = json.loads(next(s for t, s in self.scripts if t == "application/json"))

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append((tag, a))
        if tag == "section":
            self.sections.append(a.get("id"))
        if tag == "script":
            self._in = [a.get("type"), ""]

    def handle_endtag(self, tag):
        if tag == "script" and self._in:
            self.scripts.append(tuple(self._in))
            self._in = None

    def handle_data(self, data):
        if self._in:
            self._in[1] += data


def timed_doc(repeat=6, slower=None):
    """Results of two durable settings (WAL/NORMAL twice as fast in seed and
    write, or with `slower` that phase half as fast), their ratios as a
    sweep records them."""
    doc = two_variant_doc(repeat)
    if slower:
        for r in doc["runs"]:
            if r["settings"] == "WAL/NORMAL":
                r["phases"][slower]["throughput"] /= 4
    res = Results.from_json(doc)
    Timed().refresh(res)
    return res


def answer_cells(text):
    """[(phase, figure, ratio, verdict, meaning)] of the page's answer table."""
    body = text[text.index('id="answer-table"'):]
    body = body[:body.index("</table>")]
    out = []
    for row in re.findall(r"<tr data-s[^>]*>(.*?)</tr>", body):
        cells = [re.sub(r"<[^>]+>", "", c) for c in re.findall(r"<td[^>]*>(.*?)</td>", row)]
        out.append((cells[4], cells[5], cells[6], cells[-2], cells[-1]))
    return out


class Page(unittest.TestCase):
    def test_self_contained_under_a_policy_that_forbids_the_network(self):
        text = report.sweep_page(timed_doc(), "timed")
        p = Parsed(text)
        csp = [a["content"] for t, a in p.tags if t == "meta" and
               a.get("http-equiv") == "Content-Security-Policy"]
        self.assertEqual(len(csp), 1)
        rules = dict((r.split()[0], r.split()[1:]) for r in csp[0].split(";") if r.strip())
        self.assertEqual(rules["default-src"], ["'none'"])
        for name in ("script-src", "style-src"):
            self.assertEqual(rules[name], ["'unsafe-inline'"])
        self.assertEqual(rules["img-src"], ["data:"])
        # Nothing fetched: no external script, style sheet, font, frame or image.
        for tag, a in p.tags:
            for name in ("src", "href", "action", "srcset", "poster", "data"):
                if name in a:
                    self.assertTrue(a[name].startswith(("data:", "#")), (tag, a))
        self.assertNotIn("@import", text)
        self.assertNotIn("@font-face", text)
        self.assertNotIn("url(", text)
        self.assertIsNone(re.search(r"https?://(?!www\.w3\.org/2000/svg)", text))
        self.assertEqual([t for t, _ in p.scripts], ["application/json", None])
        self.assertNotIn("<", next(s for t, s in p.scripts if t == "application/json"))

    def test_sections_in_order_for_every_kind(self):
        order = ["answer", "differs", "charts", "figures", "timelines", "machine", "commands"]
        counted = Results.from_json(read_json(os.path.join(FIXTURES, "counted_a.json")))
        for name, doc, kind in (("timed", timed_doc(), "timed"), ("counted", counted, "counted")):
            with self.subTest(name):
                text = report.sweep_page(doc, kind)
                self.assertEqual(Parsed(text).sections, order)
                # The answer comes before anything else the page says.
                self.assertLess(text.index('id="answer"'), text.index('id="differs"'))

    def test_the_verdicts_are_the_records_and_regressions_come_first(self):
        doc = timed_doc(slower="read")
        text = report.sweep_page(doc, "timed")
        shown = answer_cells(text)
        recorded = {r["phase"]: r for r in doc.ratios}
        self.assertEqual(len(shown), len(recorded))
        for phase, figure, ratio, verdict, meaning in shown:
            r = recorded[phase]
            self.assertEqual(figure, "throughput")
            self.assertEqual(ratio, "%.4f" % r["ratio"])
            self.assertEqual(verdict, model.verdict_of(r["stands_out"]))
            self.assertEqual(meaning, model.direction(r["ratio"], r["stands_out"], True))
        self.assertEqual(shown[0][0], "read")
        self.assertEqual(shown[0][4], "regression")
        self.assertEqual({s[4] for s in shown[1:3]}, {"improvement"})
        # The sweep's last lines say the same, regressions first.
        lines = report.answer_lines(doc, "timed")
        self.assertTrue(lines[0].startswith("regression: SQLite 3.51.2, durable WAL/NORMAL over "
                                            "SQLite 3.51.2, durable WAL/FULL, N=100 read "
                                            "throughput: "), lines[0])
        self.assertTrue(lines[0].endswith(" yes"), lines[0])

    def test_one_colour_per_series_and_every_chart_its_series(self):
        p = Parsed(report.sweep_page(timed_doc(), "timed"))
        colours = [s["colour"] for s in p.data["series"]]
        self.assertEqual(len(set(colours)), len(colours))
        self.assertEqual(len(set(page.colour(i) for i in range(40))), 40)
        ids = [c["id"] for c in p.data["charts"]]
        self.assertEqual(ids, ["ratios", "tails", "throughput", "latency-p50", "latency-p99",
                               "runs-seed", "runs-read", "runs-query", "runs-write"])
        for c in p.data["charts"]:
            drawn = {x["s"] for x in c.get("points") or c.get("lines")}
            self.assertTrue(drawn, c["id"])
            self.assertTrue(drawn <= set(range(len(colours))), c["id"])

    def test_tails_chart_from_the_recorded_tails(self):
        """A dot per variant, phase and percentile at results.json's tail
        ratio and interval, told apart from throughput: above 1 is worse."""
        doc = timed_doc()
        for t in doc.tails:
            if t["phase"] == "read":
                t.update(ratio=1.5, ci_low=1.2, ci_high=1.9, stands_out=True)
        p = Parsed(report.sweep_page(doc, "timed"))
        c = next(c for c in p.data["charts"] if c["id"] == "tails")
        self.assertEqual(c["groups"], ["seed p99", "read p99", "query p99", "write p99"])
        got = {c["groups"][x["g"]]: (x["y"], x["lo"], x["hi"], x["tip"]) for x in c["points"]}
        self.assertEqual(got["read p99"], (1.5, 1.2, 1.9, "yes regression"))
        self.assertEqual(got["seed p99"][3], "no same")
        self.assertEqual(c["ref"], 1)

    def test_charts_hold_the_tables_centre(self):
        """The chart's dot and the table's centre are one number: the
        Hodges-Lehmann estimate the summary prints."""
        doc = timed_doc()
        p = Parsed(report.sweep_page(doc, "timed"))
        table = {(r["cells"][0], r["cells"][2]): r["cells"][3] for r in p.data["table"]["rows"]}
        tp = next(c for c in p.data["charts"] if c["id"] == "throughput")
        for pt in tp["points"]:
            key = (p.data["series"][pt["s"]]["name"], tp["groups"][pt["g"]])
            self.assertEqual(pt["y"], table[key])
        md = timed_report.summary_markdown(doc)
        centre = table[("SQLite 3.51.2, durable WAL/NORMAL", "seed")]
        self.assertIn("| SQLite 3.51.2, durable WAL/NORMAL | 100 | seed | %s |" % "{:,}".format(
            int(round(centre))), md)

    def test_page_size_bounded_for_a_thousand_runs_and_more(self):
        """Runs are summarised: a chart line holds at most MAX_POINTS points,
        the page lists at most MAX_COMMANDS commands, and its size grows
        with the variants and counts, not with the runs."""
        sizes = {}
        for repeat in (6, 500, 2000):
            doc = timed_doc(repeat)
            text = report.sweep_page(doc, "timed")
            sizes[repeat] = len(text.encode())
            p = Parsed(text)
            for c in p.data["charts"]:
                for line in c.get("lines") or []:
                    self.assertLessEqual(len(line["points"]), model.MAX_POINTS)
            self.assertLessEqual(text.count("<code>"), model.MAX_COMMANDS + model.MAX_DISTURBED)
        self.assertLess(sizes[2000], 200_000)
        # Four times the runs, summarised in as many points: hardly larger.
        self.assertLess(sizes[2000], 1.25 * sizes[500], sizes)
        # 1,000 runs (500 blocks of two): the points are summarised, and the page says so.
        text = report.sweep_page(timed_doc(500), "timed")
        self.assertIn("500 blocks summarised", text)

    def test_a_sweep_whose_runs_all_failed(self):
        """Its page says so, draws no empty chart, and its sweep prints no answer."""
        d = two_variant_doc(2)
        for r in d["runs"]:
            del r["phases"]
            r.update(error="boom", status=1, seconds=0.1)
        doc = Results.from_json(d)
        for kind in ("timed", "counted", "concurrent"):
            with self.subTest(kind):
                text = report.sweep_page(doc, kind)
                self.assertIn("did not finish every run", text)
                self.assertEqual(Parsed(text).data["charts"], [])
                self.assertEqual(report.answer_lines(doc, kind), [])

    def test_text_is_escaped(self):
        doc = timed_doc()
        doc.context["engines"]["/b/wrenmill"]["name"] = "<script>alert(1)</script>"
        doc.context["cpu"] = "</script><b>"
        text = report.sweep_page(doc, "timed")
        self.assertNotIn("<script>alert", text)
        self.assertNotIn("</script><b>", text)
        self.assertEqual(text.count("</script>"), 2)

    def test_a_gate_record_takes_the_answers_place(self):
        """The page shows a gate's verdicts, when its model has them, in the
        answer's place with their thresholds."""
        m = report.sweep_model(timed_doc(), "timed")
        rows = [dict(m["answer"]["rows"][0], threshold="2%", verdict="yes",
                     direction="regression")]
        m["gate"] = {"rows": rows, "what": "The gate's verdicts."}
        text = page.render(m)
        self.assertIn("<th>threshold</th>", text)
        self.assertIn("The gate&#x27;s verdicts.", text)
        self.assertEqual(len(answer_cells(text)), 1)


class AnswerFirst(unittest.TestCase):
    def test_the_engines_move_below_and_nothing_is_lost(self):
        doc = timed_doc()
        doc.context.update(wrenmill="0.1.0", cpu="cpu", cores=2, kernel="k", dir="/d",
                           filesystem="ext4", date="today")
        before = Timed().summary(doc)
        after = answer_first(before)
        lines = after.splitlines()
        self.assertLess(lines.index("## Variants side by side"), lines.index(ENGINES))
        self.assertTrue(lines[2].startswith("wrenmill 0.1.0; cpu, 2 cores"))
        self.assertIn(POINTER, lines)
        self.assertEqual(sorted(x for x in lines if x not in (POINTER, ENGINES, "")),
                         sorted(x for x in before.splitlines() if x))
        engines = lines[lines.index(ENGINES):]
        self.assertEqual([x for x in engines if x.startswith("- ")],
                         ["- SQLite 3.51.2: `/b/wrenmill`, SQLite 3.51.2 id.",
                          "- Built with: THREADSAFE=1."])
        # Every line before the answer is short.
        head = lines[:lines.index("## Variants side by side")]
        self.assertLess(max(map(len, head)), 200)
        self.assertEqual(answer_first(after), after)  # once is enough


class CompareRecord(unittest.TestCase):
    def test_verdicts_as_data_beside_the_file_list(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", tmp])
        a, b = os.path.join(FIXTURES, "results_a.json"), os.path.join(FIXTURES, "results_b.json")
        out = os.path.join(tmp, "cmp")
        res = subprocess.run([sys.executable, SWEEP, "compare", a, b, "--out", out],
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout.splitlines()[-1], os.path.join(out, "report.html"))
        record = read_json(os.path.join(out, "compare.json"))
        self.assertEqual(list(record), ["a", "b", "date", "files", "verdicts"])
        self.assertIn("report.html", record["files"])
        md = read(os.path.join(out, "compare.md"))
        text = read(os.path.join(out, "report.html"))
        shown = answer_cells(text)
        self.assertEqual(len(shown), len(record["verdicts"]))
        for v in record["verdicts"]:
            self.assertEqual(set(v), {"flavour", "n", "phase", "figure", "a", "b", "ratio",
                                      "ci_low", "ci_high", "level", "stands_out", "verdict",
                                      "direction", "a_centre", "b_centre", "unit", "differs"})
            if v["ratio"] is not None:
                # compare.md's cell for the row says the same ratio and verdict.
                cell = "%.2f [%.2f\u2013%.2f] %s" % (
                    v["ratio"], v["ci_low"], v["ci_high"], v["verdict"])
                self.assertIn(cell, md)
                self.assertIn((v["phase"], v["figure"], "%.4f" % v["ratio"], v["verdict"],
                               v["direction"]), shown)
        self.assertEqual(Parsed(text).sections[0], "answer")


if __name__ == "__main__":
    unittest.main()
