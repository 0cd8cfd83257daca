"""Running one child to its end: it dies with the sweep, runs pinned to a
CPU when asked, is ended whole (its process group) when it runs past its
time or the sweep is stopped, and leaves its status and output."""

import os
import signal
import subprocess

from .placement import pinned
from .stopping import die_with_parent, signals_held


class Child:
    """What a finished child left: its status (None when it was ended for
    running past its time), standard output and error as text."""

    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    @property
    def timed_out(self):
        return self.status is None


def child_setup(cpu=None):
    """The preexec_fn of every child: it dies with the sweep
    (stopping.die_with_parent) and runs pinned to `cpu` when one is given."""
    parent, pin = os.getpid(), pinned(cpu)

    def setup():
        die_with_parent(parent)
        if pin:
            pin()
    return setup


def run_child(command, env=None, timeout=None, input=None, cwd=None, cpu=None):
    """Runs command to its end, or ends it after timeout seconds, pinned to
    `cpu` when one is given. Whatever
    stops the sweep meanwhile (Ctrl-C, SIGTERM), the child is ended and
    waited for before it goes on; a sweep killed outright takes the child
    with it (child_setup). The child runs in a process group of its
    own, ended whole (SIGKILL), so that nothing it started stays behind.
    Output not UTF-8 is kept with its bytes escaped. OSError when it cannot
    be started."""
    proc = subprocess.Popen(command, stdin=subprocess.PIPE if input is not None else None,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd,
                            process_group=0, preexec_fn=child_setup(cpu))

    def end():
        with signals_held():
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except OSError:
                proc.kill()
            return proc.communicate()
    try:
        out, err = proc.communicate(input=input, timeout=timeout)
        status = proc.returncode
    except subprocess.TimeoutExpired:
        out, err = end()
        status = None
    except BaseException:
        end()
        raise

    def text(b):
        return b.decode("utf-8", "backslashreplace")
    return Child(status, text(out), text(err))
