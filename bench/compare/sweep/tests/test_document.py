"""The binary's --json document, read once for every kind: a run of the
four workloads into its record, and whatever else is named in one line."""

import copy
import json
import unittest

from common import fixture, single_check
from wrenmill_sweep import document, placement
from wrenmill_sweep.errors import SweepError

OK = json.loads(fixture("run_ok.json"))


def changed(change):
    """The fixture's document, as text, after change(doc)."""
    doc = copy.deepcopy(OK)
    change(doc)
    return json.dumps(doc)


class FourWorkloads(unittest.TestCase):
    def test_the_record_of_a_run(self):
        phases, rows = document.workloads(document.read(fixture("run_ok.json")), single_check(100))
        self.assertEqual(rows, 100)
        self.assertEqual(list(phases), ["seed", "read", "query", "write"])
        self.assertEqual(phases["seed"], {"n": 100, "throughput": 50000, "p50": 10, "p99": 40})
        self.assertEqual(phases["write"]["p99"], 60)

    def test_the_workloads_the_binary_names(self):
        """The phases are those the run's --check names, in its order and
        with its counts: a fifth workload is read as the four are, and a
        check that names three refuses the fourth."""
        doc = document.read(fixture("run_ok.json"))
        doc["phases"].append(dict(doc["phases"][1], name="scan", operations=7))
        five = single_check(100)
        five["workloads"].append({"name": "scan", "operations": 7})
        phases, _ = document.workloads(doc, five)
        self.assertEqual(list(phases), ["seed", "read", "query", "write", "scan"])
        self.assertEqual(phases["scan"]["n"], 7)
        three = single_check(100)
        three["workloads"].pop()
        with self.assertRaises(SweepError) as e:
            document.workloads(document.read(fixture("run_ok.json")), three)
        self.assertEqual(str(e.exception), "output has a phase \"write\", not a workload")

    def test_the_exact_nanoseconds(self):
        """Each phase's percentiles_ns as the binary gave them; None as a
        whole when one phase lacks a percentile or has one not a count."""
        got = document.percentiles(document.read(fixture("run_ok.json")))
        self.assertEqual(list(got), ["seed", "read", "query", "write"])
        self.assertEqual(got["seed"], OK["phases"][0]["percentiles_ns"])
        for change in (lambda p: p.pop("percentiles_ns"), lambda p: p["percentiles_ns"].pop("max"),
                       lambda p: p["percentiles_ns"].update({"99": 1.5}),
                       lambda p: p.update(percentiles_ns=None)):
            doc = copy.deepcopy(OK)
            change(doc["phases"][2])
            self.assertIsNone(document.percentiles(doc))

    def test_rates_with_decimals(self):
        """ops_per_s is a decimal: a workload of one slow operation is 0.5
        per second, recorded as it is, not refused nor cut to 0."""
        def slow(doc):
            doc["phases"][1]["ops_per_s"] = 0.5
            doc["phases"][3]["ops_per_s"] = 95238.095
        phases, _ = document.workloads(document.read(changed(slow)), single_check(100))
        self.assertEqual((phases["read"]["throughput"], phases["write"]["throughput"]),
                         (0.5, 95238.095))

    def test_a_run_of_no_operations(self):
        """N = 0: every workload counts 0, its percentiles null."""
        def nothing(doc):
            for p in doc["phases"]:
                p.update(operations=0, ops_per_s=0, p50_us=0, p99_us=0, percentiles_ns=None)
            doc["query_rows"] = 0
        phases, rows = document.workloads(document.read(changed(nothing)), single_check(0))
        self.assertEqual((phases["query"], rows), ({"n": 0, "throughput": 0, "p50": 0, "p99": 0}, 0))

    def test_what_is_wrong_is_named_in_one_line(self):
        good = fixture("run_ok.json")

        def phases(f):
            return changed(lambda d: d.update(phases=f(d["phases"])))
        cases = [
            ("", "output is not one JSON document: Expecting value: line 1 column 1 (char 0)"),
            ("seed 100 50000 10 40\n", "output is not one JSON document"),
            (good + good, "output is not one JSON document: Extra data"),
            (good[:200], "output is not one JSON document"),
            (good.replace("50000", "NaN", 1), "NaN is not a finite number"),
            ("[1, 2]", "output is JSON but not an object"),
            (changed(lambda d: d.pop("phases")), "output's phases are not a list of objects"),
            (phases(lambda p: p + [1]), "output's phases are not a list of objects"),
            (phases(lambda p: p[:3]), "output lacks the write phase"),
            (phases(lambda p: p[1:3]), "output lacks the seed, write phase"),
            (phases(lambda p: [p[0]] + p), "output has the seed phase 2 times"),
            (phases(lambda p: [p[1], p[0]] + p[2:]), "output's phases are out of order: read, "
             "seed, query, write, not seed, read, query, write"),
            (phases(lambda p: p + [dict(p[0], name="scan")]), "output has a phase \"scan\", "
             "not a workload"),
            (phases(lambda p: [dict(p[0], operations="100")] + p[1:]),
             "the seed phase's operations is \"100\", not a count"),
            (phases(lambda p: p[:1] + [dict(p[1], ops_per_s=-1.5)] + p[2:]),
             "the read phase's ops_per_s is -1.5, not a finite number"),
            (phases(lambda p: p[:1] + [dict(p[1], ops_per_s="1.5")] + p[2:]),
             "the read phase's ops_per_s is \"1.5\", not a finite number"),
            (phases(lambda p: p[:2] + [dict(p[2], p99_us=-1)] + p[3:]),
             "the query phase's p99_us is -1, not a count"),
            (phases(lambda p: p[:3] + [dict(p[3], p50_us=2 ** 63)]),
             "the write phase's p50_us is 9223372036854775808, not a count"),
            (phases(lambda p: p[:1] + [dict(p[1], operations=3)] + p[2:]),
             "the read phase counts 3 operations, not the 50 its --check gives"),
            (phases(lambda p: [dict(p[0], operations=99)] + p[1:]),
             "the seed phase counts 99 operations, not the 100 its --check gives"),
            (changed(lambda d: d.update(query_rows=None)), "output's query_rows is null, not a count"),
        ]
        for text, message in cases:
            with self.subTest(message):
                with self.assertRaises(SweepError) as e:
                    document.workloads(document.read(text), single_check(100))
                self.assertIn(message, str(e.exception))
                self.assertNotIn("\n", str(e.exception))


class WorkSeconds(unittest.TestCase):
    def test_the_probe_figure_of_a_document(self):
        phases, _ = document.workloads(document.read(fixture("run_ok.json")), single_check(100))
        self.assertAlmostEqual(placement.work_seconds(phases),
                               100 / 50000 + 50 / 200000 + 10 / 100000 + 50 / 40000)
        # A workload of no operations adds nothing.
        phases["query"].update(n=0, throughput=0)
        self.assertAlmostEqual(placement.work_seconds(phases), 100 / 50000 + 50 / 200000 + 50 / 40000)


if __name__ == "__main__":
    unittest.main()
