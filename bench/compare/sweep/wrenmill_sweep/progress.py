"""The sweep's progress on standard error: on a terminal, one line drawn
over itself every second (runs done, time spent, time or budget left, the
run under way); otherwise a line per run."""

import os
import sys
import threading
import time

from .console import emit
from .errors import shown

TICK = 1.0  # seconds between two drawings of the terminal's line


class Progress:
    """A line per run, or on a terminal a line drawn over itself. The
    estimate of the time left prices each run still to do at the seconds
    per operation its flavour has cost so far: a durable run of N costs far
    more than a ram run of N, and a run of 10N about ten times a run of N.
    The runs still to do are the plan's less those done, in whatever order
    the plan lists them. A sweep whose blocks are added until the ratios
    are precise (`precision` given) has no end known in advance: its line,
    and on a pipe each run's, says the budget left and how many ratios are
    precise enough instead, and a run's counts those planned so far."""

    def __init__(self, plan, stream=None, clock=time.monotonic):
        stream = stream or sys.stderr
        self.todo, self.done, self.stream = list(plan), 0, stream  # todo: [(flavour, n)]
        self.total = len(self.todo)
        self.tty = stream.isatty()
        self.cost = {}  # flavour -> [seconds, operations] so far
        self.clock = clock
        self.started = clock()
        self.running = None    # (label, start) of the run under way
        self.precise = None    # (target, budget seconds, budget start, reached, rows, blocks)
        self.lock = threading.Lock()
        self.shown = False     # a terminal line is drawn
        self.ticking = None    # the terminal's ticker, an Event that stops it
        if self.tty:
            self.ticking = threading.Event()
            threading.Thread(target=self._tick, daemon=True).start()

    def extend(self, more):
        """More runs planned: [(flavour, n)]."""
        with self.lock:
            self.todo += list(more)
            self.total += len(more)

    def left(self):
        seconds = sum(c[0] for c in self.cost.values())
        ops = sum(c[1] for c in self.cost.values())
        overall = seconds / ops if ops else 0.0
        total = 0.0
        for flavour, n in self.todo:
            s, o = self.cost.get(flavour, (0.0, 0))
            total += (s / o if o else overall) * max(n, 1)
        return total

    def precision(self, target, budget, budget_start, reached, rows, blocks):
        """What a sweep until precision has reached: `reached` of `rows`
        ratios within +-target after `blocks` blocks, `budget` seconds
        allowed from `budget_start` (the clock's time)."""
        self.precise = (target, budget, budget_start, reached, rows, blocks)

    def begin(self, label):
        """A run starts: named on the terminal's line while it runs."""
        self.running = (label, self.clock())
        self._draw()

    def step(self, flavour, n, label, seconds):
        with self.lock:  # the ticker reads them
            c = self.cost.setdefault(flavour, [0.0, 0])
            c[0] += seconds
            c[1] += max(n, 1)
            self.done += 1
            self.running = None
            if (flavour, n) in self.todo:
                self.todo.remove((flavour, n))
        if self.tty:
            self._draw()
        elif self.precise is None:
            emit(self.stream, "run %d/%d: %s: %.2f s, about %s left\n" % (
                self.done, self.total, shown(label), seconds, _duration(self.left())))
        else:
            # Until precise, the plan grows a block at a time: no end is known.
            target, budget, start, reached, rows, _ = self.precise
            emit(self.stream, "run %d/%d planned so far: %s: %.2f s; more blocks may follow "
                 "under --precision (%s within \u00b1%g%%), budget %s left\n" % (
                     self.done, self.total, shown(label), seconds,
                     "%d of %d ratios" % (reached, rows) if rows else "no ratio yet",
                     100 * target, _duration(max(0.0, budget - (self.clock() - start)))))

    def close(self):
        """Ends the terminal's line (with a newline) and its ticker."""
        if not self.tty:
            return
        self.ticking.set()
        self.running = None
        with self.lock:
            if self.shown:
                emit(self.stream, "\r%s\x1b[K\n" % self._fit(self.text()))
                self.shown = False

    def text(self):
        """The terminal's line (with the lock held, or on one thread)."""
        spent = self.clock() - self.started
        if self.precise is None:
            width = 30
            filled = width * self.done // self.total if self.total else width
            head = "[%s%s] %d/%d runs, %s elapsed, about %s left" % (
                "#" * filled, "." * (width - filled), self.done, self.total, _duration(spent),
                _duration(self.left()))
        else:
            target, budget, start, reached, rows, blocks = self.precise
            head = "block %d, %d runs, %s elapsed; budget %s, %s left; %s within \u00b1%g%%" % (
                blocks, self.done, _duration(spent), _duration(budget),
                _duration(max(0.0, budget - (self.clock() - start))),
                "%d of %d ratios" % (reached, rows) if rows else "no ratio yet", 100 * target)
        if self.running:
            label, began = self.running
            head += "; now %s, %s" % (shown(label), _duration(self.clock() - began))
        return head

    def _fit(self, text):
        """Cut to the terminal's width, so that the line never wraps."""
        try:
            columns = os.get_terminal_size(self.stream.fileno()).columns
        except (OSError, ValueError, AttributeError):
            return text
        return text[:columns - 1] if columns > 1 else text

    def _draw(self):
        if not self.tty or self.ticking.is_set():
            return
        with self.lock:
            emit(self.stream, "\r%s\x1b[K" % self._fit(self.text()))
            self.shown = True

    def _tick(self):
        while not self.ticking.wait(TICK):
            self._draw()


def _duration(seconds):
    seconds = int(round(seconds))
    return "%dm%02ds" % divmod(seconds, 60) if seconds >= 60 else "%ds" % seconds
