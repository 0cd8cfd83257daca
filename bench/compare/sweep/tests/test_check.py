"""The binaries judge the sweep's runs: each distinct run of the plan asked
once with --check before any run, a refusal said in one line naming the
binary and the run in the binary's words, a binary that cannot answer
--check refused by name; each run read against its --check."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import FIXTURES, SWEEP, read_json

SHAPE = os.path.join(FIXTURES, "fake-wrenmill-shape")
CONCURRENT = os.path.join(FIXTURES, "fake-wrenmill-concurrent")
FAIL = os.path.join(FIXTURES, "fake-wrenmill-fail")
QUICK = ["--warmup", "1", "--cpu", "none", "--seed", "2"]


class Asked(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.out = os.path.join(self.tmp, "out")
        self.log = os.path.join(self.tmp, "checks.jsonl")

    def sweep(self, binary, *args, **env):
        return subprocess.run([sys.executable, SWEEP, "--binary", binary, "--out", self.out,
                               "--dir", self.tmp] + QUICK + list(args), capture_output=True,
                              text=True, env=dict(os.environ, FAKE_CHECK_LOG=self.log, **env))

    def checks(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def test_each_distinct_run_once_before_any_run(self):
        """Two N, two flavours, two keys and three repetitions with a warm-up
        make 8 distinct runs of 2 x 3 + 2 runs each: 8 checks, each of a
        distinct run, a durable one with its settings' variable; none of
        them after the first run (the sweep's lines start after them)."""
        res = self.sweep(SHAPE, "--flavours", "ram,durable", "--n", "100,200", "--repeat", "3",
                         "--keys", "uniform,zipfian")
        self.assertEqual(res.returncode, 0, res.stderr)
        checks = self.checks()
        self.assertEqual(len(checks), 8)
        self.assertEqual(len({json.dumps(c) for c in checks}), 8)
        for args, settings in checks:
            flavour = "durable" if "durable" in args else "ram"
            self.assertEqual(settings, "_journal_mode=WAL&_synchronous=FULL"
                             if flavour == "durable" else None)
            # A durable run is checked against a directory, as it runs in one.
            self.assertEqual(len(args) - args.index(flavour), 3 if flavour == "durable" else 2)
        doc = read_json(os.path.join(self.out, "results.json"))
        self.assertEqual(len(doc["runs"]), 2 * 2 * 2 * 3)
        ran = set()
        for r in doc["runs"]:
            words = [w for w in r["command"] if not w.startswith("WRENMILL_")][1:]
            ran.add(tuple(words[:-1] if r["flavour"] == "durable" else words))
        self.assertEqual(ran, {tuple(a[:a.index("durable") + 2] if "durable" in a else a)
                               for a, _ in checks})
        self.assertEqual(os.listdir(self.tmp), ["checks.jsonl", "out"])  # no check's directory

    def test_a_refusal_in_the_binarys_words(self):
        """The first run refused stops the sweep before anything is made:
        one line naming the binary and the run, the binary's own line."""
        res = self.sweep(SHAPE, "--flavours", "durable", "--n", "100", "--keys", "uniform,odd",
                         FAKE_CHECK_REFUSES="odd")
        self.assertEqual(res.returncode, 2, res.stderr)
        self.assertEqual(res.stderr.splitlines(), [
            "wrenmill-sweep: %s refuses WRENMILL_SETTINGS=_journal_mode=WAL&_synchronous=FULL "
            "--keys odd --json durable 100: wrenmill: odd: refused" % SHAPE])
        self.assertFalse(os.path.exists(self.out))

    def test_a_binary_that_cannot_answer(self):
        """A build from before --check is refused by name, whichever way it
        says it does not know the option."""
        for binary, env in ((SHAPE, {"FAKE_CHECK": "old"}), (FAIL, {"FAKE_CHECK": "old"}),
                            (CONCURRENT, {"FAKE_CHECK": "old"})):
            with self.subTest(binary):
                extra = ["--readers", "1", "--seconds", "0.1"] if binary == CONCURRENT else []
                res = self.sweep(binary, "--flavours", "ram", "--n", "100", *extra, **env)
                self.assertEqual(res.returncode, 2, res.stderr)
                self.assertEqual(res.stderr.splitlines(), [
                    "wrenmill-sweep: --binary %s cannot answer --check, so it cannot judge this "
                    "sweep's runs: an older build? (it said: wrenmill: \"--check\" is not an "
                    "option)" % binary])
                self.assertFalse(os.path.exists(self.out))

    def test_the_load_told_apart_as_the_binary_reads_it(self):
        """Two rates the binary reads as one are one item given twice; two it
        reads apart are two settings."""
        base = ["--flavours", "ram", "--n", "100", "--readers", "1", "--seconds", "0.1",
                "--repeat", "1"]
        res = self.sweep(CONCURRENT, *base, "--reader-rate", "100,100.000")
        self.assertEqual((res.returncode, res.stderr.splitlines()),
                         (2, ["wrenmill-sweep: --reader-rate 100.000: given twice"]))
        res = self.sweep(CONCURRENT, *base, "--reader-rate", "100,100.001")
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(self.out, "results.json"))
        self.assertEqual(len(doc["runs"]), 2)


class AFifthWorkload(unittest.TestCase):
    def test_is_swept_as_the_others_are(self):
        """A binary whose --check names a fifth workload: its runs are read
        with it, the summary, the ratios and bmf.json have it."""
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        out = os.path.join(tmp, "out")
        copy = os.path.join(tmp, "b", "wrenmill")
        os.makedirs(os.path.dirname(copy))
        shutil.copy(SHAPE, copy)
        res = subprocess.run([sys.executable, SWEEP, "--binary", SHAPE, "--binary", copy,
                              "--out", out, "--dir", tmp, "--flavours", "ram", "--n", "100",
                              "--repeat", "2"] + QUICK, capture_output=True, text=True,
                             env=dict(os.environ, FAKE_FIFTH="1"))
        self.assertEqual(res.returncode, 0, res.stderr)
        doc = read_json(os.path.join(out, "results.json"))
        self.assertEqual([list(r["phases"]) for r in doc["runs"]],
                         [["seed", "read", "query", "write", "scan"]] * 4)
        self.assertEqual({r["phases"]["scan"]["n"] for r in doc["runs"]}, {25})
        self.assertEqual({x["phase"] for x in doc["ratios"]},
                         {"seed", "read", "query", "write", "scan"})
        with open(os.path.join(out, "summary.md")) as f:
            self.assertIn("| seed | read | query | write | scan |", f.read())
        self.assertTrue(any(name.endswith(": scan") for name in
                            read_json(os.path.join(out, "bmf.json"))))
