"""The user's own workload in a sweep (--script, --init, --db): passed as
typed to every run, each file hashed into the context, the user's
database never changed, workloads named by script in every output, two
sweeps of different scripts compared with that said, and a counted run's
loop counted per script."""

import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from common import BIN, FIXTURES, SWEEP, needs_binary, read, read_json
from wrenmill_sweep import scripts
from wrenmill_sweep.kinds.counted import callgrind
from wrenmill_sweep.results import Run

FAKE = os.path.join(FIXTURES, "fake-wrenmill-scripts")
QUICK = ["--repeat", "1", "--warmup", "0", "--cpu", "none", "--seed", "3"]


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Tmp(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.args_log = os.path.join(self.tmp, "args.jsonl")
        self.reads = self.write("reads.sql", "SELECT 1;\n")
        self.bumps = self.write("bumps.sql", "UPDATE t SET v = v + 1;\n")
        self.init = self.write("init.sql", "CREATE TABLE t(v);\n")
        self.db = self.write("mine.db", "SQLite format 3\0" + "x" * 100)
        self.wal = self.write("mine.db-wal", "log")

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def sweep(self, *extra, out="out", mode=None, binary=FAKE):
        env = dict(os.environ, FAKE_WRENMILL_ARGS=self.args_log)
        env.pop("FAKE_WRENMILL", None)
        if mode:
            env["FAKE_WRENMILL"] = mode
        return subprocess.run([sys.executable, SWEEP, "--binary", binary, "--out",
                               os.path.join(self.tmp, out), "--dir", self.tmp] + QUICK +
                              list(extra), capture_output=True, text=True, env=env)

    def runs(self):
        with open(self.args_log) as f:
            runs = [json.loads(line) for line in f]
        # Not the settings check's runs of N = 0.
        return [a for a in runs if a[a.index("--json") + 2] != "0"]

    def scripted(self, *extra, **kw):
        return self.sweep("--script", self.reads + "@3", "--script", self.bumps, "--init",
                          self.init, "--db", self.db, "--flavours", "ram,durable", "--n", "40",
                          *extra, **kw)


class Sweep(Tmp):
    def test_every_run_gets_the_files_as_typed_and_the_context_their_hashes(self):
        before = {p: sha(p) for p in (self.db, self.wal)}
        res = self.scripted()
        self.assertEqual(res.returncode, 0, res.stderr)
        runs = self.runs()
        self.assertEqual(len(runs), 2)
        for words in runs:
            self.assertEqual(words[:8], ["--script", self.reads + "@3", "--script", self.bumps,
                                         "--init", self.init, "--db", self.db])
        # The fake refuses a directory that is not empty, or one holding --db:
        # each durable run had a fresh one of its own.
        durable = next(w for w in runs if "durable" in w)
        self.assertEqual(durable[-3], "durable")
        self.assertNotEqual(os.path.realpath(durable[-1]), os.path.realpath(self.tmp))
        self.assertEqual({p: sha(p) for p in (self.db, self.wal)}, before)
        doc = read_json(os.path.join(self.tmp, "out", "results.json"))
        c = doc["context"]["scripts"]
        self.assertEqual(c["scripts"], [
            {"path": self.reads + "", "name": "reads", "weight": 3, "size": 10,
             "sha256": sha(self.reads)},
            {"path": self.bumps, "name": "bumps", "weight": 1, "size": 24,
             "sha256": sha(self.bumps)}])
        self.assertEqual(c["init"], {"path": self.init, "size": 19, "sha256": sha(self.init)})
        self.assertEqual(c["db"]["sha256"], sha(self.db))
        self.assertEqual(c["db"]["wal"], {"path": self.wal, "size": 3, "sha256": sha(self.wal)})
        for r in doc["runs"]:
            self.assertEqual(list(r["phases"]), ["reads", "bumps"])
            self.assertEqual(sum(p["n"] for p in r["phases"].values()), 40)
            self.assertEqual(r["init"], {"statements": 3, "seconds": 0.001})
            self.assertNotIn("query_rows", r)  # null: no query workload ran
        summary = read(os.path.join(self.tmp, "out", "summary.md"))
        for name in ("reads", "bumps"):
            self.assertIn("| %s |" % name, summary)
        self.assertNotIn("| seed |", summary)
        self.assertIn("| durable variant | N | reads | bumps |", summary)
        self.assertIn("| SQLite 3.0.0, ram | 40 | 3 | 0.001000 | 0.001000 | 0.001000 |", summary)
        for r in doc["runs"]:
            self.assertEqual([(x["script"], x["line"], x["operations"]) for x in r["statements"]],
                             [("reads", 1, r["phases"]["reads"]["n"]),
                              ("bumps", 1, r["phases"]["bumps"]["n"])])
        ram = next(r for r in doc["runs"] if r["flavour"] == "ram")
        self.assertIn("| SQLite 3.0.0, ram | 40 | bumps:1 | %d | 1,000 | 2,000 | 1.00 |"
                      % ram["phases"]["bumps"]["n"], summary)
        bmf = read_json(os.path.join(self.tmp, "out", "bmf.json"))
        self.assertEqual(sorted(k.rsplit(": ", 1)[1] for k in bmf), ["bumps"] * 2 + ["reads"] * 2)

    def test_a_database_that_changes_stops_the_sweep(self):
        for mode, line in (
                ("touch-db", "--db %s: the database changed while the sweep ran (size or "
                 "modification time): runs after it would not run what the earlier ones ran"),
                ("shm", "--db %s: a -shm appeared beside it while the sweep ran: a run may have "
                 "opened the database itself")):
            with self.subTest(mode):
                if os.path.exists(self.args_log):
                    os.remove(self.args_log)
                res = self.scripted("--repeat", "2", "--force", mode=mode)
                self.assertEqual(res.returncode, 1, res.stderr)
                self.assertIn(line % self.db, res.stderr)
                self.assertEqual(len(self.runs()), 1)

    def test_a_document_that_will_not_do_fails_the_run(self):
        for mode, line in (("miscount", "the scripts' phases count 39 units in all, not the "
                            "N = 40 the run was given"),
                           ("bad-statement", "the statement reads:1's rows is -1, not a count")):
            with self.subTest(mode):
                res = self.scripted("--force", mode=mode)
                self.assertEqual(res.returncode, 1, res.stderr)
                self.assertIn(line, res.stderr)

    def test_without_the_options_runs_are_as_before(self):
        res = self.sweep("--flavours", "ram", "--n", "20")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(self.runs(), [["--json", "ram", "20"]])
        doc = read_json(os.path.join(self.tmp, "out", "results.json"))
        self.assertNotIn("scripts", doc["context"])
        self.assertNotIn("init", doc["runs"][0])


class Refused(Tmp):
    def test_refusals(self):
        missing = os.path.join(self.tmp, "nosuch.sql")
        cases = [
            (["--init", "x.sql"], "--init needs --script: a sweep runs scripts on the store it "
             "makes"),
            (["--db", "x.db"], "--db needs --script: a sweep runs scripts on the store it makes"),
            (["--script", "x.sql", "--readers", "2"], "--script: scripts run in sweeps of "
             "single runs (timed or counted); concurrent runs of scripts are not built yet"),
            (["--script", missing], "refuses --script %s --json ram 10000: wrenmill: %s: No such "
             "file or directory" % (missing, missing)),
        ]
        for args, line in cases:
            with self.subTest(args):
                res = self.sweep("--flavours", "ram", *args)
                self.assertEqual(res.returncode, 2, res.stderr)
                self.assertEqual(len(res.stderr.splitlines()), 1, res.stderr)
                self.assertIn(line, res.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "out")))

    def test_weights_split_as_the_binary_splits_them(self):
        for text, want in (("a.sql", ("a.sql", None)), ("a.sql@2", ("a.sql", "2")),
                           ("filen@me@1", ("filen@me", "1")), ("x@y.sql", ("x@y.sql", None)),
                           ("@3", ("@3", None))):
            self.assertEqual(scripts.split_weight(text), want)


class Compare(Tmp):
    def compare(self, a, b):
        return subprocess.run([sys.executable, SWEEP, "compare", os.path.join(self.tmp, a,
                                                                              "results.json"),
                               os.path.join(self.tmp, b, "results.json"), "--out",
                               os.path.join(self.tmp, "cmp-" + a + b)],
                              capture_output=True, text=True)

    def test_says_what_differs_between_the_sweeps_workloads(self):
        for out in ("a", "same"):
            self.assertEqual(self.scripted("--repeat", "4", out=out).returncode, 0)
        with open(self.bumps, "a") as f:
            f.write("-- changed\n")
        self.assertEqual(self.scripted("--repeat", "4", out="b").returncode, 0)
        same = self.compare("a", "same")
        self.assertEqual(same.returncode, 0, same.stderr)
        self.assertNotIn("script", same.stderr)
        md = read(os.path.join(self.tmp, "cmp-asame", "compare.md"))
        self.assertNotIn("differs:", md)
        self.assertIn("| reads |", md.replace("| ram | 40 | reads |", "| reads |"))
        res = self.compare("a", "b")
        self.assertEqual(res.returncode, 0, res.stderr)
        line = "The script bumps differs: A %s (sha256 %s), B %s (sha256 %s)." % (
            self.bumps, "", self.bumps, "")
        self.assertIn("note: " + line.split(" (sha256")[0], res.stderr)
        md = read(os.path.join(self.tmp, "cmp-ab", "compare.md"))
        self.assertIn("A change below may be the workload's or the data's, not the engine's.", md)
        rows = [r for r in md.splitlines() if r.startswith("| ram | 40 |")]
        self.assertEqual([r.split(" | ")[2] for r in rows], ["reads", "bumps"])
        self.assertTrue(rows[0].endswith("| - |"), rows[0])
        self.assertIn("script: A ", rows[1])

    def test_scripts_against_the_built_in_workloads_are_refused(self):
        self.assertEqual(self.scripted(out="a").returncode, 0)
        self.assertEqual(self.sweep("--flavours", "ram,durable", "--n", "40",
                                    out="b").returncode, 0)
        res = self.compare("a", "b")
        self.assertEqual(res.returncode, 1)
        self.assertIn("share no workload: A ran reads, bumps, B ran seed, read, query, write",
                      res.stderr)


def dump(directory, part, trigger, ir):
    with open(os.path.join(directory, "callgrind.out.%d" % part), "w") as f:
        f.write("version: 1\npart: %d\ndesc: Trigger: %s\nevents: Ir\nsummary: %d\n"
                "totals: %d\n" % (part, trigger, ir, ir))


class Counted(unittest.TestCase):
    """A script run's one loop, marked "scripts", counted: the script's
    own with one script, all of them together with several."""

    def counted(self, phases):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        dump(d, 1, "Client Request: before scripts", 500)
        dump(d, 2, "Client Request: scripts", 40000)
        dump(d, 3, "Program termination", 100)
        run = Run(flavour="ram", n=40, phases=phases)
        return callgrind.add_script_counts(run, d)

    def test_one_script_and_several(self):
        one = self.counted({"reads": {"n": 40, "throughput": 9.0, "p50": 1, "p99": 2}})
        self.assertEqual(one.phases["reads"]["instructions"], 40000)
        self.assertEqual(one.phases["reads"]["instructions_per_op"], 1000)
        self.assertEqual(one.instructions, {"total": 40600, "outside": 600})
        two = self.counted({"reads": {"n": 30, "throughput": 6.0, "p50": 1, "p99": 2},
                            "bumps": {"n": 10, "throughput": 2.0, "p50": 3, "p99": 5}})
        self.assertEqual(two.phases, {"reads+bumps": {
            "n": 40, "throughput": 8.0, "p50": 3, "p99": 5, "units": {"reads": 30, "bumps": 10},
            "instructions": 40000, "instructions_per_op": 1000.0}})


INIT = ("CREATE TABLE IF NOT EXISTS items(k INTEGER, v INTEGER);\n"
        "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < :n - 1)\n"
        "INSERT INTO items SELECT i % 10, i FROM c;\n")
READS = "\\set k random(0, 9)\nSELECT v FROM items WHERE k = :k LIMIT 1;\n"
BUMPS = "\\set k random(0, 9)\nBEGIN;\nUPDATE items SET v = v + 1 WHERE k = :k;\nCOMMIT;\n"


@needs_binary
class Real(Tmp):
    """The real binary's runs of two tiny scripts, from an init on a copy
    of a real SQLite database with a -wal, over ram and durable."""

    def setUp(self):
        super().setUp()
        self.reads = self.write("reads.sql", READS)
        self.bumps = self.write("bumps.sql", BUMPS)
        self.init = self.write("init.sql", INIT)
        os.remove(self.db)
        os.remove(self.wal)
        # A writer left open keeps its last commit in the -wal.
        self.conn = sqlite3.connect(self.db)
        self.addCleanup(self.conn.close)
        self.conn.execute("PRAGMA journal_mode=WAL")
        self.conn.execute("PRAGMA wal_autocheckpoint=0")
        self.conn.execute("CREATE TABLE items(k INTEGER, v INTEGER)")
        self.conn.execute("INSERT INTO items VALUES (0, 5)")
        self.conn.commit()

    def real(self, *extra, out="out"):
        return self.sweep("--script", self.reads + "@3", "--script", self.bumps, "--init",
                          self.init, "--db", self.db, "--flavours", "ram,durable", "--n", "60",
                          *extra, out=out, binary=BIN)

    def test_a_sweep_of_two_scripts_and_a_compare_of_two(self):
        files = sorted(os.listdir(self.tmp))
        before = {p: sha(p) for p in (self.db, self.db + "-wal")}
        self.assertGreater(os.path.getsize(self.db + "-wal"), 0)
        for out in ("a", "b"):
            res = self.real("--repeat", "2", out=out)
            self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual({p: sha(p) for p in before}, before)
        self.assertEqual(sorted(f for f in os.listdir(self.tmp) if f not in ("a", "b")), files)
        doc = read_json(os.path.join(self.tmp, "a", "results.json"))
        self.assertEqual(doc["context"]["scripts"]["db"]["wal"]["sha256"], before[self.wal])
        self.assertEqual(len(doc["runs"]), 4)
        for r in doc["runs"]:
            self.assertNotIn("error", r)
            self.assertEqual(list(r["phases"]), ["reads", "bumps"])
            self.assertEqual(r["phases"]["reads"]["n"] + r["phases"]["bumps"]["n"], 60)
            self.assertEqual(r["init"]["statements"], 2)
            self.assertEqual([(x["script"], x["line"]) for x in r["statements"]],
                             [("reads", 2), ("bumps", 2), ("bumps", 3), ("bumps", 4)])
        summary = read(os.path.join(self.tmp, "a", "summary.md"))
        self.assertIn("| durable variant | N | reads | bumps |", summary)
        res = subprocess.run([sys.executable, SWEEP, "compare",
                              os.path.join(self.tmp, "a", "results.json"),
                              os.path.join(self.tmp, "b", "results.json"), "--out",
                              os.path.join(self.tmp, "cmp")], capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertNotIn("differs", res.stderr)
        md = read(os.path.join(self.tmp, "cmp", "compare.md"))
        self.assertEqual(sorted(r.split(" | ")[2] for r in md.splitlines()
                                if r.startswith(("| ram | 60 |", "| durable | 60 |"))),
                         ["bumps", "bumps", "reads", "reads"])

    @unittest.skipUnless(shutil.which("valgrind"), "counting needs valgrind")
    @unittest.skipIf(os.environ.get("WRENMILL_SANITIZE") == "1",
                     "a sanitized binary does not run under valgrind")
    def test_a_counted_sweep(self):
        res = self.real("--measure", "instructions", "--flavours", "ram")
        if "does not mark its timed loops" in res.stderr:
            self.skipTest("the binary was built without valgrind's client header")
        self.assertEqual(res.returncode, 0, res.stderr)
        r = read_json(os.path.join(self.tmp, "out", "results.json"))["runs"][0]
        cell = r["phases"]["reads+bumps"]
        self.assertEqual(sum(cell["units"].values()), 60)
        self.assertEqual(cell["instructions_per_op"], cell["instructions"] / 60)
        self.assertEqual(cell["instructions"] + r["instructions"]["outside"],
                         r["instructions"]["total"])
        res = self.sweep("--script", self.reads, "--init", self.init, "--flavours", "ram",
                         "--n", "60", "--measure", "instructions", out="one", binary=BIN)
        self.assertEqual(res.returncode, 0, res.stderr)
        r = read_json(os.path.join(self.tmp, "one", "results.json"))["runs"][0]
        self.assertGreater(r["phases"]["reads"]["instructions_per_op"], 0)


if __name__ == "__main__":
    unittest.main()
