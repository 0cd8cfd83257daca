"""The precision rule and the time budget, on literal intervals and a
clock the test moves by hand."""

import unittest

import common  # noqa: F401
from wrenmill_sweep import intervals, precision
from wrenmill_sweep.intervals import Interval


def iv(ratio, low, high, stands_out=False):
    return Interval(ratio, low, high, 0.96, stands_out, 8)


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


class Rule(unittest.TestCase):
    def test_within_p_of_the_estimate(self):
        cases = [
            (iv(1.00, 0.98, 1.02), 0.02, True),
            (iv(1.00, 0.979, 1.02), 0.02, False),   # low end too far
            (iv(1.00, 0.99, 1.021), 0.02, False),   # high end too far
            (iv(1.10, 1.08, 1.12, True), 0.02, True),  # relative to 1.10: +-0.022
            (iv(1.10, 1.077, 1.12, True), 0.02, False),
            (Interval(1.0, 1.0, 1.0, 0.9375, None, 5), 0.02, False),  # no 95% interval
            (intervals.NO_DATA, 0.02, False),
        ]
        for interval, p, want in cases:
            self.assertIs(precision.reached(interval, p), want, interval)

    def test_half_width(self):
        self.assertAlmostEqual(precision.half_width(iv(1.00, 0.98, 1.03)), 0.03)
        self.assertIsNone(precision.half_width(Interval(1.0, 0.9, 1.1, 0.75, None, 3)))

    def test_rows_from_real_intervals(self):
        tight = intervals.paired_ratios([1.00, 1.01, 0.99, 1.00, 1.01, 0.995, 1.005, 1.0])
        loose = intervals.paired_ratios([1.00, 1.20, 0.80, 1.10, 0.90, 1.15, 0.85, 1.0])
        got = precision.rows_reached({"seed": tight, "write": loose}, 0.02)
        self.assertEqual(got, {"seed": True, "write": False})


class BudgetAndSteps(unittest.TestCase):
    def blocks(self, budget, clock, seconds):
        for s in seconds:
            budget.begin_block()
            clock.now += s
            budget.end_block()

    def test_block_priced_at_the_longest_so_far(self):
        clock = Clock()
        budget = precision.Budget(60, clock)
        self.assertTrue(budget.affords_block())
        self.blocks(budget, clock, [10, 14, 12])  # 36 s spent, longest 14
        self.assertAlmostEqual(budget.spent(), 36)
        self.assertTrue(budget.affords_block())    # 36 + 14 <= 60
        self.blocks(budget, clock, [11])           # 47 spent
        self.assertFalse(budget.affords_block())   # 47 + 14 > 60
        self.assertTrue(precision.Budget(None, clock).affords_block())

    def test_next_step(self):
        clock = Clock()
        budget = precision.Budget(100, clock)
        open_row = {"seed": iv(1.0, 0.9, 1.1)}
        clear = {"seed": iv(1.0, 0.99, 1.01), "write": iv(1.05, 1.04, 1.06, True)}
        cases = [
            (2, clear, (True, "minimum")),   # fewer than 6 blocks whatever the rows say:
            (4, clear, (True, "minimum")),   # a paired interval reaches 95% only from 6
            (6, clear, (False, "reached")),
            (6, open_row, (True, "open")),
            (6, {}, (True, "open")),
        ]
        for done, rows, want in cases:
            self.assertEqual(precision.next_step(done, rows, 0.02, budget), want, (done, rows))
        self.assertEqual(precision.next_step(9, open_row, 0.02, budget, max_blocks=9),
                         (False, "limit"))
        self.blocks(budget, clock, [30, 30, 30])
        self.assertEqual(precision.next_step(6, open_row, 0.02, budget), (False, "budget"))
        # The budget spent before 6 blocks does not stop them.
        self.assertEqual(precision.next_step(4, open_row, 0.02, budget), (True, "minimum"))
        self.assertEqual(precision.MIN_BLOCKS, intervals.fewest_pairs())


if __name__ == "__main__":
    unittest.main()
