"""Hostile inputs, second sweeps and signals: each case ends with its status
and one line saying what happened, never a traceback, and leaves every file
the sweep did not write as it was (by checksum)."""

import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from common import BIN, FIXTURES, SWEEP, needs_binary, read_json
from wrenmill_sweep import results
from wrenmill_sweep.outdir import Occupied, OutDir

HOSTILE = os.path.join(FIXTURES, "fake-wrenmill-hostile")
GOOD = os.path.join(FIXTURES, "results_a.json")
OTHER = os.path.join(FIXTURES, "results_b.json")


def checksums(top):
    """{relative path: sha256} of every file under top; a FIFO, device or
    link by its kind, never opened."""
    out = {}
    for d, _, files in os.walk(top):
        for f in files:
            path = os.path.join(d, f)
            mode = os.lstat(path).st_mode
            if not stat.S_ISREG(mode):
                out[os.path.relpath(path, top)] = "mode %o" % mode
                continue
            with open(path, "rb") as fh:
                out[os.path.relpath(path, top)] = hashlib.sha256(fh.read()).hexdigest()
    return out


def hanging(pidfile):
    """The pid in pidfile when it is a running sleep, else None."""
    try:
        with open(pidfile) as f:
            pid = int(f.read())
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return pid if f.read().startswith(b"sleep") else None
    except (OSError, ValueError):
        return None


def alive(pid):
    """Whether the process pid runs (a zombie, dead but not yet reaped, does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def sweep(args, mode=None, env=None, **kw):
    env = dict(env or os.environ)
    env.pop("FAKE_WRENMILL", None)
    if mode:
        env["FAKE_WRENMILL"] = mode
    return subprocess.run([sys.executable, SWEEP] + args, capture_output=True, env=env, **kw)


class Hostile(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        # OUTDIR and --dir already hold files of the user's, some under the
        # names the sweep once used for its temporary files.
        self.out = os.path.join(self.tmp, "out")
        self.dir = os.path.join(self.tmp, "stores")
        for d, names in ((self.out, ("notes.txt", "series-seed-0.dat", "variants.dat",
                                     "compare.dat", "results.json.tmp",
                                     ".wrenmill-sweep-write-test")),
                         (self.dir, ("bench.db", "keep.txt"))):
            os.makedirs(d)
            for name in names:
                with open(os.path.join(d, name), "w") as f:
                    f.write("the user's %s\n" % name)
        self.victim = os.path.join(self.tmp, "victim.txt")
        with open(self.victim, "w") as f:
            f.write("outside OUTDIR\n")

    def base(self, *extra, binary=HOSTILE, force=True):
        # Unpinned and without a warm-up, so that each case's first run is
        # the run that goes wrong; with --force, as OUTDIR holds the user's
        # files, which the sweep then writes beside.
        return ["--binary", binary, "--flavours", "ram", "--n", "20", "--repeat", "4",
                "--seed", "1", "--dir", self.dir, "--out", self.out, "--cpu", "none",
                "--warmup", "0"] + (["--force"] if force else []) + list(extra)

    def mine(self, *names):
        """Files of the user's in OUTDIR under names the sweep writes."""
        for name in names:
            path = os.path.join(self.out, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("mine\n")

    def undo(self, before):
        """Removes what a case added to OUTDIR, keeping the files in before."""
        for d, dirs, files in os.walk(self.out, topdown=False):
            for f in files:
                path = os.path.join(d, f)
                if os.path.relpath(path, self.out) not in before:
                    os.remove(path)
            if d != self.out and not os.listdir(d):
                os.rmdir(d)

    def earlier(self, doc):
        with open(os.path.join(self.out, "results.json"), "w") as f:
            f.write(doc if isinstance(doc, str) else json.dumps(doc))

    def lines(self, res):
        err = res.stderr.decode("utf-8")
        self.assertNotIn("Traceback", err)
        return err.splitlines()

    def test_refused_before_anything_changes(self):
        """Status 2 and one line; OUTDIR and --dir as they were."""
        q = os.path.join(self.tmp, "q?dir")
        os.makedirs(q)
        fifo = os.path.join(self.out, "results.json")
        cases = [
            ("earlier sweep", [], None, lambda: self.earlier(read_json(GOOD)),
             "--out %s: holds an earlier sweep's results.json; give --force to replace that "
             "sweep, or choose another --out" % self.out),
            # OUTDIR holding files no sweep recorded: refused without --force,
            # and with it wherever the sweep would write over one of them.
            ("files no sweep wrote", [], None,
             lambda: self.mine("summary.md", "throughput.png", "samples/0000-ram-20-r0.csv.gz"),
             "--out %s: holds files no sweep recorded as its own (.wrenmill-sweep-write-test, "
             "compare.dat, notes.txt, ...); give --force to write beside them, never over them, "
             "or choose a new or empty --out" % self.out),
            ("--force over a summary.md no sweep wrote", ["--force"], None,
             lambda: self.mine("summary.md", "throughput.png"),
             "--out %s: holds summary.md, which no earlier sweep recorded as its own: not "
             "overwritten; move it, or choose another --out" % self.out),
            ("--force over samples no sweep wrote", ["--force", "--samples"], None,
             lambda: self.mine("samples/0000-ram-20-r0.csv.gz"),
             "--out %s: holds samples/0000-ram-20-r0.csv.gz, which no earlier sweep recorded as "
             "its own: not overwritten; move it, or choose another --out" % self.out),
            ("--force over a chart the earlier sweep did not record", ["--force"], None,
             lambda: (self.earlier(dict(read_json(GOOD), files=["results.json", "summary.md"])),
                      self.mine("summary.md", "latency.svg")),
             "--out %s: holds latency.svg, which no earlier sweep recorded as its own: not "
             "overwritten; move it, or choose another --out" % self.out),
            ("--force on a results.json that is a FIFO", ["--force"], None,
             lambda: os.mkfifo(fifo),
             "--force: %s/results.json: not a regular file; left as it is" % self.out),
            ("--force on a broken results.json", ["--force"], None, lambda: self.earlier("{oops"),
             "--force: %s/results.json: not JSON (Expecting property name enclosed in double "
             "quotes: line 1 column 2 (char 1)); left as it is" % self.out),
            ("--force on a results.json claiming a file outside OUTDIR", ["--force"], None,
             lambda: self.earlier(dict(read_json(GOOD), files=["results.json", "../victim.txt"])),
             "%s/results.json: lists ../victim.txt as its own, which is not a file inside %s"
             % (self.out, self.out)),
            ("--force on a results.json claiming an absolute path", ["--force"], None,
             lambda: self.earlier(dict(read_json(GOOD), files=[self.victim])),
             "%s/results.json: lists %s as its own, which is not a file inside %s"
             % (self.out, self.victim, self.out)),
            ("a settings item not UTF-8", ["--settings", os.fsdecode(b"WAL/\xff\x01")], None,
             None, "--settings item 'WAL/\\xff\\x01' is neither JOURNAL/SYNC (journal DELETE, "
             "TRUNCATE, PERSIST, MEMORY, WAL, OFF; sync OFF, NORMAL, FULL, EXTRA) nor a settings "
             "text such as _journal_mode=WAL&_synchronous=FULL"),
            ("--binary twice", ["--binary", HOSTILE], None, None,
             "--binary %s: given twice" % HOSTILE),
            ("--dir with ?", ["--dir", q], None, None,
             "--dir %s: a store's directory must not contain ?" % q),
            ("--timeout 0", ["--timeout", "0"], None, None,
             "argument --timeout: --timeout 0: must be a number of seconds above 0"),
            ("--timeout nan", ["--timeout", "nan"], None, None,
             "argument --timeout: --timeout nan: must be a number of seconds above 0"),
            ("settings check that hangs", ["--force", "--flavours", "durable", "--timeout", "0.5"],
             "hang-check", None, "--settings item 'WAL/FULL': %s --json durable 0 did not finish in "
             "0.5 s" % HOSTILE),
            ("--version not UTF-8", ["--force"], "bad-version", None,
             "%s --version: unexpected answer 'wrenmill\\\\xff \\x01'" % HOSTILE),
        ]
        users = set(checksums(self.out))
        for what, extra, mode, prepare, line in cases:
            with self.subTest(what):
                if prepare:
                    prepare()
                before = (checksums(self.out), checksums(self.dir), checksums(self.tmp))
                listed = sorted(os.listdir(self.out))
                # Only a case that names --force has it.
                res = sweep(self.base(*extra, force=False), mode, timeout=60)
                self.assertEqual(res.returncode, 2, (what, res.stderr))
                self.assertEqual(self.lines(res), ["wrenmill-sweep: " + line], what)
                self.assertEqual((checksums(self.out), checksums(self.dir), checksums(self.tmp)),
                                 before, what)
                self.assertEqual(sorted(os.listdir(self.out)), listed, what)
                if os.path.lexists(fifo):
                    os.remove(fifo)
                self.undo(users)

    def test_force_never_follows_a_link_out_of_outdir(self):
        """A recorded name whose directory is a link leading out of OUTDIR is
        refused like one with "..": the file it reaches is not the sweep's."""
        os.symlink(self.tmp, os.path.join(self.out, "link"))
        self.earlier(dict(read_json(GOOD), files=["results.json", "link/victim.txt"]))
        before = checksums(self.tmp)
        res = sweep(self.base("--force"))
        self.assertEqual(res.returncode, 2, res.stderr)
        self.assertEqual(self.lines(res), [
            "wrenmill-sweep: %s/results.json: lists link/victim.txt as its own, which is not a "
            "file inside %s" % (self.out, self.out)])
        self.assertEqual(checksums(self.tmp), before)

    def test_runs_that_go_wrong(self):
        """Status 1, one line naming what went wrong (and one saying what was
        kept); the failed run recorded; the user's files as they were. A run
        that ended with status 0 but whose output would not do says what was
        wrong with it, never "failed with status 0"."""
        cmd = HOSTILE + " --json ram 20"
        wrong = "run %s finished, but its output is wrong: " % cmd
        cases = [
            ("other counts", "counts", [], wrong + "the read phase counts 3 operations, not the "
             "10 its --check gives"),
            ("a phase repeated", "repeated", [], wrong + "output has the seed phase 2 times"),
            ("1_000", "underscore", [], wrong + "the seed phase's operations is \"1_000\", not a "
             "count"),
            ("phases out of order", "order", [], wrong + "output's phases are out of order: read, "
             "seed, query, write, not seed, read, query, write"),
            ("bytes not UTF-8", "bytes", [], wrong + "output is not one JSON document: Expecting "
             "value: line 1 column 7 (char 6)"),
            ("document cut short", "cut", [], wrong + "output is not one JSON document: "
             "Expecting ',' delimiter: line 1 column 118 (char 117)"),
            ("killed by a signal", "segv", [], "run %s was killed by SIGSEGV" % cmd),
            ("error with control characters and bytes", "stderr", [],
             "run %s failed with status 1: wrenmill: bad\\x01 \\xff name" % cmd),
            ("past --timeout", "hang", ["--timeout", "0.5"], "run %s timed out after 0.5 s" % cmd),
            # Its command names the samples file asked for, a private path.
            ("--samples from a binary that writes none", None, ["--samples"],
             "run WRENMILL_SAMPLES=PATH %s finished, but its output is wrong: no samples file "
             "from the run: No such file or directory" % cmd),
        ]
        for what, mode, extra, line in cases:
            with self.subTest(what):
                mine = (checksums(self.out), checksums(self.dir))
                res = sweep(self.base(*extra), mode)
                self.assertEqual(res.returncode, 1, (what, res.stderr))
                self.assertEqual([re.sub(r"WRENMILL_SAMPLES=/\S+/samples\.csv ",
                                         "WRENMILL_SAMPLES=PATH ", x) for x in self.lines(res)], [
                    "wrenmill-sweep: " + line,
                    "wrenmill-sweep: kept the 0 finished runs in %s/results.json" % self.out], what)
                doc = read_json(os.path.join(self.out, "results.json"))
                self.assertEqual(len(doc["runs"]), 1, what)
                self.assertIn("error", doc["runs"][0], what)
                after = checksums(self.out)
                self.assertEqual({k: after.get(k) for k in mine[0]}, mine[0], what)
                self.assertEqual(sorted(after), sorted(list(mine[0]) + [
                    "bmf.json", "report.html", "results.json", "summary.md"]), what)
                self.assertEqual(checksums(self.dir), mine[1], what)
                for name in ("results.json", "summary.md", "bmf.json", "report.html"):
                    os.remove(os.path.join(self.out, name))

    def test_probe_and_warmup_of_a_failing_binary(self):
        """The CPU probe of a binary whose runs fail leaves the runs unpinned
        and says so, and why, in one note; the failed warm-up run is
        recorded as one and stops the sweep, in the same two lines as any
        failed run."""
        cmd = HOSTILE + " --json ram 20"
        res = sweep(self.base("--cpu", "auto", "--warmup", "1"), "segv")
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertEqual(self.lines(res), [
            "wrenmill-sweep: note: runs are not pinned to a CPU: the probe failed: %s ram 20000: "
            "killed by SIGSEGV" % HOSTILE,
            "wrenmill-sweep: run %s was killed by SIGSEGV" % cmd,
            "wrenmill-sweep: kept the 0 finished runs in %s/results.json" % self.out])
        doc = read_json(os.path.join(self.out, "results.json"))
        self.assertEqual([(r["warmup"], r["error"], r["cpu"]) for r in doc["runs"]],
                         [(True, "killed by SIGSEGV", None)])
        placement = doc["context"]["placement"]
        self.assertEqual((placement["choice"], placement["cpu"]), ("auto", None))
        self.assertIn("killed by SIGSEGV", placement["probe_error"])
        self.assertIn("Runs not pinned to a CPU: the probe failed",
                      open(os.path.join(self.out, "summary.md")).read())

    @needs_binary
    def test_force_removes_only_what_the_earlier_sweep_wrote(self):
        first = sweep(self.base("--samples", "--n", "20,30", binary=BIN))
        self.assertEqual(first.returncode, 0, first.stderr)
        doc = read_json(os.path.join(self.out, "results.json"))
        recorded = set(doc["files"])
        self.assertTrue({"results.json", "summary.md", "throughput.svg"} <= recorded)
        self.assertEqual(len([f for f in recorded if f.startswith("samples/")]), 8)
        # Everything it wrote is recorded; nothing of the user's is.
        self.assertEqual(set(checksums(self.out)) - recorded,
                         {"notes.txt", "series-seed-0.dat", "variants.dat", "compare.dat",
                          "results.json.tmp", ".wrenmill-sweep-write-test"})
        # A file of the user's among the earlier sweep's.
        with open(os.path.join(self.out, "samples", "mine.txt"), "w") as f:
            f.write("mine\n")
        mine = {k: v for k, v in checksums(self.out).items() if k not in recorded}
        second = sweep(self.base("--force", binary=BIN))  # no samples this time
        self.assertEqual(second.returncode, 0, second.stderr)
        after = checksums(self.out)
        self.assertEqual({k: after.get(k) for k in mine}, mine)
        self.assertEqual(sorted(os.listdir(os.path.join(self.out, "samples"))), ["mine.txt"])
        new = read_json(os.path.join(self.out, "results.json"))
        self.assertEqual(set(after) - set(mine), set(new["files"]))
        self.assertFalse([f for f in new["files"] if f.startswith("samples/")])

    def test_a_file_that_appears_meanwhile_is_not_written_over(self):
        """Each file goes into OUTDIR only where nothing is, but for one the
        sweep put there itself: a file or link of the user's that appears
        under one of its names stops it, left as it is."""
        before = checksums(self.tmp)
        with OutDir(self.out) as out:
            out.claim()
            out.write_whole("summary.md", "first\n")
            out.write_whole("summary.md", "again\n")  # its own: replaced
            self.mine("results.json")
            os.symlink(self.victim, os.path.join(self.out, "latency.svg"))
            with self.assertRaises(Occupied) as e:
                out.write_whole("results.json", "{}\n")
            self.assertEqual(str(e.exception), "--out %s: results.json appeared there meanwhile, "
                             "a file this sweep did not write: left as it is" % self.out)
            tmp = os.path.join(out.work, "chart")
            with open(tmp, "w") as f:
                f.write("<svg/>\n")
            with self.assertRaises(Occupied):
                out.place(tmp, "latency.svg")
        after = checksums(self.tmp)
        self.assertEqual(read_text(os.path.join(self.out, "summary.md")), "again\n")
        self.assertEqual(read_text(os.path.join(self.out, "results.json")), "mine\n")
        self.assertTrue(os.path.islink(os.path.join(self.out, "latency.svg")))
        self.assertEqual({k: after[k] for k in before}, before)
        self.assertEqual(sorted(set(after) - set(before)),
                         ["out/latency.svg", "out/results.json", "out/summary.md"])

    def test_one_sweep_at_a_time(self):
        fd = os.open(self.out, os.O_RDONLY)
        self.addCleanup(os.close, fd)
        fcntl.flock(fd, fcntl.LOCK_EX)
        before = checksums(self.out)
        res = sweep(self.base())
        self.assertEqual(res.returncode, 2)
        self.assertEqual(self.lines(res), ["wrenmill-sweep: --out %s: another sweep (pid %d) is "
                                           "writing there" % (self.out, os.getpid())])
        self.assertEqual(checksums(self.out), before)

    def test_results_are_ordinary_files(self):
        """results.json and summary.md get the mode any new file gets (0666
        less the umask), like the charts, not a private temporary file's."""
        old = os.umask(0o022)
        try:
            res = sweep(self.base())
        finally:
            os.umask(old)
        self.assertEqual(res.returncode, 0, res.stderr)
        for name in ("results.json", "summary.md"):
            mode = os.stat(os.path.join(self.out, name)).st_mode & 0o777
            self.assertEqual(mode, 0o644, name)

    def test_signals_end_the_child_and_keep_the_runs(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig.name):
                pidfile = os.path.join(self.tmp, "child.pid")
                if os.path.exists(pidfile):
                    os.remove(pidfile)
                env = dict(os.environ, FAKE_WRENMILL="hang", FAKE_WRENMILL_PID=pidfile)
                stores = checksums(self.dir)
                proc = subprocess.Popen(
                    [sys.executable, SWEEP] + self.base("--flavours", "durable"),
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                # The hanging run has started when the pid it wrote is a sleep.
                child = None
                for _ in range(400):
                    child = hanging(pidfile)
                    if child:
                        break
                    time.sleep(0.05)
                self.assertTrue(child)
                self.assertTrue([d for d in os.listdir(self.dir) if d.startswith("wrenmill-")])
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 128 + sig, err)
                said = "" if sig == signal.SIGINT else " by " + sig.name
                self.assertEqual(err.decode().splitlines(), [
                    "wrenmill-sweep: interrupted%s: kept the 0 finished runs in %s/results.json"
                    % (said, self.out)])
                with self.assertRaises(ProcessLookupError):
                    os.kill(child, 0)  # ended and waited for
                self.assertEqual(checksums(self.dir), stores)  # its scratch store removed
                self.assertEqual(sorted(os.listdir(self.dir)), ["bench.db", "keep.txt"])
                self.assertTrue(read_json(os.path.join(self.out, "results.json"))["interrupted"])
                for name in ("results.json", "summary.md", "bmf.json", "report.html"):
                    os.remove(os.path.join(self.out, name))

    def test_a_killed_sweep_takes_its_child_and_the_next_clears_up(self):
        """SIGKILL of the sweep, which can do nothing about it: its child gets
        the parent-death signal and dies too; the next sweep in that OUTDIR
        names and removes the private directory and the scratch store the
        killed one left, and nothing else."""
        pidfile = os.path.join(self.tmp, "child.pid")
        users = (checksums(self.out), checksums(self.dir))
        env = dict(os.environ, FAKE_WRENMILL="hang", FAKE_WRENMILL_PID=pidfile)
        proc = subprocess.Popen([sys.executable, SWEEP] + self.base("--flavours", "durable"),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        child = None
        for _ in range(400):
            child = hanging(pidfile)
            if child:
                break
            time.sleep(0.05)
        self.assertTrue(child)
        private = [n for n in os.listdir(self.out) if n.startswith(".wrenmill-sweep-") and
                   os.path.isdir(os.path.join(self.out, n))]
        stores = [n for n in os.listdir(self.dir) if n.startswith("wrenmill-")]
        self.assertEqual((len(private), len(stores)), (1, 1))
        proc.kill()
        proc.wait()
        for _ in range(200):
            if not alive(child):
                break
            time.sleep(0.05)
        self.assertFalse(alive(child), "the child outlived the sweep")
        res = sweep(self.base("--flavours", "durable"))
        self.assertEqual(res.returncode, 0, res.stderr)
        notes = [line for line in self.lines(res) if "killed" in line]
        self.assertEqual(notes, [
            "wrenmill-sweep: note: removed %s, a scratch directory of a sweep that was killed"
            % os.path.join(self.dir, stores[0]),
            "wrenmill-sweep: note: removed %s, the private directory of a sweep that was killed"
            % os.path.join(self.out, private[0])])
        self.assertEqual(checksums(self.dir), users[1])
        self.assertEqual(sorted(os.listdir(self.dir)), ["bench.db", "keep.txt"])
        after = checksums(self.out)
        self.assertEqual({k: after.get(k) for k in users[0]}, users[0])
        self.assertFalse([n for n in os.listdir(self.out) if n.startswith(".wrenmill-sweep-") and
                          os.path.isdir(os.path.join(self.out, n))])

    def test_full_devices_give_no_traceback(self):
        """Standard error on a full device does not stop the sweep; standard
        output on one is a line on standard error and status 1, the
        finished runs kept."""
        for fd, status, said in ((2, 0, []),
                                 (1, 1, ["wrenmill-sweep: cannot write to standard output: "
                                         "No space left on device"])):
            with self.subTest(fd=fd):
                out = os.path.join(self.tmp, "full-%d" % fd)
                full = os.open("/dev/full", os.O_WRONLY)
                streams = {"stdout": full if fd == 1 else subprocess.PIPE,
                           "stderr": full if fd == 2 else subprocess.PIPE}
                res = subprocess.run([sys.executable, SWEEP, "--binary", HOSTILE, "--flavours",
                                      "ram", "--n", "20,30", "--repeat", "4", "--cpu", "none",
                                      "--out", out], **streams)
                os.close(full)
                self.assertEqual(res.returncode, status, res.stderr)
                if fd == 1:  # beside the progress lines
                    self.assertEqual([line for line in self.lines(res)
                                      if line.startswith("wrenmill-sweep: ")], said)
                doc = read_json(os.path.join(out, "results.json"))
                self.assertTrue(doc["complete"])
                self.assertEqual(len(doc["runs"]), 8)

    def test_closed_pipes_stop_nothing(self):
        for what, stream in (("stdout", "stdout"), ("stderr", "stderr")):
            with self.subTest(what):
                r, w = os.pipe()
                os.close(r)
                out = os.path.join(self.tmp, "out-" + what)
                kw = {"stdout": w, "stderr": subprocess.PIPE} if stream == "stdout" else \
                    {"stdout": subprocess.PIPE, "stderr": w}
                res = subprocess.run([sys.executable, SWEEP, "--binary", HOSTILE, "--flavours",
                                      "ram", "--n", "20,30", "--repeat", "4", "--out", out], **kw)
                os.close(w)
                self.assertEqual(res.returncode, 0, res.stderr)
                if stream == "stdout":
                    self.assertNotIn(b"Traceback", res.stderr)
                    self.assertNotIn(b"Exception", res.stderr)
                doc = read_json(os.path.join(out, "results.json"))
                self.assertTrue(doc["complete"])
                self.assertEqual(len(doc["runs"]), 8)

    def test_closed_streams_stop_nothing(self):
        """Started with standard output or error closed (cmd >&-), the sweep
        runs to the end, status 0, as with a reader that went away."""
        for fd in (1, 2):
            with self.subTest(fd=fd):
                out = os.path.join(self.tmp, "closed-%d" % fd)
                res = subprocess.run([sys.executable, SWEEP, "--binary", HOSTILE, "--flavours",
                                      "ram", "--n", "20,30", "--repeat", "4", "--out", out],
                                     capture_output=True, preexec_fn=lambda: os.close(fd))
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertNotIn(b"Traceback", res.stderr)
                doc = read_json(os.path.join(out, "results.json"))
                self.assertTrue(doc["complete"])
                self.assertEqual(len(doc["runs"]), 8)

    def test_gnuplot_failing(self):
        """Its last line said, else its status or the signal that ended it."""
        tools = os.path.join(self.tmp, "tools")
        os.makedirs(tools)
        cases = [("exit 3", "status 3, no message"),
                 ("kill -KILL $$", "killed by SIGKILL, no message"),
                 ("echo 'line 1: oops' >&2; kill -SEGV $$", "killed by SIGSEGV: line 1: oops"),
                 ("echo 'line 2: bad' >&2; exit 1", "line 2: bad")]
        mine = checksums(self.out)
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
        for script, said in cases:
            with self.subTest(script):
                with open(os.path.join(tools, "gnuplot"), "w") as f:
                    f.write("#!/bin/sh\n%s\n" % script)
                os.chmod(os.path.join(tools, "gnuplot"), 0o755)
                res = sweep(self.base(), env=env)
                self.assertEqual(res.returncode, 1)
                self.assertEqual([line for line in self.lines(res) if not line.startswith("run ")],
                                 ["wrenmill-sweep: gnuplot failed: " + said])
                after = checksums(self.out)
                self.assertEqual({k: after[k] for k in mine}, mine)
                self.assertEqual(sorted(set(after) - set(mine)),
                                 ["bmf.json", "report.html", "results.json", "summary.md"])
            for name in set(after) - set(mine):  # the next case sweeps into OUTDIR anew
                os.remove(os.path.join(self.out, name))

    def test_paths_not_utf8(self):
        odd = os.path.join(self.tmp.encode(), b"d\xffir")
        os.makedirs(odd)
        out = os.path.join(odd, b"out")
        res = subprocess.run([sys.executable.encode(), SWEEP.encode(), b"--binary", HOSTILE.encode(),
                              b"--flavours", b"durable", b"--n", b"20", b"--repeat", b"4",
                              b"--dir", odd, b"--out", out], capture_output=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        shown = self.tmp + "/d\\xffir"
        self.assertEqual(res.stdout.decode(), shown + "/out/summary.md\n" + shown +
                         "/out/report.html\n")
        self.assertIn("; %s on " % shown, read_text(os.path.join(out, b"summary.md")))
        self.assertEqual(os.listdir(odd), [b"out"])

    def test_no_binary_found(self):
        # The sweep alone, away from any build, with nothing on PATH.
        alone = os.path.join(self.tmp, "alone")
        os.makedirs(alone)
        shutil.copy(SWEEP, alone)
        shutil.copytree(os.path.join(os.path.dirname(SWEEP), "wrenmill_sweep"),
                        os.path.join(alone, "wrenmill_sweep"))
        bare = os.path.join(self.tmp, "bin")
        os.makedirs(bare)
        res = subprocess.run([sys.executable, os.path.join(alone, "wrenmill-sweep"), "--out",
                              self.out], capture_output=True, env=dict(os.environ, PATH=bare))
        self.assertEqual(res.returncode, 2)
        self.assertEqual(self.lines(res), [
            "wrenmill-sweep: no wrenmill found: looked for %s and %s and on PATH; build it or "
            "give --binary" % (os.path.join(alone, "wrenmill"),
                               os.path.normpath(os.path.join(self.tmp, "..", "..", "build",
                                                             "wrenmill")))])


class HostileResults(unittest.TestCase):
    """compare: every problem with a results file is one line, status 1."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def write(self, name, data):
        path = os.path.join(self.tmp.encode(), name if isinstance(name, bytes) else name.encode())
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return os.fsdecode(path)

    def fifo(self, name):
        path = os.path.join(self.tmp, name)
        os.mkfifo(path)
        return path

    def huge(self, name, size):
        """A file of `size` bytes, sparse, starting as a results file would."""
        path = self.write(name, fixture_text())
        os.truncate(path, size)
        return path

    def test_files(self):
        good = read_json(GOOD)

        def changed(change):
            doc = json.loads(json.dumps(good))
            change(doc)
            return json.dumps(doc)
        t = self.tmp
        cases = [
            (self.write("bytes.json", b'{"context": "\xff"}'),
             "%s/bytes.json: not UTF-8 text (byte 0xff at offset 13)" % t),
            (self.write("deep.json", "[" * 100000 + "]" * 100000),
             "%s/deep.json: nested too deeply to be a results.json" % t),
            (self.write("deep2.json", '{"context": {}, "runs": [' + "[" * 100 + "]" * 100 + "]}"),
             "%s/deep2.json: nested too deeply to be a results.json" % t),
            (self.write("nan.json", fixture_text().replace('"throughput": 100,', '"throughput": NaN,', 1)),
             "%s/nan.json: not JSON (NaN is not a finite number)" % t),
            (self.write("inf.json", fixture_text().replace('"throughput": 100,', '"throughput": 1e999,', 1)),
             "%s/inf.json: not JSON (1e999 is not a finite number)" % t),
            (self.write("phases.json", changed(lambda d: d["runs"][0].update(phases=[1]))),
             "%s/phases.json: run 0 is not a wrenmill run record" % t),
            (self.write("tput.json", changed(lambda d: d["runs"][3]["phases"]["read"].update(
                throughput="fast"))), "%s/tput.json: run 3 is not a wrenmill run record" % t),
            (self.write("huge.json", changed(lambda d: d["runs"][0]["phases"]["read"].update(
                p99=10 ** 400))), "%s/huge.json: run 0 is not a wrenmill run record" % t),
            (self.write("engines.json", changed(lambda d: d["context"].update(engines=[1]))),
             "%s/engines.json: its context's \"engines\" is not as a sweep writes it" % t),
            (self.write("variants.json", changed(lambda d: d["context"].update(variants=[["x"]]))),
             "%s/variants.json: its context's \"variants\" is not as a sweep writes it" % t),
            (self.write("repeat.json", changed(lambda d: d["context"].update(repeat="five"))),
             "%s/repeat.json: its context's \"repeat\" is not as a sweep writes it" % t),
            (os.fsdecode(os.path.join(t.encode(), b"gone\xff\n.json")),
             "%s/gone\\xff\\n.json: No such file or directory" % t),
            # Only regular files, and none above the cap, are read: a FIFO or a
            # device never blocks the sweep or fills its memory.
            (self.fifo("fifo.json"), "%s/fifo.json: not a regular file" % t),
            ("/dev/zero", "/dev/zero: not a regular file"),
            (self.huge("huge-file.json", results.MAX_BYTES + 1),
             "%s/huge-file.json: larger than 64 MiB, the most a results file may have" % t),
            (t, "%s: Is a directory" % t),
            # Figures whose arithmetic would overflow, and rates that cannot be.
            (self.write("e308.json", changed(lambda d: d["runs"][0]["phases"]["seed"].update(
                throughput=1e308))), "%s/e308.json: run 0's seed throughput is 1e+308: compare "
             "needs operations per second above 0 and below 2^63" % t),
            (self.write("negative.json", changed(lambda d: d["runs"][2]["phases"]["read"].update(
                throughput=-100))), "%s/negative.json: run 2's read throughput is -100: compare "
             "needs operations per second above 0 and below 2^63" % t),
            (self.write("zero.json", changed(lambda d: d["runs"][1]["phases"]["write"].update(
                throughput=0))), "%s/zero.json: run 1's write throughput is 0: compare needs "
             "operations per second above 0 and below 2^63" % t),
            (self.write("p99.json", changed(lambda d: d["runs"][0]["phases"]["query"].update(
                p99=1e300))), "%s/p99.json: run 0's query p99 is 1e+300: compare needs "
             "microseconds from 0 and below 2^63" % t),
        ]
        for path, line in cases:
            with self.subTest(line):
                res = subprocess.run([sys.executable, SWEEP, "compare", path, OTHER, "--out",
                                      os.path.join(t, "c")], capture_output=True, timeout=60)
                self.assertEqual(res.returncode, 1, res.stderr)
                err = res.stderr.decode()
                self.assertNotIn("Traceback", err)
                self.assertEqual(err.splitlines(), ["wrenmill-sweep: " + line])

    def test_compare_writes_over_nothing_it_did_not_write(self):
        """compare --out H: a file there that no comparison recorded is never
        written over; --force replaces only what compare.json records."""
        h = os.path.join(self.tmp, "h")

        def compare(*extra):
            return subprocess.run([sys.executable, SWEEP, "compare", GOOD, OTHER, "--out", h]
                                  + list(extra), capture_output=True, timeout=120)

        def mine(*names):
            os.makedirs(h, exist_ok=True)
            for name in names:
                with open(os.path.join(h, name), "w") as f:
                    f.write("mine\n")

        def earlier():
            self.assertEqual(compare().returncode, 0)
            mine("notes.txt")
        cases = [
            ("a compare.md of the user's", [], lambda: mine("compare.md"), 1,
             "--out %s: holds files no comparison recorded as its own (compare.md); give --force "
             "to write beside them, never over them, or choose a new or empty --out" % h),
            ("--force over it", ["--force"], lambda: mine("compare.md", "notes.txt"), 1,
             "--out %s: holds compare.md, which no earlier comparison recorded as its own: not "
             "overwritten; move it, or choose another --out" % h),
            ("an earlier comparison", [], earlier, 1, "--out %s: holds an earlier comparison's "
             "compare.json; give --force to replace that comparison, or choose another --out" % h),
            ("--force on a compare.json that is a FIFO", ["--force"],
             lambda: (mine("notes.txt"), os.mkfifo(os.path.join(h, "compare.json"))), 1,
             "--force: %s/compare.json: not a regular file; left as it is" % h),
            ("--force replacing an earlier comparison", ["--force"], earlier, 0, None),
        ]
        for what, extra, prepare, status, line in cases:
            with self.subTest(what):
                shutil.rmtree(h, ignore_errors=True)
                prepare()
                before = checksums(h)
                res = compare(*extra)
                self.assertEqual(res.returncode, status, (what, res.stderr))
                errors = [line for line in res.stderr.decode().splitlines() if " note: " not in line]
                after = checksums(h)
                if line is not None:
                    self.assertEqual(errors, ["wrenmill-sweep: " + line], what)
                    self.assertEqual(after, before, what)
                    continue
                self.assertEqual(errors, [], what)
                self.assertEqual(after["notes.txt"], before["notes.txt"])
                record = read_json(os.path.join(h, "compare.json"))
                self.assertEqual(set(record["files"]) | {"notes.txt"}, set(after))
                self.assertEqual((record["a"], record["b"]), (GOOD, OTHER))


TOP = os.path.normpath(os.path.join(os.path.dirname(SWEEP), "..", "..", ".."))


@unittest.skipUnless(shutil.which("git") and os.path.exists(os.path.join(TOP, ".git")),
                     "needs git and the source tree")
class DefaultOutputsIgnored(unittest.TestCase):
    def test_what_the_tools_write_by_default_stays_out_of_git_status(self):
        """A run or sweep from the top of the tree writes bench.db (and its log),
        sweep-out/ and compare-out/ there; none of them shows as a change."""
        for name in ("bench.db", "bench.db-wal", "sweep-out/results.json",
                     "compare-out/compare.md"):
            res = subprocess.run(["git", "-C", TOP, "check-ignore", "-q", name])
            self.assertEqual(res.returncode, 0, name)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def fixture_text():
    with open(GOOD) as f:
        return f.read()


if __name__ == "__main__":
    unittest.main()
