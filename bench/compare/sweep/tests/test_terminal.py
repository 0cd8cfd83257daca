"""Progress on a terminal, on a pseudo-terminal (pty): the sweep's line drawn
over itself, wrenmill's line while a workload runs long; on a pipe, the
sweep's lines as before and nothing of wrenmill's."""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from common import BIN, FIXTURES, SWEEP, needs_binary

HOSTILE = os.path.join(FIXTURES, "fake-wrenmill-hostile")


def read_until(fd, want, seconds):
    """What the pty's master `fd` gave until `want` appeared (or `seconds`
    passed, or the other side closed)."""
    seen, end = b"", time.monotonic() + seconds
    while want not in seen and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the other side is closed
                break
            if not chunk:
                break
            seen += chunk
    return seen


def sweep_on_a_terminal(args, env=None):
    """(status, what standard error's terminal received, standard output) of
    a sweep with its standard error on a pty."""
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen([sys.executable, SWEEP] + args, stdout=subprocess.PIPE,
                                stderr=slave, env=env)
        os.close(slave)
        seen = read_until(master, b"\x00", 120)  # to the end
        out, _ = proc.communicate()
    finally:
        os.close(master)
    return proc.returncode, seen.decode(), out.decode()


def drawn(seen):
    """The lines drawn over each other: the texts between "\\r" and the
    erasure of the rest of the line."""
    return re.findall(r"\r([^\r\n]*)\x1b\[K", seen)


class SweepsLine(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.out)

    def test_the_run_under_way_ticks(self):
        """A run that takes seconds: the line says which, and for how long,
        while it runs; the last line is ended by a newline."""
        env = dict(os.environ, FAKE_WRENMILL="hang")
        status, seen, _ = sweep_on_a_terminal(
            ["--binary", HOSTILE, "--flavours", "ram", "--n", "10", "--repeat", "1", "--cpu",
             "none", "--warmup", "0", "--timeout", "2.5", "--out", self.out], env)
        self.assertEqual(status, 1)  # the run timed out
        lines = drawn(seen)
        self.assertTrue(lines, seen)
        self.assertRegex(lines[0], r"^\[\.{30}\] 0/1 runs, 0s elapsed, about 0s left; now "
                         r"SQLite 3\.0\.0, ram N=10 #1, 0s$")
        # Drawn again while the run is under way, each second.
        self.assertIn("; now SQLite 3.0.0, ram N=10 #1, 2s", seen)
        self.assertRegex(seen, r"\x1b\[K\r\n[^\r]*wrenmill-sweep: run .*timed out after 2\.5 s")

    @needs_binary
    def test_a_fixed_plan_and_a_pipe(self):
        args = ["--binary", BIN, "--flavours", "ram", "--n", "100", "--repeat", "2", "--cpu",
                "none", "--warmup", "0", "--out", self.out]
        status, seen, out = sweep_on_a_terminal(args)
        self.assertEqual(status, 0, seen)
        last = drawn(seen)[-1]
        self.assertRegex(last, r"^\[#{30}\] 2/2 runs, [0-9]+s elapsed, about 0s left$")
        self.assertNotIn("run 1/2", seen)
        # On a pipe: a line per run, as ever.
        res = subprocess.run([sys.executable, SWEEP] + args + ["--force"], capture_output=True,
                             text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertNotIn("\x1b", res.stderr)
        self.assertRegex(res.stderr, r"run 1/2: SQLite [0-9.]+, ram N=100 #1: [0-9.]+ s, about "
                         r"[0-9]+s left\nrun 2/2: SQLite [0-9.]+, ram N=100 #2: ")

    @needs_binary
    def test_until_precise_says_the_budget_and_the_ratios(self):
        status, seen, out = sweep_on_a_terminal(
            ["noise", "--binary", BIN, "--n", "100", "--budget", "2", "--cpu", "none",
             "--warmup", "0", "--out", self.out])
        self.assertEqual(status, 0, seen)
        # The budget announced at the start, then on every line.
        self.assertIn("or 2 s are spent", seen.split("\r")[0])
        lines = drawn(seen)
        self.assertRegex(lines[0], r"^block 1, 0 runs, 0s elapsed; budget 2s, [0-9]s left; no "
                         r"ratio yet within \u00b12%; now SQLite [0-9.]+( \(copy\))?, ram N=100 #1, 0s$")
        self.assertRegex(lines[-1], r"^block [0-9]+, [0-9]+ runs, [0-9]+s elapsed; budget 2s, "
                         r"[0-9]s left; [0-4] of 4 ratios within \u00b12%$")
        self.assertIn("on this machine a ram seed ratio", out)


def stop(proc):
    proc.send_signal(signal.SIGKILL)
    proc.communicate()


@needs_binary
class WrenmillsLine(unittest.TestCase):
    """A workload of five million inserts runs longer than a second on any
    machine; each run is ended once it has shown what it shows."""

    def test_shown_on_a_terminal(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        proc = subprocess.Popen([BIN, "ram", "5000000"], stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        try:
            seen = read_until(master, b" s\x1b[K", 30)
        finally:
            stop(proc)
        self.assertRegex(seen.decode(), r"^\rwrenmill: seed: [0-9,]+ of 5,000,000 operations, "
                         r"[0-9]+ s\x1b\[K")

    def test_never_on_a_pipe(self):
        proc = subprocess.Popen([BIN, "ram", "5000000"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        time.sleep(2.5)  # past the second after which a terminal shows the line
        proc.send_signal(signal.SIGKILL)
        out, err = proc.communicate()
        self.assertEqual((out, err), (b"", b""))

    def test_short_workloads_are_not_shown_and_lines_stay_as_they_are(self):
        """On one terminal for both streams: a run whose workloads are all
        short writes its result lines and nothing else."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        proc = subprocess.Popen([BIN, "ram", "1000"], stdout=slave, stderr=slave)
        os.close(slave)
        seen = read_until(master, b"\x00", 30)  # everything, to the end
        proc.wait()
        self.assertEqual(proc.returncode, 0)
        lines = seen.decode().split("\r\n")
        self.assertEqual([line.split()[0] for line in lines if line],
                         ["seed", "read", "query", "query", "write"])
        self.assertNotIn("\x1b", seen.decode())


if __name__ == "__main__":
    unittest.main()
