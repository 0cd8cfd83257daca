"""Real sweeps of the wrenmill binary (WRENMILL_BIN) over each axis of the
data's shape, at small counts: keys, payload sizes, cold starts; and the
payload limit the sweep refuses, the binary's own."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import (BIN, SWEEP, assert_judged_by_binary, assert_png, assert_svg, needs_binary,
                    needs_check, needs_gnuplot, read, read_json)
from wrenmill_sweep import shape
from wrenmill_sweep.errors import SweepError
from wrenmill_sweep.running import probe

QUICK = ["--repeat", "1", "--warmup", "0", "--cpu", "none", "--seed", "5"]


@needs_check
class JudgedByTheBinary(unittest.TestCase):
    """What a --keys or --value-bytes value may be is the binary's to say:
    a run it refuses stops the sweep before anything is made, in one line
    naming the binary and the run, in the binary's words."""

    def test_its_refusals(self):
        assert_judged_by_binary(self, [(["--keys", k], "--keys") for k in (
            "zipfian:abc", "zipfian:0", "zipfian:10.5", "zipfian:-1", "zipfian:.5", "hotspot:0.2",
            "hotspot:1:0.5", "hotspot:0.2:1.5", "uniform,latest:2", "Zipfian")] + [
            (["--value-bytes", b], "--value-bytes") for b in (
                "-5", "1e3", "10-", "\u0661\u0660", "200-100")], ["--n", "100"])

    def test_spellings_of_one_shape(self):
        """Two items the binary reads as one are refused by the sweep, as
        the binary read them."""
        for args, line in ((["--keys", "zipfian,uniform,zipfian:0.99"],
                            "--keys zipfian:0.99: the same as zipfian"),
                           (["--keys", "hotspot:0.20:0.8,hotspot"],
                            "--keys hotspot: the same as hotspot:0.20:0.8"),
                           (["--value-bytes", "100,0100"], "--value-bytes 0100: the same as 100")):
            with self.subTest(args):
                tmp = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, tmp)
                res = subprocess.run([sys.executable, SWEEP, "--binary", BIN, "--out",
                                      os.path.join(tmp, "out"), "--dir", tmp] + QUICK + args,
                                     capture_output=True, text=True)
                self.assertEqual((res.returncode, res.stderr.splitlines()),
                                 (2, ["wrenmill-sweep: " + line]))


class RealSweep(unittest.TestCase):
    ARGS = []

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp()
        cls.out = os.path.join(cls.top, "out")
        cls.res = subprocess.run([sys.executable, SWEEP, "--binary", BIN, "--out", cls.out,
                                  "--dir", cls.top] + QUICK + cls.ARGS,
                                 capture_output=True, text=True)
        cls.doc = read_json(os.path.join(cls.out, "results.json")) if cls.res.returncode == 0 \
            else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def ran(self):
        self.assertEqual(self.res.returncode, 0, self.res.stderr)
        return self.doc["runs"]

    def phase(self, run, name):
        return run["phases"][name]


@needs_binary
class Keys(RealSweep):
    ARGS = ["--flavours", "ram", "--n", "2000", "--keys", "sequence,uniform,zipfian:0.5,hotspot",
            "--key-seed", "11"]

    def test_each_run_draws_the_keys_asked(self):
        runs = self.ran()
        by_keys = {r["shape"]["keys"]: r for r in runs}
        self.assertEqual(sorted(by_keys), ["hotspot", "sequence", "uniform", "zipfian:0.5"])
        for keys, r in by_keys.items():
            w = r["workload"]
            self.assertEqual(w["keys"], keys.split(":")[0])
            self.assertEqual(w["key_seed"], None if keys == "sequence" else 11)
            self.assertEqual(("--key-seed" in r["command"]), keys != "sequence")
            self.assertEqual(w["value_bytes"], None)
        self.assertEqual(by_keys["zipfian:0.5"]["workload"]["theta"], 0.5)
        # Every read is a lookup of the page cache.
        for r in runs:
            s = self.phase(r, "read")["engine_stats"]
            self.assertGreater(s["cache_hit"] + s["cache_miss"], 0)
        md = read(os.path.join(self.out, "summary.md"))
        self.assertRegex(md, r"\| SQLite [0-9.]+, ram, keys zipfian:0\.5 \| 2,000 \| read \| "
                         r"[0-9,]+ \| [0-9,]+ \| [0-9,]+ \| [0-9.]+% \| [-0-9.]+ \|")


@needs_binary
@needs_gnuplot
class ValueBytes(RealSweep):
    ARGS = ["--flavours", "ram", "--n", "1000", "--value-bytes", "0,1000,2000-6000,8000"]

    def test_payloads_and_the_chart(self):
        runs = self.ran()
        sizes = {r["shape"]["value_bytes"]: r["workload"]["value_bytes"] for r in runs}
        self.assertEqual(sizes, {"0": 0, "1000": 1000, "2000-6000": [2000, 6000], "8000": 8000})
        for r in runs:
            self.assertTrue(r["workload"]["payload_column"])
        for ext in (".svg", ".png"):
            self.assertIn("value-size" + ext, self.doc["files"])
        assert_svg(self, os.path.join(self.out, "value-size.svg"))
        assert_png(self, os.path.join(self.out, "value-size.png"))
        svg = read(os.path.join(self.out, "value-size.svg"))
        self.assertIn("2000-6000", svg)


@needs_binary
class Cold(RealSweep):
    ARGS = ["--flavours", "durable", "--n", "1000", "--cold", "off,on"]

    def test_a_cold_workload_starts_with_an_empty_page_cache(self):
        runs = self.ran()
        by_cold = {r["shape"]["cold"]: r for r in runs}
        self.assertEqual(sorted(by_cold), [False, True])
        self.assertIn("--cold", by_cold[True]["command"])
        self.assertNotIn("--cold", by_cold[False]["command"])
        for cold, r in by_cold.items():
            self.assertIs(r["workload"]["cold"], cold)
        # The seed leaves the store in the connection's cache; a cold read
        # workload opens a new connection, so it misses where a warm one hits.
        misses = {c: self.phase(r, "read")["engine_stats"]["cache_miss"]
                  for c, r in by_cold.items()}
        self.assertGreater(misses[True], misses[False])
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn(", durable WAL/FULL, cold | 1,000 | read |", md)
        self.assertIn(", durable WAL/FULL, warm | 1,000 | read |", md)


@needs_binary
class ConcurrentCounters(RealSweep):
    """A concurrent sweep with the data's shape: each role's cache hit and
    bytes read per operation beside its throughput, as its record has them."""
    ARGS = ["--flavours", "durable", "--n", "2000", "--readers", "1", "--writers", "0,1",
            "--seconds", "0.2", "--run-warmup", "0", "--keys", "uniform", "--cold", "off,on"]

    def test_each_role_beside_its_throughput(self):
        runs = self.ran()
        self.assertEqual(len(runs), 4)
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn("| variant | N | R | W | K | workers | role | ops/s | cache hit | "
                      "read B/op |", md)
        # The page cache's table, before the roles side by side (cold over warm).
        tables, _, beside = md.partition("\n## Roles side by side\n")
        self.assertIn("| reader |", beside)
        rows = [line for line in tables.splitlines()
                if re.match(r"\| .* \| (reader|writer) \|", line)]
        self.assertEqual(len(rows), 6)  # a reader in each run, a writer in two
        for r in runs:
            c = r["concurrent"]
            for role in c["roles"]:
                s, p = role["engine_stats"], role["process"]
                hit = s["cache_hit"] / (s["cache_hit"] + s["cache_miss"])
                hit = "100%" if hit == 1 else "%.1f%%" % (int(hit * 1000) / 10)
                per_op = p["read_bytes"] / role["operations"]
                per_op = "{:,}".format(int(per_op)) if float(per_op).is_integer() else \
                    "{:,.1f}".format(per_op)
                cold = "cold" if r["shape"]["cold"] else "warm"
                want = "| SQLite %s, durable WAL/FULL, keys uniform, %s | 2000 | 1 | %d | %s | " \
                    "threads | %s | %s | %s | %s |" % (
                        self.doc["context"]["sqlite"], cold, c["writers"],
                        "-" if c["batch"] is None else c["batch"], role["role"],
                        "{:,}".format(int(round(role["ops_per_s"]))), hit, per_op)
                self.assertIn(want, rows)


def memory_dir():
    """A directory on tmpfs to put stores in, or None."""
    from wrenmill_sweep.machine import filesystem_type
    return "/dev/shm" if os.path.isdir("/dev/shm") and filesystem_type("/dev/shm") == "tmpfs" \
        else None


@needs_binary
@unittest.skipUnless(memory_dir(), "no tmpfs at /dev/shm")
class ColdInMemory(unittest.TestCase):
    """--cold with the stores on tmpfs: the runs are warm ones, said before
    them and in the summary with the bytes they read, timed or concurrent."""

    def test_said_before_and_in_the_summary(self):
        for kind in ([], ["--readers", "1", "--seconds", "0.1", "--run-warmup", "0"]):
            with self.subTest(kind=kind):
                top = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, top, True)
                stores = tempfile.mkdtemp(dir=memory_dir())
                self.addCleanup(shutil.rmtree, stores, True)
                out = os.path.join(top, "out")
                res = subprocess.run([sys.executable, SWEEP, "--binary", BIN, "--out", out,
                                      "--dir", stores, "--flavours", "durable", "--n", "500",
                                      "--cold", "off,on"] + QUICK + kind,
                                     capture_output=True, text=True)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertIn("wrenmill-sweep: warning: --cold: %s is on tmpfs, where a store's "
                              "pages are memory and never on a device: the cold runs there will "
                              "read nothing from a device, and their figures are warm ones"
                              % stores, res.stderr.splitlines())
                md = read(os.path.join(out, "summary.md"))
                self.assertIn("**Cold runs on tmpfs.** The stores of the 1 cold run were in %s, "
                              "on tmpfs, a memory filesystem, where a store's pages are memory "
                              "and never on a device: they read 0 bytes from a device, and their "
                              "figures are warm ones. Cold figures need a --dir on a disk."
                              % stores, md)
                self.assertEqual(md.count("**Cold runs on"), 1)


@unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
@unittest.skipIf(os.environ.get("WRENMILL_SANITIZE") == "1",
                 "the binary is built with the sanitizers, which valgrind cannot run")
@needs_binary
class Counted(RealSweep):
    ARGS = ["--measure", "instructions", "--flavours", "ram", "--n", "2000", "--keys",
            "sequence,zipfian"]

    def test_instructions_per_read_of_each_key_distribution(self):
        runs = self.ran()
        by_keys = {r["shape"]["keys"]: r for r in runs}
        self.assertEqual(sorted(by_keys), ["sequence", "zipfian"])
        for r in runs:
            self.assertGreater(self.phase(r, "read")["instructions_per_op"], 0)
            self.assertIn("engine_stats", self.phase(r, "read"))
        md = read(os.path.join(self.out, "summary.md"))
        self.assertIn(", ram, keys zipfian |", md)


@needs_binary
class PayloadLimit(unittest.TestCase):
    def test_the_sweep_refuses_what_the_binary_refuses(self):
        engine = probe(BIN)
        limit = shape.max_length(engine["compile_options"]) - shape.ROW_BESIDE_PAYLOAD
        res = subprocess.run([BIN, "--value-bytes", str(10 ** 12), "--json", "ram", "10"],
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 2)
        said = re.search(r"limit of ([0-9]+) bytes", res.stderr)
        self.assertIsNotNone(said, res.stderr)
        self.assertEqual(int(said.group(1)), limit)
        axes = shape.Axes(value_bytes=[str(limit)])
        axes.check_engines({BIN: engine})
        axes = shape.Axes(value_bytes=["10-%d" % (limit + 1)])
        with self.assertRaises(SweepError) as e:
            axes.check_engines({BIN: engine})
        self.assertIn("above the limit of %d bytes" % limit, str(e.exception))


if __name__ == "__main__":
    unittest.main()
