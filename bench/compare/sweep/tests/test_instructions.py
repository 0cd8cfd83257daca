"""Counting instructions under callgrind: the command line, callgrind's
output files read into per-workload counts, and real runs of the binary
under valgrind."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from common import BIN, FIXTURES, WORKLOADS, fixture, needs_binary, single_check
from wrenmill_sweep import document
from wrenmill_sweep.kinds.counted import callgrind as ins
from wrenmill_sweep.errors import SweepError
from wrenmill_sweep.results import Run

RAM_DIR = os.path.join(FIXTURES, "callgrind-ram")
OPS_20 = {"seed": 20, "read": 10, "query": 2, "write": 10}  # the operations of a run of N = 20


class CommandLine(unittest.TestCase):
    def test_callgrind_writes_into_the_runs_directory(self):
        cmd = ins.counted_command(["/b/wrenmill", "ram", "20"], "/tmp/run7")
        self.assertEqual(cmd[:2], ["valgrind", "--tool=callgrind"])
        self.assertIn("--callgrind-out-file=/tmp/run7/callgrind.out", cmd)
        self.assertIn("--log-file=/tmp/run7/valgrind.log", cmd)
        self.assertEqual(cmd[-3:], ["/b/wrenmill", "ram", "20"])
        self.assertFalse(any(c.startswith(("--cache-sim", "--LL")) for c in cmd))

    def test_cache_simulation_and_its_last_level_cache(self):
        cmd = ins.counted_command(["w", "durable", "5", "/d"], "/o", cache_sim=True,
                                  ll="33554432,16,64", valgrind="/opt/valgrind")
        self.assertEqual(cmd[0], "/opt/valgrind")
        self.assertIn("--cache-sim=yes", cmd)
        self.assertIn("--LL=33554432,16,64", cmd)
        # valgrind's options all come before the program's.
        self.assertEqual(cmd[-4:], ["w", "durable", "5", "/d"])

    def test_missing_valgrind_names_the_package(self):
        with self.assertRaises(SweepError) as e:
            ins.check_valgrind(which=lambda name: None)
        self.assertIn("Debian package: valgrind", str(e.exception))
        self.assertNotIn("\n", str(e.exception))
        self.assertEqual(ins.check_valgrind(which=lambda name: "/usr/bin/" + name),
                         "/usr/bin/valgrind")


class Dumps(unittest.TestCase):
    def test_a_dump_with_cache_simulation(self):
        d = ins.parse_dump(fixture("callgrind-cachesim.out.4"))
        self.assertEqual(d.part, 4)
        self.assertEqual(d.workload(WORKLOADS), "read")
        # The totals line, not the header's summary; the trailing event of
        # no cost, left out of the line, is zero.
        self.assertEqual(d.cost("Ir"), 381261)
        self.assertEqual(d.cost("D1mw"), 18)
        self.assertEqual(d.cost("DLmw"), 0)
        self.assertEqual(d.caches["LL"], "33554432 B, 64 B, 16-way associative")

    def test_triggers_that_are_not_a_workload(self):
        for trigger in ("Client Request: before seed", "Program termination",
                        "Client Request: seeds", "Client Request: rows"):
            text = "events: Ir\ndesc: Trigger: %s\ntotals: 5\n" % trigger
            self.assertIsNone(ins.parse_dump(text).workload(WORKLOADS), trigger)

    def test_summary_when_there_is_no_totals_line(self):
        self.assertEqual(ins.parse_dump("events: Ir Dr\nsummary: 7 3\n").totals, [7, 3])

    def test_not_a_callgrind_file(self):
        for text in ("", "seed 20 100 1 2\n", "events: Ir\n"):
            with self.assertRaises(SweepError):
                ins.parse_dump(text, "x")

    def test_the_dumps_of_a_run_in_the_order_written(self):
        dumps = ins.read_dumps(RAM_DIR)
        self.assertEqual([d.part for d in dumps], list(range(1, 10)))
        self.assertEqual(dumps[-1].trigger, "Program termination")


class Counts(unittest.TestCase):
    def test_workloads_and_the_rest_make_the_run(self):
        c = ins.read_counts(RAM_DIR, OPS_20)
        got = {p: c["phases"][p]["instructions"] for p in WORKLOADS}
        self.assertEqual(got, {"seed": 46000, "read": 4800, "query": 4400, "write": 16700})
        self.assertEqual(c["phases"]["seed"]["instructions_per_op"], 2300.0)
        self.assertEqual(c["phases"]["query"]["instructions_per_op"], 2200.0)
        self.assertEqual(c["outside"]["instructions"], 2500 + 700 + 300 + 90 + 1100)
        self.assertEqual(c["total"]["instructions"], 76590)
        self.assertEqual(sum(got.values()) + c["outside"]["instructions"], 76590)
        self.assertNotIn("d1_misses", c["phases"]["read"])

    def test_a_run_record_gets_its_counts(self):
        phases = {p: {"n": n, "throughput": 9, "p50": 1, "p99": 2} for p, n in OPS_20.items()}
        run = Run(flavour="ram", n=20, phases=phases)
        ins.add_counts(run, RAM_DIR)
        self.assertEqual(run.phases["write"],
                         {"n": 10, "throughput": 9, "p50": 1, "p99": 2,
                          "instructions": 16700, "instructions_per_op": 1670.0})
        self.assertEqual(run.instructions, {"total": 76590, "outside": 4690})
        self.assertIsNone(run.caches)
        # results.json keeps them, and reads them back.
        back = Run.from_json(json.loads(json.dumps(run.to_json())))
        self.assertEqual(back.instructions, run.instructions)
        self.assertEqual(back.phases["seed"]["instructions_per_op"], 2300.0)

    def test_simulated_misses_per_operation(self):
        d = ins.parse_dump(fixture("callgrind-cachesim.out.4"))
        others = [ins.Dump(0, "Client Request: " + p, d.events, [10] * 9, d.caches)
                  for p in WORKLOADS if p != "read"]
        c = ins.counts(others + [d], {"seed": 1, "read": 200, "query": 1, "write": 1})
        read = c["phases"]["read"]
        self.assertEqual(read["d1_misses"], 74 + 18)
        self.assertEqual(read["ll_misses"], 34 + 1 + 0)
        self.assertEqual(read["i1_misses"], 2978)
        self.assertEqual(read["d1_misses_per_op"], 92 / 200)
        self.assertEqual(c["caches"]["D1"], "32768 B, 64 B, 8-way associative")

    def faulty(self, change):
        """read_counts of a copy of the fixture run, changed by change(dir)."""
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        run = os.path.join(d, "run")
        shutil.copytree(RAM_DIR, run)
        change(run)
        with self.assertRaises(SweepError) as e:
            ins.read_counts(run, OPS_20)
        return str(e.exception)

    def test_runs_that_cannot_be_counted(self):
        def unmarked(run):  # a binary without the marks writes only the final dump
            for f in os.listdir(run):
                if f.startswith("callgrind.out."):
                    os.remove(os.path.join(run, f))

        def lost_dump(run):  # the sum no longer makes the process total
            os.remove(os.path.join(run, "callgrind.out.3"))

        def twice(run):
            shutil.copy(os.path.join(run, "callgrind.out.4"), os.path.join(run, "callgrind.out.10"))

        def nothing(run):
            for f in os.listdir(run):
                if f.startswith("callgrind.out"):
                    os.remove(os.path.join(run, f))

        cases = [(unmarked, "lack the workloads seed, read, query, write"),
                 (lost_dump, "add up to Ir 75890, the process counted Ir 76590"),
                 (twice, "workload read counted twice"),
                 (nothing, "callgrind wrote no output")]
        for change, words in cases:
            with self.subTest(change.__name__):
                self.assertIn(words, self.faulty(change))
        self.assertIn("valgrind's client header (Debian package: valgrind)", self.faulty(unmarked))

    def test_without_a_log_the_dumps_alone(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        run = os.path.join(d, "run")
        shutil.copytree(RAM_DIR, run)
        os.remove(os.path.join(run, "valgrind.log"))
        self.assertEqual(ins.read_counts(run, OPS_20)["total"]["instructions"], 76590)

    def test_collected_line_of_the_log(self):
        log = fixture(os.path.join("callgrind-ram", "valgrind.log"))
        self.assertEqual(ins.read_collected(log), {"Ir": 76590})
        self.assertIsNone(ins.read_collected("==1== Callgrind, a call-graph generating\n"))
        two = "==9== Events    : Ir Dr\n==9== Collected : 12 5\n"
        self.assertEqual(ins.read_collected(two), {"Ir": 12, "Dr": 5})


needs_valgrind = unittest.skipUnless(shutil.which("valgrind"),
                                     "valgrind is not installed (Debian package: valgrind)")
# A binary built with the sanitizers does not run under valgrind.
unsanitized = unittest.skipIf(os.environ.get("WRENMILL_SANITIZE") == "1",
                              "the binary is built with the sanitizers, which valgrind cannot run")


@needs_valgrind
@unsanitized
@needs_binary
class RealRuns(unittest.TestCase):
    """The built binary under callgrind at a small N."""

    def counted(self, flavour, n):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        command = [BIN, "--json", flavour, str(n)]
        if flavour == "durable":
            store = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, store)
            command.append(store)
        env = {k: v for k, v in os.environ.items() if not k.startswith("WRENMILL_")}
        res = subprocess.run(ins.counted_command(command, out), capture_output=True, text=True,
                             env=env, timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stderr, "")  # valgrind's messages went to its log
        phases, _ = document.workloads(document.read(res.stdout), single_check(n))
        ops = {p: phases[p]["n"] for p in WORKLOADS}
        return ins.read_counts(out, ops)

    def test_each_workload_counted_alone_and_repeatably(self):
        for flavour in ("ram", "durable"):
            with self.subTest(flavour):
                a, b = self.counted(flavour, 300), self.counted(flavour, 300)
                for p in WORKLOADS:
                    # An operation costs thousands of instructions; less
                    # than one would mean the loop was not counted.
                    self.assertGreater(a["phases"][p]["instructions_per_op"], 1000, p)
                    self.assertEqual(a["phases"][p]["instructions"],
                                     b["phases"][p]["instructions"], p)
                loops = sum(a["phases"][p]["instructions"] for p in WORKLOADS)
                self.assertEqual(loops + a["outside"]["instructions"],
                                 a["total"]["instructions"])
                self.assertGreater(a["outside"]["instructions"], 0)


if __name__ == "__main__":
    unittest.main()
