"""The gate: thresholds read and refused, figures judged against them,
and whole gates of fake builds (a slower, a faster, a failing candidate, a
regression not confirmed, a worse tail alone) and of the real binary (an
A/A gate passes), each with its exit status and gate.json."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import BIN, FIXTURES, SWEEP, load, needs_check, read, read_json
from wrenmill_sweep import gate, machine
from wrenmill_sweep.errors import SweepError

FAKE = os.path.join(FIXTURES, "fake-wrenmill-gate")


class Thresholds(unittest.TestCase):
    def test_read(self):
        cases = [
            ("p99=10%", {(None, "p99"): 0.10}),
            ("p99=10%,seed:throughput=2%", {(None, "p99"): 0.10, ("seed", "throughput"): 0.02}),
            ("instructions=0.5%, p99.9=25%", {(None, "instructions"): 0.005,
                                              (None, "p99.9"): 0.25}),
        ]
        for text, want in cases:
            with self.subTest(text):
                self.assertEqual(gate.parse_thresholds(text), want)

    def test_refused(self):
        cases = [("p99", "not [NAME:]FIGURE=P%"), ("p99=10", "not [NAME:]FIGURE=P%"),
                 ("", "not [NAME:]FIGURE=P%"), ("p99=10%,", "not [NAME:]FIGURE=P%"),
                 ("p95=10%", "p95 is not a figure"), ("p99=0%", "above 0"),
                 ("p99=-1%", "above 0"), ("p99=x%", "above 0"), ("p99=inf%", "above 0"),
                 ("p99=1%,p99=2%", "given twice")]
        for text, words in cases:
            with self.subTest(text):
                with self.assertRaises(SweepError) as e:
                    gate.parse_thresholds(text)
                self.assertIn(words, str(e.exception))

    def test_the_most_specific_threshold_applies(self):
        t = gate.parse_thresholds("throughput=3%,seed:throughput=2%")
        self.assertEqual(gate.threshold(t, "throughput", ["seed"]), 0.02)
        self.assertEqual(gate.threshold(t, "throughput", ["read"]), 0.03)
        self.assertEqual(gate.threshold(t, "p99", ["read"]), gate.DEFAULTS["p99"])


class Verdicts(unittest.TestCase):
    def test_an_interval_against_its_threshold(self):
        # (figure, low, high, decidable, verdict) with a 5% threshold.
        cases = [("throughput", 0.80, 0.90, True, "regression"),
                 ("throughput", 0.90, 0.96, True, "undecided"),
                 ("throughput", 0.96, 1.02, True, "pass"),
                 ("throughput", 1.06, 1.10, True, "improvement"),
                 ("throughput", 0.80, 0.90, False, "undecided"),
                 ("p99", 1.06, 1.20, True, "regression"),
                 ("p99", 1.00, 1.06, True, "undecided"),
                 ("p99", 0.98, 1.04, True, "pass"),
                 ("p99", 0.50, 0.90, True, "improvement"),
                 ("instructions", 1.051, 1.051, True, "regression"),
                 ("instructions", 1.0, 1.0, True, "pass")]
        for figure, lo, hi, decidable, want in cases:
            with self.subTest((figure, lo, hi)):
                f = gate.Figure("ram", None, 10, "seed", figure, (lo + hi) / 2, lo, hi,
                                decidable, 0.05)
                self.assertEqual(f.judge().verdict, want)


def builds(test, **lines):
    """Two fake builds in a temporary directory: the baseline as the
    fixture is, the candidate with the fixture's lines NAME=VALUE changed."""
    tmp = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, tmp)
    text = read(FAKE)
    for name, value in lines.items():
        text = text.replace("\n%s=%s\n" % (name, {"SPEED": "100", "P99": "2"}.get(name, "")),
                            "\n%s=%s\n" % (name, value))
    paths = []
    for name, body in (("base", read(FAKE)), ("cand", text)):
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.write(body)
        os.chmod(path, 0o755)
        paths.append(path)
    return tmp, paths[0], paths[1]


def run_gate(tmp, base, cand, *args):
    out = os.path.join(tmp, "out")
    res = subprocess.run([sys.executable, SWEEP, "gate", "--baseline", base, "--candidate", cand,
                          "--flavours", "ram", "--n", "100", "--cpu", "none", "--warmup", "0",
                          "--measure", "time", "--out", out] + list(args),
                         capture_output=True, text=True, timeout=300)
    return res, out


def verdicts(out, figure="throughput"):
    return {f["workload"]: f["verdict"] for f in read_json(os.path.join(out, "gate.json"))["figures"]
            if f["figure"] == figure}


class Gates(unittest.TestCase):
    def test_a_slower_candidate_fails_after_confirmation(self):
        tmp, base, cand = builds(self, SPEED="80")
        res, out = run_gate(tmp, base, cand)
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertEqual(verdicts(out), dict.fromkeys(("seed", "read", "query", "write"),
                                                      "regression"))
        self.assertEqual(set(verdicts(out, "p99").values()), {"pass"})
        doc = read_json(os.path.join(out, "gate.json"))
        self.assertEqual(doc["result"], "fail")
        self.assertEqual(doc["confirmation"]["blocks"], 6)
        f = doc["figures"][0]
        self.assertEqual((f["ratio"], f["interval"], f["threshold"], f["measure"]),
                         (0.8, [0.8, 0.8], 0.05, "time"))
        confirmation = read_json(os.path.join(out, "confirmation.json"))
        self.assertEqual(len(confirmation["runs"]), 12)  # fresh blocks, both builds
        self.assertEqual(len(read_json(os.path.join(out, "results.json"))["runs"]), 12)
        md = read(os.path.join(out, "gate.md"))
        self.assertIn("| **regression** | seed | ram | 100 | throughput | 0.800 | "
                      "[0.800\u20130.800] | -5% |", md)
        # Regressions first.
        rows = [line for line in md.splitlines() if line.startswith("| ") and "ram" in line]
        self.assertEqual([("regression" in r) for r in rows], [True] * 4 + [False] * 4)
        for name in ("summary.md", "bmf.json"):
            self.assertTrue(os.path.isfile(os.path.join(out, name)), name)
        self.assertEqual(res.stdout.splitlines()[0], "gate: fail: 4 regressions confirmed")
        # report.html shows gate.json's verdicts in the answer's place, each
        # with its threshold, the regressions first.
        page = read(os.path.join(out, "report.html"))
        self.assertIn("The gate&#x27;s verdicts (gate.json: fail)", page)
        answer = page[page.index('id="answer-table"'):]
        answer = answer[:answer.index("</table>")]
        self.assertIn("<th>threshold</th>", answer)
        cells = re.findall(r'<td class="verdict">([^<]*)</td>', answer)
        self.assertEqual(cells, [f["verdict"] for f in doc["figures"]])
        self.assertEqual(cells[:4], ["regression"] * 4)
        self.assertIn("5%", answer)

    def test_an_improvement_or_an_equal_build_passes(self):
        for speed, want in (("120", "improvement"), ("100", "pass"), ("97", "pass")):
            with self.subTest(speed):
                tmp, base, cand = builds(self, SPEED=speed)
                res, out = run_gate(tmp, base, cand, *(["--allow-same"] if speed == "100" else []))
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(set(verdicts(out).values()), {want})
                self.assertFalse(os.path.exists(os.path.join(out, "confirmation.json")))

    def test_a_worse_tail_fails_though_throughput_is_the_same(self):
        tmp, base, cand = builds(self, P99="3")
        res, out = run_gate(tmp, base, cand)
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertEqual(set(verdicts(out, "p99").values()), {"regression"})
        self.assertEqual(set(verdicts(out).values()), {"pass"})
        # A threshold above the change lets it pass.
        res, out = run_gate(tmp, base, cand, "--threshold", "p99=60%", "--force")
        self.assertEqual(res.returncode, 0, res.stderr)

    def test_a_regression_not_seen_again_passes(self):
        # Slow in the first round's 6 runs only.
        tmp, base, cand = builds(self, SPEED="80", SLOW_RUNS="6")
        res, out = run_gate(tmp, base, cand)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(set(verdicts(out).values()), {"not confirmed"})

    def test_undecided_passes_with_a_warning_or_fails_under_strict(self):
        # A ratio of exactly 0.8 against a 20% threshold: never decided.
        tmp, base, cand = builds(self, SPEED="80")
        args = ["--threshold", "throughput=20%", "--budget", "1"]
        res, out = run_gate(tmp, base, cand, *args)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("undecided", res.stderr.splitlines()[-1])
        self.assertEqual(set(verdicts(out).values()), {"undecided"})
        res, out = run_gate(tmp, base, cand, *args, "--strict", "--force")
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertEqual(read_json(os.path.join(out, "gate.json"))["result"], "fail")

    def test_a_failing_run_cannot_be_judged(self):
        tmp, base, cand = builds(self, FAIL="1")
        res, out = run_gate(tmp, base, cand)
        self.assertEqual(res.returncode, 3, res.stderr)
        self.assertIn("could not judge", res.stderr)
        self.assertFalse(os.path.exists(os.path.join(out, "gate.json")))


class Concurrent(unittest.TestCase):
    def test_a_slower_concurrent_candidate_fails_per_role(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        fake = os.path.join(FIXTURES, "fake-wrenmill-concurrent")
        paths = []
        for name, slower in (("base", "1"), ("cand", "0.8")):
            path = os.path.join(tmp, name)
            with open(path, "w") as f:
                f.write('#!/bin/sh\nFAKE_SLOWER=%s exec %s %s "$@"\n' % (slower, sys.executable,
                                                                         fake))
            os.chmod(path, 0o755)
            paths.append(path)
        res, out = run_gate(tmp, paths[0], paths[1], "--readers", "2", "--writers", "1",
                            "--seconds", "1", "--measure", "time")
        self.assertEqual(res.returncode, 1, res.stderr)
        doc = read_json(os.path.join(out, "gate.json"))
        got = {(f["role"], f["figure"]): (f["verdict"], f["ratio"]) for f in doc["figures"]}
        self.assertEqual(got[("reader", "throughput")], ("regression", 0.8))
        self.assertEqual(got[("writer", "throughput")], ("regression", 0.8))
        self.assertEqual(got[("reader", "p99")][0], "regression")
        self.assertTrue(all("load" in f and "workload" not in f for f in doc["figures"]))
        self.assertIn("| role |", read(os.path.join(out, "gate.md")))

    def test_client_types_judged_with_their_thresholds(self):
        """A client role's operation types are figures of their own; a
        threshold names a type as "client/read" or "read", else the role's
        applies; a type the runs do not draw is refused, the types listed."""
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        fake = os.path.join(FIXTURES, "fake-wrenmill-concurrent")
        paths = []
        for name, slower in (("base", "1"), ("cand", "0.8")):
            path = os.path.join(tmp, name)
            with open(path, "w") as f:
                f.write('#!/bin/sh\nFAKE_SLOWER=%s exec %s %s "$@"\n' % (slower, sys.executable,
                                                                         fake))
            os.chmod(path, 0o755)
            paths.append(path)
        load = ("--clients", "1", "--mix", "read=75,update=25", "--seconds", "1",
                "--measure", "time")
        for thresholds in ("read:throughput=30%,client:p99=500%",
                           "client/read:throughput=30%,client:p99=500%"):
            with self.subTest(thresholds):
                res, out = run_gate(tmp, paths[0], paths[1], *load, "--threshold", thresholds)
                self.assertEqual(res.returncode, 1, res.stderr)
                doc = read_json(os.path.join(out, "gate.json"))
                got = {(f["role"], f["figure"]): (f["verdict"], f["threshold"])
                       for f in doc["figures"]}
                self.assertEqual(got[("client/read", "throughput")], ("pass", 0.3))
                self.assertEqual(got[("client/update", "throughput")], ("regression", 0.05))
                self.assertEqual(got[("client", "throughput")], ("regression", 0.05))
                self.assertEqual(got[("client/update", "p99")], ("pass", 5.0))
                self.assertEqual(got[("client/read", "p99.9")][1], 0.2)
                # The fake's scan completes nothing: not a figure.
                self.assertNotIn(("client/scan", "throughput"), got)
                shutil.rmtree(out)
        for thresholds in ("client/scan:p99=5%", "scan:p99=5%"):
            with self.subTest(thresholds):
                res, out = run_gate(tmp, paths[0], paths[1], *load, "--threshold", thresholds)
                self.assertEqual(res.returncode, 2, res.stderr)
                self.assertEqual(res.stderr.splitlines()[-1],
                                 "wrenmill-sweep: --threshold %s: no workload %s in the gate's runs: "
                                 "they are seed, client, client/read, client/update"
                                 % (thresholds.split("=")[0], thresholds.split(":")[0]))
                self.assertFalse(os.path.exists(out))

    def test_a_concurrent_sweep_writes_bmf_json_by_role(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        out = os.path.join(tmp, "out")
        res = subprocess.run([sys.executable, SWEEP, "--binary", os.path.join(
            FIXTURES, "fake-wrenmill-concurrent"), "--readers", "1,2", "--writers", "1",
            "--seconds", "1", "--flavours", "ram", "--n", "100", "--cpu", "none", "--warmup", "0",
            "--repeat", "2", "--out", out], capture_output=True, text=True, timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr)
        got = read_json(os.path.join(out, "bmf.json"))
        self.assertEqual(sorted(got), ["ram, R=%d W=1 K=1 threads, N=100: %s" % (r, role)
                                       for r in (1, 2) for role in ("reader", "writer")])
        results = read_json(os.path.join(out, "results.json"))
        self.assertIn("bmf.json", results["files"])
        rates = [x["ops_per_s"] for r in results["runs"] for x in r["concurrent"]["roles"]
                 if x["role"] == "writer" and r["concurrent"]["readers"] == 2]
        w = got["ram, R=2 W=1 K=1 threads, N=100: writer"]
        self.assertEqual((w["throughput"]["lower_value"], w["throughput"]["upper_value"]),
                         (min(rates), max(rates)))
        self.assertIn("latency", w)


class Tails(unittest.TestCase):
    def test_a_sweeps_summary_flags_a_worse_tail_beside_the_same_throughput(self):
        for p99, worse in (("3", True), ("2", False)):
            with self.subTest(p99):
                tmp, base, cand = builds(self, P99=p99, SPEED="100" if p99 != "2" else "90")
                out = os.path.join(tmp, "out")
                res = subprocess.run([sys.executable, SWEEP, "--binary", base, "--binary", cand,
                                      "--flavours", "ram", "--n", "100", "--cpu", "none",
                                      "--warmup", "0", "--out", out], capture_output=True,
                                     text=True, timeout=300)
                self.assertEqual(res.returncode, 0, res.stderr)
                summary = read(os.path.join(out, "summary.md"))
                self.assertIn("## Tails side by side", summary)
                row = next(line for line in summary.splitlines() if "| p99 |" in line)
                self.assertEqual(row.count("**worse**"), 4 if worse else 0, row)
                self.assertEqual(row.count("1.50 [1.50–1.50] yes" if worse else
                                           "1.00 [1.00–1.00] no"), 4, row)
                # results.json records the same tails beside the ratios.
                tails = read_json(os.path.join(out, "results.json"))["tails"]
                p99s = [t for t in tails if t["percentile"] == "99"]
                self.assertEqual(len(p99s), 4)
                for t in p99s:
                    self.assertEqual((t["ratio"], t["ci_low"], t["ci_high"], t["stands_out"],
                                      t["worse"]), (1.5, 1.5, 1.5, True, True) if worse else
                                     (1.0, 1.0, 1.0, False, False))
                    self.assertEqual((t["variant"][0], t["base"][0], t["flavour"], t["n"]),
                                     (cand, base, "ram", 100))
                    self.assertEqual(set(t), {"flavour", "n", "variant", "base", "phase",
                                              "percentile", "ratio", "ci_low", "ci_high",
                                              "stands_out", "worse", "level", "blocks"})

    def test_compare_flags_a_worse_tail(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        for factor, worse in ((3, True), (1, False)):
            with self.subTest(factor):
                b = load("results_a.json")
                for r in b["runs"]:
                    for cell in r["phases"].values():
                        cell["p99"] *= factor
                path_b = os.path.join(tmp, "b%d.json" % factor)
                with open(path_b, "w") as f:
                    json.dump(b, f)
                out = os.path.join(tmp, "out%d" % factor)
                res = subprocess.run([sys.executable, SWEEP, "compare", os.path.join(
                    FIXTURES, "results_a.json"), path_b, "--out", out], capture_output=True,
                    text=True)
                self.assertEqual(res.returncode, 0, res.stderr)
                rows = [line for line in read(os.path.join(out, "compare.md")).splitlines()
                        if line.startswith("| ram ")]
                self.assertTrue(rows)
                for row in rows:
                    self.assertEqual("**worse**" in row, worse, row)
                    # The same throughput: a ratio of 1.00 that does not stand out.
                    self.assertRegex(row, r"^\| ram \| [0-9,]+ \| \w+ \| 1\.00 \[[0-9.]+"
                                     "\u2013[0-9.]+\\] no ")


class Refusals(unittest.TestCase):
    def test_one_line_status_2_before_any_run(self):
        tmp, base, cand = builds(self, SPEED="80")
        not_wrenmill = os.path.join(tmp, "true")
        with open(not_wrenmill, "w") as f:
            f.write("#!/bin/sh\necho hello\n")
        os.chmod(not_wrenmill, 0o755)
        same = os.path.join(tmp, "same")
        shutil.copy(base, same)
        cases = [([base, same], [], "the same build, byte for byte"),
                 ([base, base], [], "the same build, byte for byte"),
                 ([base, not_wrenmill], [], "--candidate %s cannot answer --check" % not_wrenmill),
                 ([not_wrenmill, base], [], "--baseline %s cannot answer --check" % not_wrenmill),
                 ([base, os.path.join(tmp, "none")], [], "not an executable file"),
                 ([base, cand], ["--threshold", "p99=10"], "not [NAME:]FIGURE=P%"),
                 ([base, cand], ["--threshold", "p50=10%"], "p50 is not a figure"),
                 ([base, cand], ["--threshold", "p99=0%"], "above 0"),
                 ([base, cand], ["--threshold", "sed:p99=1%"], "no workload sed"),
                 ([base, cand], ["--binary", base], "--binary: the gate runs"),
                 ([base, cand], ["--repeat", "3"], "--repeat: the gate runs"),
                 ([base, cand], ["--readers", "1", "--measure", "instructions"],
                  "--measure")]
        for (b, c), args, words in cases:
            with self.subTest(args or c):
                res, out = run_gate(tmp, b, c, *args)
                self.assertEqual(res.returncode, 2, res.stderr)
                self.assertEqual(len(res.stderr.splitlines()), 1, res.stderr)
                self.assertIn(words, res.stderr)
                self.assertFalse(os.path.exists(out))


class Testbeds(unittest.TestCase):
    def test_the_record(self):
        t = machine.testbed(tempfile.gettempdir())
        self.assertEqual(sorted(t), sorted(machine.TESTBED_KEYS))
        self.assertEqual(t["cores"], os.cpu_count())
        self.assertEqual(t["filesystem"], machine.filesystem_type(tempfile.gettempdir()))
        self.assertIn(t["governor"], (None, machine.governor()))

    def test_differences(self):
        old = {"cpu": "X", "cores": 4, "kernel": "Linux 6", "filesystem": "ext4"}
        new = dict(old, testbed={"cpu": "X", "cores": 4, "kernel": "Linux 6",
                                 "filesystem": "ext4", "device": "/dev/a", "governor": None})
        cases = [(old, old, []), (old, new, []), (new, new, []),
                 (new, dict(new, testbed=dict(new["testbed"], device="/dev/b")),
                  ["device: /dev/a against /dev/b"]),
                 (old, dict(old, cpu="Y", cores=8), ["cpu: X against Y", "cores: 4 against 8"])]
        for a, b, want in cases:
            with self.subTest((a, b)):
                self.assertEqual(machine.testbed_differences(a, b), want)

    def test_compare_says_so(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        b = load("results_b.json")
        b["context"]["cpu"] = "Another CPU"
        path_b = os.path.join(tmp, "b.json")
        with open(path_b, "w") as f:
            json.dump(b, f)
        out = os.path.join(tmp, "out")
        res = subprocess.run([sys.executable, SWEEP, "compare", os.path.join(FIXTURES,
                              "results_a.json"), path_b, "--out", out],
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("ran on different testbeds: cpu: Test CPU against Another CPU", res.stderr)
        self.assertIn("**A and B ran on different testbeds** (cpu: Test CPU against Another "
                      "CPU)", read(os.path.join(out, "compare.md")))
        self.assertEqual(read_json(os.path.join(out, "compare.json"))["testbeds"],
                         ["cpu: Test CPU against Another CPU"])


@needs_check
class RealGate(unittest.TestCase):
    def test_an_a_a_gate_of_the_real_binary_passes(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        # Counted where valgrind is, whose counts repeat: a timed A/A gate
        # of runs this short raises a false alarm now and then under load.
        # valgrind cannot run a binary built with the sanitizers.
        counted = (shutil.which("valgrind") is not None
                   and os.environ.get("WRENMILL_SANITIZE") != "1")
        res, out = run_gate(tmp, BIN, BIN, "--allow-same", "--n", "1000", "--budget", "60",
                            "--measure", "instructions" if counted else "time")
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(out, "gate.json"))
        self.assertEqual(doc["result"], "pass")
        self.assertEqual({f["workload"] for f in doc["figures"]},
                         {"seed", "read", "query", "write"})
        self.assertNotIn("regression", {f["verdict"] for f in doc["figures"]})
        self.assertEqual({f["figure"] for f in doc["figures"]},
                         {"instructions"} if counted else {"throughput", "p99", "p99.9"})
        results = read_json(os.path.join(out, "results.json"))
        self.assertEqual(len({r["binary"] for r in results["runs"]}), 2)  # the build and its copy

    def test_a_script_is_a_workload_by_its_stem(self):
        """--script runs the script in both builds (not the built-in
        workloads), its phase named by the file's stem, which a threshold
        names; a NAME no script has is refused, the scripts' names listed."""
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                            "workloads")
        script = ("--init", os.path.join(here, "orders-init.sql"),
                  "--script", os.path.join(here, "orders.sql"))
        res, out = run_gate(tmp, BIN, BIN, "--allow-same", *script,
                            "--threshold", "orderz:p99=5%")
        self.assertEqual(res.returncode, 2, res.stderr)
        self.assertEqual(res.stderr.splitlines(), [
            "wrenmill-sweep: --threshold orderz:p99: no workload orderz in the gate's runs: "
            "they are init, orders"])
        counted = (shutil.which("valgrind") is not None
                   and os.environ.get("WRENMILL_SANITIZE") != "1")
        res, out = run_gate(tmp, BIN, BIN, "--allow-same", "--n", "1000", "--budget", "60",
                            *script, "--measure", "instructions" if counted else "time",
                            "--threshold", "orders:%s=7%%" % ("instructions" if counted
                                                              else "throughput"))
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(out, "gate.json"))
        self.assertEqual({f["workload"] for f in doc["figures"]}, {"orders"})
        self.assertEqual({f["threshold"] for f in doc["figures"]
                          if f["figure"] in ("instructions", "throughput")}, {0.07})


if __name__ == "__main__":
    unittest.main()
