"""Progress on a terminal, on a pseudo-terminal (pty): wrenmill's line while a
workload runs long, and never on a pipe."""

import os
import pty
import select
import signal
import subprocess
import time
import unittest

from common import BIN, needs_binary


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
