"""How the sweep stops: Ctrl-C, SIGTERM and SIGHUP alike end the running
child, keep the finished runs and give status 128 + the signal; the steps
that must be done whole hold the signals meanwhile. A sweep killed outright
(SIGKILL) takes its child with it: the child gets SIGKILL when the sweep
dies."""

import contextlib
import ctypes
import os
import signal


class Stopped(KeyboardInterrupt):
    """SIGTERM or SIGHUP, met like Ctrl-C: the sweep stops, its child ended
    and waited for, its finished runs kept."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


STOPPING = (signal.SIGTERM, signal.SIGHUP)


def _stop(signum, frame):
    raise Stopped(signum)


@contextlib.contextmanager
def stops_as_interrupts():
    """SIGTERM and SIGHUP raise Stopped while inside; a signal the caller
    ignores (nohup) stays ignored."""
    before = {s: signal.getsignal(s) for s in (signal.SIGINT,) + STOPPING}
    for s in STOPPING:
        if before[s] != signal.SIG_IGN:
            signal.signal(s, _stop)
    try:
        yield
    finally:
        for s, h in before.items():
            if h is not None:
                signal.signal(s, h)


def interrupted_status(e):
    """The exit status of a sweep stopped by e: 128 + the signal."""
    return 128 + e.signum if isinstance(e, Stopped) else 130


def by_signal(e):
    """ " by SIGTERM" of a sweep stopped by that signal; "" for Ctrl-C."""
    return " by " + signal_name(e.signum) if isinstance(e, Stopped) else ""


def ignore_stops():
    """Once stopping, the sweep saves what it has and ends: a second Ctrl-C
    or SIGTERM does not cut that short."""
    for s in (signal.SIGINT,) + STOPPING:
        signal.signal(s, signal.SIG_IGN)


@contextlib.contextmanager
def signals_held():
    """Holds Ctrl-C, SIGTERM and SIGHUP until the end of the block, so that
    what it does (end a child, write the results) is done whole."""
    held = {signal.SIGINT} | set(STOPPING)
    before = signal.pthread_sigmask(signal.SIG_BLOCK, held)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, before)


def signal_name(signum):
    try:
        return signal.Signals(signum).name
    except ValueError:
        return "signal %d" % signum


PR_SET_PDEATHSIG = 1  # prctl(2): the signal a process gets when its parent dies
# The signal a child gets when the sweep dies. SIGKILL, not SIGTERM: nobody
# is left to read the child's output or record its run, so nothing it could
# do on a SIGTERM would be kept; SIGKILL cannot be caught, blocked or
# ignored (valgrind hands a SIGTERM to the program it runs, which may hold
# it), so the child ends at once rather than at the end of a window that may
# be a billion seconds long. The scratch store it leaves is removed by the
# next sweep in that OUTDIR; wrenmill's own worker processes die with it
# the same way.
PARENT_DEATH_SIGNAL = signal.SIGKILL

try:
    _prctl = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):  # not Linux: no such promise to make
    _prctl = None


def die_with_parent(parent):
    """Run in a child between fork and exec (a preexec_fn): it is killed
    when the sweep (pid `parent`) dies, and at once when that happened
    already, before prctl could take effect."""
    if _prctl is not None:
        _prctl(PR_SET_PDEATHSIG, int(PARENT_DEATH_SIGNAL), 0, 0, 0)
    if os.getppid() != parent:
        os.kill(os.getpid(), PARENT_DEATH_SIGNAL)
