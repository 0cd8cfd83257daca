"""How the sweep stops: Ctrl-C, SIGTERM and SIGHUP alike end the running
child, keep the finished runs and give status 128 + the signal; the steps
that must be done whole hold the signals meanwhile.

Path of a sweep: arguments (cli) -> configuration (config) -> runs
(running, whose children this ends) -> results (results, saved whole) ->
statistics (figures, stats) -> reports (markdown, charts)."""

import contextlib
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
