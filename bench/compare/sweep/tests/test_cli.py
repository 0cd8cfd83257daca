"""The command line as a user meets it: bad inputs get one line and a
status, never a traceback; a machine without gnuplot still gets results."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import BIN, FIXTURES, SWEEP, needs_binary, read, read_json
from wrenmill_sweep import cli, results
from wrenmill_sweep.placement import cpu_list_text

FAKE = os.path.join(FIXTURES, "fake-wrenmill-fail")


def sweep(*args, env=None):
    return subprocess.run([sys.executable, SWEEP] + list(args), capture_output=True, text=True,
                          env=env)


class BadInput(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def check(self, res, status, line, what):
        self.assertEqual(res.returncode, status, (what, res.stderr))
        self.assertNotIn("Traceback", res.stderr, what)
        errors = res.stderr.splitlines()
        self.assertEqual(len(errors), 1, (what, res.stderr))
        self.assertEqual(errors[0], "wrenmill-sweep: " + line, what)

    def test_sweep_options(self):
        afile = self.write("a-file", "x")
        out = os.path.join(self.tmp, "out")
        base = ["--binary", FAKE, "--out", out]
        cases = [
            (["--dir", os.path.join(self.tmp, "nope")],
             "--dir %s: no such directory" % os.path.join(self.tmp, "nope")),
            (["--dir", afile], "--dir %s: not a directory" % afile),
            (["--n", "0"], "--n 0: every count must be at least 1"),
            (["--n", "100,-5"], "--n 100,-5: every count must be at least 1"),
            (["--n", "1e6"], "argument --n: --n is not a list of int: '1e6'"),
            (["--n", "100,200,100"], "--n 100: given twice"),
            # Beyond what wrenmill reads as a count, which it reads as 0, as its
            # --check says.
            (["--n", "99999999999999999999999"], "--n 99999999999999999999999: %s reads it "
             "as 0" % FAKE),
            (["--flavours", "ram,durable,ram"], "--flavours ram: given twice"),
            (["--settings", "WAL/FULL,wal/full"], "--settings wal/full: the same settings as "
             "WAL/FULL"),
            (["--settings", "WAL/NORMAL,_journal_mode=WAL&_synchronous=NORMAL"],
             "--settings _journal_mode=WAL&_synchronous=NORMAL: the same settings as WAL/NORMAL"),
            (["--repeat", "0"], "--repeat 0: must be at least 1"),
            (["--flavours", "disk"], "--flavours: disk: the flavours are ram and durable"),
            (["--settings", "WAL/FAST"], "--settings item 'WAL/FAST' is neither JOURNAL/SYNC "
             "(journal DELETE, TRUNCATE, PERSIST, MEMORY, WAL, OFF; sync OFF, NORMAL, FULL, EXTRA) "
             "nor a settings text such as _journal_mode=WAL&_synchronous=FULL"),
            (["--binary", os.path.join(self.tmp, "none")],
             "--binary %s: not an executable file" % os.path.join(self.tmp, "none")),
            (["--out", afile + "/sub"], "--out %s/sub: cannot write there: Not a directory" % afile),
            (["--precision", "0.02", "--repeat", "8", "--settings", "WAL/FULL,WAL/NORMAL"],
             "--precision and --repeat 8: give one; --repeat runs a fixed count of blocks, "
             "--precision adds blocks until the intervals are narrow enough"),
            (["--budget", "60"], "--budget applies to --precision"),
            (["--precision", "0.02"], "--precision needs two variants of a flavour to compare: "
             "two --binary, or two --settings items for durable runs"),
            (["--precision", "2"], "argument --precision: --precision 2: must be a fraction "
             "above 0 and below 1, such as 0.02 for +-2%"),
            (["--precision", "0.02", "--budget", "0"], "argument --budget: --budget 0: must be "
             "a number of seconds above 0"),
            (["--warmup", "-1"], "--warmup -1: must be 0 or more"),
            (["--cpu", "fast"], "--cpu 'fast' is not auto, none or a list of CPUs such as 3 "
             "or 2,5-7"),
            (["--cpu", "9999"], "--cpu 9999: CPU 9999 is not one this process may run on "
             "(allowed: %s)" % cpu_list_text(sorted(os.sched_getaffinity(0)))),
        ]
        for args, line in cases:
            self.check(sweep(*(base + args)), 2, line, args)
        self.assertFalse(os.path.exists(os.path.join(out, "results.json")))
        # noise runs one binary against its copy.
        self.check(sweep("noise", "--binary", FAKE, "--binary", FAKE, "--out", out), 2,
                   "--binary given 2 times: noise runs one binary against a copy of itself",
                   "noise")
        self.check(sweep("noise", "--binary", FAKE, "--repeat", "6", "--budget", "9",
                         "--out", out), 2, "--budget applies to --precision", "noise")
        # The concurrent options: refused with the reason, and not offered by --help.
        self.check(sweep("noise", "--binary", FAKE, "--readers", "2", "--out", out), 2,
                   "noise: runs the four workloads; the concurrent options are for a sweep",
                   "noise --readers")
        res = sweep("noise", "--help")
        self.assertEqual(res.returncode, 0, res.stderr)
        for option in ("--readers", "--writers", "--batch", "--processes", "--seconds",
                       "--run-warmup"):
            self.assertNotIn(option, res.stdout)
        for option in ("--binary", "--precision", "--budget", "--cpu", "--samples"):
            self.assertIn(option, res.stdout)
        self.assertIn("--readers", sweep("--help").stdout)  # a sweep's own help has them

    @needs_binary
    def test_settings_the_binary_refuses(self):
        res = sweep("--binary", BIN, "--flavours", "durable", "--n", "10", "--repeat", "4",
                    "--settings", "WAL/FULL,_synchronous=BOGUS", "--dir", self.tmp,
                    "--out", os.path.join(self.tmp, "out"))
        self.check(res, 2, "--settings item '_synchronous=BOGUS': "
                   "wrenmill: WRENMILL_SETTINGS: invalid _synchronous setting \"BOGUS\"", "bogus")
        self.assertEqual(os.listdir(self.tmp), [])  # no store, no OUTDIR left behind

    @needs_binary
    def test_refused_sweep_leaves_no_outdir_it_made(self):
        """A refusal after OUTDIR was made (by the options' later checks, the
        binary's answers or its settings check) removes the directories made
        for it, and never an OUTDIR that was there before."""
        hostile = os.path.join(FIXTURES, "fake-wrenmill-hostile")
        cases = [
            ("a later option check", [BIN, "--cache-sim"],
             "--cache-sim: simulates the caches of counted runs; give --measure instructions"),
            ("precision without two variants", [BIN, "--precision", "0.02"],
             "--precision needs two variants of a flavour to compare: two --binary, or two "
             "--settings items for durable runs"),
            ("the binary's answer", [hostile], None),
            ("the settings check", [BIN, "--settings", "_journal_mode=WAL&_page_size=1000"],
             "--settings item '_journal_mode=WAL&_page_size=1000': wrenmill: WRENMILL_SETTINGS: "
             "invalid _page_size setting \"1000\": a power of two from 512 to 65536"),
        ]
        env = dict(os.environ, FAKE_WRENMILL="bad-version")
        stores = os.path.join(self.tmp, "stores")
        os.mkdir(stores)
        kept = os.path.join(self.tmp, "kept")
        os.mkdir(kept)
        for what, (binary, *extra), line in cases:
            for out in (os.path.join(self.tmp, "new", "deeper", "out"), kept):
                with self.subTest(what, out=out):
                    res = sweep("--binary", binary, "--flavours", "durable", "--n", "100",
                                "--cpu", "none", "--dir", stores, "--out", out, *extra, env=env)
                    self.check(res, 2, line or "%s --version: unexpected answer "
                               "'wrenmill\\\\xff \\x01'" % binary, what)
                    self.assertEqual(sorted(os.listdir(self.tmp)), ["kept", "stores"], what)
                    self.assertEqual(os.listdir(kept), [], what)
                    self.assertEqual(os.listdir(stores), [], what)

    def test_compare_inputs(self):
        good = os.path.join(FIXTURES, "results_a.json")
        missing = os.path.join(self.tmp, "missing.json")
        empty = self.write("empty.json", "")
        text = self.write("text.json", "seed 1 2 3 4\n")
        no_runs = self.write("no-runs.json", '{"context": {}}')
        bad_run = self.write("bad-run.json", '{"context": {}, "runs": [{"n": 1}]}')
        listed = self.write("list.json", "[1, 2]")
        cases = [
            ([missing, good], "%s: No such file or directory" % missing),
            ([empty, good], "%s: empty file, not a results.json" % empty),
            ([good, text], "%s: not JSON (Expecting value: line 1 column 1 (char 0))" % text),
            ([no_runs, good],
             "%s: not a wrenmill-sweep results.json (it needs \"context\" and \"runs\")" % no_runs),
            ([listed, good],
             "%s: not a wrenmill-sweep results.json (it needs \"context\" and \"runs\")" % listed),
            ([good, bad_run], "%s: run 0 is not a wrenmill run record" % bad_run),
            ([good, good, "--out", "/proc/no/such"],
             "--out /proc/no/such: cannot create it: No such file or directory"),
        ]
        for args, line in cases:
            self.check(sweep("compare", *args), 1, line, args)


@needs_binary
class RecordedPaths(unittest.TestCase):
    """A binary inside the current directory is run and recorded by its
    relative path; one outside by its absolute path."""

    def test_inside_relative_outside_absolute(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        os.makedirs(os.path.join(tmp, "tree", "build"))
        inside = os.path.join(tmp, "tree", "build", "wrenmill")
        shutil.copy2(BIN, inside)
        out = os.path.join(tmp, "out")
        for given, cwd in ((inside, os.path.join(tmp, "tree")),
                           ("build/wrenmill", os.path.join(tmp, "tree")),
                           ("wrenmill", os.path.join(tmp, "tree", "build"))):
            with self.subTest(given=given):
                res = subprocess.run([sys.executable, SWEEP, "--binary", given, "--flavours",
                                      "ram", "--n", "10", "--repeat", "1", "--cpu", "none",
                                      "--warmup", "0", "--out", out, "--force"], cwd=cwd,
                                     capture_output=True, text=True)
                self.assertEqual(res.returncode, 0, res.stderr)
                doc = read_json(os.path.join(out, "results.json"))
                want = "./wrenmill" if given == "wrenmill" else "build/wrenmill"
                self.assertEqual(list(doc["context"]["engines"]), [want])
                self.assertEqual([r["command"][0] for r in doc["runs"]], [want])
                self.assertNotIn(tmp, read(os.path.join(out, "summary.md")))
        res = subprocess.run([sys.executable, SWEEP, "--binary", inside, "--flavours", "ram",
                              "--n", "10", "--repeat", "1", "--cpu", "none", "--warmup", "0",
                              "--out", out, "--force"], cwd=os.path.join(tmp, "out"),
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(list(read_json(os.path.join(out, "results.json"))["context"]["engines"]),
                         [inside])


class Help(unittest.TestCase):
    def test_every_option_with_its_default_and_the_subcommand(self):
        res = sweep("--help")
        self.assertEqual(res.returncode, 0, res.stderr)
        text = " ".join(res.stdout.split())
        options = [a for a in cli.parser()._actions if a.option_strings and a.dest != "help"]
        self.assertEqual({a.dest for a in options},
                         {"binary", "flavours", "n", "repeat", "settings", "samples", "seed",
                          "dir", "out", "force", "timeout", "measure", "cache_sim", "cpu",
                          "precision", "budget", "warmup", "rerun_disturbed", "readers",
                          "writers", "batch", "processes", "seconds", "run_warmup",
                          "reader_rate", "writer_rate", "client_rate", "arrivals", "begin",
                          "clients", "mix", "scan_length", "long_reader", "checkpointer", "interval",
                          "keys", "key_seed", "value_bytes", "cold", "script", "init", "db"})
        for a in options:
            # Each option's help text, as printed, ends with its default.
            self.assertIn(" ".join(a.help.split()) % {"default": a.default}, text, a.dest)
            self.assertIn("(default: ", a.help, a.dest)
        self.assertIn("compare compare two sweeps' results.json", text)
        self.assertIn("wrenmill-sweep compare A B [--out OUTDIR]", text)
        res = sweep("compare", "--help")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("(default: compare-out)", " ".join(res.stdout.split()))
        self.assertTrue(res.stdout.startswith(
            "usage: wrenmill-sweep compare [-h] [--out OUTDIR] [--force] A B\n"), res.stdout)
        self.assertIn("replace an earlier comparison in OUTDIR", " ".join(res.stdout.split()))


class Warnings(unittest.TestCase):
    def test_settings_without_a_durable_flavour(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        res = sweep("--binary", FAKE, "--flavours", "ram", "--n", "20", "--repeat", "4",
                    "--settings", "WAL/NORMAL", "--out", out)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("wrenmill-sweep: warning: --settings applies to durable runs, and "
                      "--flavours ram has none: ignored\n", res.stderr)
        self.assertEqual(read_json(os.path.join(out, "results.json"))["runs"][0]["settings"], None)


class EngineNames(unittest.TestCase):
    def test_twins_told_apart(self):
        def engines(*specs):
            return {path: {"sqlite": v, "compile_options": opts} for path, v, opts in specs}
        cases = [
            (engines(("/a/build/wrenmill", "3.51.2", ["COMPILER=gcc", "THREADSAFE=1"]),
                     ("/b/ms/wrenmill", "3.51.2", ["COMPILER=gcc", "DEFAULT_MEMSTATUS=0", "THREADSAFE=1"]),
                     ("/c/new/wrenmill", "3.54.1", ["THREADSAFE=1"])),
             ["SQLite 3.51.2", "SQLite 3.51.2 +DEFAULT_MEMSTATUS=0", "SQLite 3.54.1"]),
            (engines(("/a/build/wrenmill", "3.51.2", ["THREADSAFE=1"]),
                     ("/b/other/wrenmill", "3.51.2", ["THREADSAFE=1"])),
             ["SQLite 3.51.2 (build)", "SQLite 3.51.2 (other)"]),
        ]
        for e, names in cases:
            results.name_engines(e)
            self.assertEqual([x["name"] for x in e.values()], names)


class WithoutGnuplot(unittest.TestCase):
    def test_results_without_charts(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        # A PATH holding python but no gnuplot.
        bare = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, bare)
        os.symlink(sys.executable, os.path.join(bare, "python3"))
        res = sweep("--binary", FAKE, "--flavours", "ram", "--n", "20,30", "--repeat", "1",
                    "--out", out, env=dict(os.environ, PATH=bare))
        self.assertEqual(res.returncode, 0, res.stderr)
        first = res.stderr.splitlines()[0]
        self.assertEqual(first, "wrenmill-sweep: note: gnuplot not found (Debian: gnuplot-nox): "
                                "writing results and summary, no charts")
        self.assertIn("warning: --repeat 1: with fewer than 4 repetitions", res.stderr)
        self.assertEqual(sorted(os.listdir(out)), ["bmf.json", "report.html", "results.json", "summary.md"])
        self.assertEqual(len(read_json(os.path.join(out, "results.json"))["runs"]), 2)
        self.assertIn("| SQLite 3.0.0, ram | 30 | seed |", read(os.path.join(out, "summary.md")))


if __name__ == "__main__":
    unittest.main()
