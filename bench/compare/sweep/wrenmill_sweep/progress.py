"""The sweep's progress on standard error: a bar with an estimate of the
time left on a terminal, a line per run otherwise."""

import sys

from .console import emit
from .errors import shown


class Progress:
    """A bar with an estimate of the time left on a terminal, else a line
    per run. The estimate prices each run still to do at the seconds per
    operation its flavour has cost so far: a durable run of N costs far more
    than a ram run of N, and a run of 10N about ten times a run of N. The
    runs still to do are the plan's less those done, in whatever order the
    plan lists them."""

    def __init__(self, plan, stream=None):
        stream = stream or sys.stderr
        self.todo, self.done, self.stream = list(plan), 0, stream  # todo: [(flavour, n)]
        self.total = len(self.todo)
        self.tty = stream.isatty()
        self.cost = {}  # flavour -> [seconds, operations] so far

    def extend(self, more):
        """More runs planned: [(flavour, n)]."""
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

    def step(self, flavour, n, label, seconds):
        c = self.cost.setdefault(flavour, [0.0, 0])
        c[0] += seconds
        c[1] += max(n, 1)
        self.done += 1
        if (flavour, n) in self.todo:
            self.todo.remove((flavour, n))
        left = self.left()
        if self.tty:
            width = 30
            filled = width * self.done // self.total
            emit(self.stream, "\r[%s%s] %d/%d runs, about %s left  " % (
                "#" * filled, "." * (width - filled), self.done, self.total, _duration(left)) +
                ("\n" if self.done == self.total else ""))
        else:
            emit(self.stream, "run %d/%d: %s: %.2f s, about %s left\n" % (
                self.done, self.total, shown(label), seconds, _duration(left)))


def _duration(seconds):
    seconds = int(round(seconds))
    return "%dm%02ds" % divmod(seconds, 60) if seconds >= 60 else "%ds" % seconds
