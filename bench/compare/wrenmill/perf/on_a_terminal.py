#!/usr/bin/env python3
"""Runs a command with its standard error on a pseudo-terminal, so that
wrenmill draws its progress line as it would for a user at a terminal;
standard input and output are the caller's. What the terminal receives is
read (and, with --log FILE, kept in FILE); the exit status is the
command's, a death by a signal is passed on as one.

    on_a_terminal.py [--log FILE] COMMAND [ARG]...

A wrapper of two lines makes it a wrenmill for a sweep, whose runs then
draw the line (docs/performance.md, "The progress line")."""

import os
import pty
import signal
import subprocess
import sys


def main(argv):
    log = None
    if argv[:1] == ["--log"]:
        log, argv = argv[1], argv[2:]
    if not argv:
        sys.stderr.write(__doc__)
        return 2
    master, slave = pty.openpty()
    proc = subprocess.Popen(argv, stderr=slave)
    os.close(slave)
    seen = []
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: every copy of the terminal's other side is closed
            break
        if not chunk:
            break
        seen.append(chunk)
    os.close(master)
    status = proc.wait()
    if log:
        with open(log, "wb") as f:
            f.write(b"".join(seen))
    if status < 0:
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
