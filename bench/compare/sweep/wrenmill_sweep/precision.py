"""Repetitions until the answer is clear: whether a ratio's interval is
within +-P of its estimate, the time budget that bounds the blocks, and
the two stopping rules the sweep's loop is given (Repeat, UntilPrecise).

A row reaches precision P when its interval reaches the 95% level and lies
within [ratio * (1 - P), ratio * (1 + P)]. An interval that cannot yet
reach 95% (too few pairs) has not reached any precision.

The sweep runs MIN_BLOCKS blocks whatever the intervals say: a paired
interval reaches 95% only from 6 blocks (intervals.fewest_pairs()), so
fewer could never answer. Then it adds one interleaved block at a time
until every row has reached P or the budget would be overrun. A block is
started only when the seconds spent plus the longest block so far fit in
the budget, so the budget is overrun only by a block slower than every
earlier one.
"""

import time

from .intervals import fewest_pairs

MIN_BLOCKS = fewest_pairs()  # blocks run whatever the intervals say: 6


def reached(interval, p):
    """Whether the interval is a 95% one within +-p of its estimate."""
    if interval.ratio is None or interval.stands_out is None:
        return False
    return (interval.ci_low >= interval.ratio * (1 - p) and
            interval.ci_high <= interval.ratio * (1 + p))


def half_width(interval):
    """The interval's larger distance from the estimate, relative to it:
    0.03 for 1.00 [0.98-1.03]; None without a 95% interval."""
    if interval.ratio is None or interval.stands_out is None:
        return None
    return max(interval.ratio - interval.ci_low, interval.ci_high - interval.ratio) / interval.ratio


def rows_reached(rows, p):
    """{key: bool} for {key: Interval}."""
    return {key: reached(iv, p) for key, iv in rows.items()}


class Budget:
    """Seconds allowed for a sweep's blocks, and the blocks' durations so far."""

    def __init__(self, seconds, clock=time.monotonic):
        self.seconds = seconds    # the budget; None for no limit
        self.clock = clock        # the time source, replaceable for tests
        self.start = clock()      # when the budget started
        self.blocks = []          # seconds each finished block took
        self._block_start = None  # when the current block started

    def spent(self):
        return self.clock() - self.start

    def begin_block(self):
        self._block_start = self.clock()

    def end_block(self):
        self.blocks.append(self.clock() - self._block_start)
        self._block_start = None

    def block_number(self):
        """The block under way, counted from 1; between blocks, those finished."""
        return len(self.blocks) + (self._block_start is not None)

    def affords_block(self):
        """Whether one more block, priced at the longest so far, fits."""
        if self.seconds is None:
            return True
        longest = max(self.blocks) if self.blocks else 0.0
        return self.spent() + longest <= self.seconds


def next_step(blocks_done, rows, p, budget, max_blocks=None):
    """(go_on, reason) after `blocks_done` blocks with intervals `rows`
    ({key: Interval}): reason is "minimum" (fewer than MIN_BLOCKS),
    "reached" (every row within +-p), "budget" (no room for a block),
    "limit" (max_blocks run) or "open" (some row not yet within +-p)."""
    if blocks_done < MIN_BLOCKS:
        return True, "minimum"
    if rows and all(reached(iv, p) for iv in rows.values()):
        return False, "reached"
    if max_blocks is not None and blocks_done >= max_blocks:
        return False, "limit"
    if not budget.affords_block():
        return False, "budget"
    return True, "open"


# ---- the stopping rules of the sweep's loop (sweep.Sweep)

class Repeat:
    """A fixed count of blocks: --repeat."""

    def __init__(self, blocks):
        self.planned = blocks      # blocks the progress counts on from the start

    def begin(self, doc):
        pass

    def go_on(self, doc, done):
        """Whether to run another block after `done`."""
        return done < self.planned

    def begin_block(self):
        pass

    def end_block(self, doc, done):
        pass

    def finish(self, doc, done):
        pass

    def progress(self, doc):
        """What the progress line says of the rule: nothing, the end is known."""
        return None


class UntilPrecise:
    """--precision P: MIN_BLOCKS blocks, then one at a time until every row
    of intervals(doc) ({row: Interval}) is within +-P, or the budget
    (seconds, counted from the loop's start) would be overrun; the
    context's "precision" and "repeat" say how far it got."""

    def __init__(self, p, seconds, intervals, clock=time.monotonic):
        self.p, self.seconds, self.intervals, self.clock = p, seconds, intervals, clock
        self.planned = MIN_BLOCKS
        self.budget = None

    def begin(self, doc):
        self.budget = Budget(self.seconds, self.clock)

    def go_on(self, doc, done):
        go, reason = next_step(done, self.intervals(doc), self.p, self.budget)
        doc.context["precision"]["stopped"] = reason
        return go

    def begin_block(self):
        self.budget.begin_block()

    def end_block(self, doc, done):
        self.budget.end_block()
        doc.context["repeat"] = max(done, MIN_BLOCKS)
        doc.context["precision"]["blocks"] = done
        doc.context["precision"]["seconds"] = round(self.budget.spent(), 1)

    def finish(self, doc, done):
        doc.context["repeat"] = done

    def progress(self, doc):
        """(target, budget seconds, the budget's start, rows within the
        target, rows, the block under way) for the progress line."""
        rows = rows_reached(self.intervals(doc), self.p)
        return (self.p, self.seconds, self.budget.start, sum(rows.values()), len(rows),
                max(self.budget.block_number(), 1))
