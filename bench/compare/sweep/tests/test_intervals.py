"""Confidence intervals of ratios, against hand-worked values, published
critical-value tables and a brute-force inversion of each test written
here independently (every sign assignment, every split of the ranks)."""

from fractions import Fraction
import itertools
import math
import random
import unittest

import common  # noqa: F401
from wrenmill_sweep import intervals

ALPHA = Fraction(5, 100)


def logs_of(interval):
    return tuple(math.log(v) for v in (interval.ratio, interval.ci_low, interval.ci_high))


# ---- brute force, independent of the module

def signed_rank_stat(d):
    """Sum of the ranks of |d| over the positive d (no ties, no zeros)."""
    order = sorted(range(len(d)), key=lambda i: abs(d[i]))
    return sum(rank + 1 for rank, i in enumerate(order) if d[i] > 0)


def signed_rank_null(n):
    """Every sign assignment of ranks 1..n: the list of T+ values."""
    return [sum(r for r, s in zip(range(1, n + 1), signs) if s)
            for signs in itertools.product((0, 1), repeat=n)]


def rank_sum_null(m, n):
    """Every choice of the x positions among m+n ranks: the list of U."""
    out = []
    for xs in itertools.combinations(range(m + n), m):
        out.append(sum(x for x in xs) - m * (m - 1) // 2)  # x's above y's
    return out


def rejected(t, null):
    """Two-sided rejection at 5%: either tail's probability at most 2.5%."""
    below = Fraction(sum(1 for v in null if v <= t), len(null))
    above = Fraction(sum(1 for v in null if v >= t), len(null))
    return 2 * below <= ALPHA or 2 * above <= ALPHA


def midpoints(points):
    ps = sorted(set(points))
    return [ps[0] - 1] + [(a + b) / 2 for a, b in zip(ps, ps[1:])] + [ps[-1] + 1]


class NullDistributions(unittest.TestCase):
    def test_signed_rank_counts_match_enumeration(self):
        for n in range(0, 13):
            null = signed_rank_null(n)
            want = [null.count(t) for t in range(n * (n + 1) // 2 + 1)]
            self.assertEqual(intervals.signed_rank_counts(n), want, n)

    def test_rank_sum_counts_match_enumeration(self):
        for m, n in [(1, 1), (1, 4), (3, 2), (2, 3), (4, 4), (3, 6), (5, 5), (6, 4)]:
            null = rank_sum_null(m, n)
            want = [null.count(u) for u in range(m * n + 1)]
            self.assertEqual(intervals.rank_sum_counts(m, n), want, (m, n))

    def test_signed_rank_critical_values_of_the_published_table(self):
        # Two-sided 0.05 critical values of the Wilcoxon signed-rank test.
        table = {6: 0, 7: 2, 8: 3, 9: 5, 10: 8, 11: 10, 12: 13, 13: 17, 14: 21, 15: 25,
                 16: 29, 17: 34, 18: 40, 19: 46, 20: 52, 25: 89, 30: 137}
        for n, c in table.items():
            self.assertEqual(intervals.signed_rank_critical(n)[0], c, n)
        for n in range(1, 6):
            self.assertEqual(intervals.signed_rank_critical(n)[0], -1, n)
        self.assertEqual(intervals.fewest_pairs(), 6)

    def test_rank_sum_critical_values_of_the_published_table(self):
        # Two-sided 0.05 critical values of the Mann-Whitney U test.
        table = {(4, 4): 0, (3, 5): 0, (4, 5): 1, (5, 5): 2, (5, 6): 3, (6, 6): 5, (7, 7): 8,
                 (8, 8): 13, (9, 9): 17, (10, 10): 23, (20, 20): 127}
        for (m, n), c in table.items():
            self.assertEqual(intervals.rank_sum_critical(m, n)[0], c, (m, n))
            self.assertEqual(intervals.rank_sum_critical(n, m)[0], c, (n, m))
        for m, n in [(3, 4), (2, 7), (3, 3), (1, 19)]:  # C(m+n, m) < 40
            self.assertEqual(intervals.rank_sum_critical(m, n)[0], -1, (m, n))
        self.assertEqual(intervals.rank_sum_critical(2, 8)[0], 0)  # C(10, 2) = 45

    def test_levels_actually_reached(self):
        # n = 8: P(T+ <= 3) = 5/256, so the level is 1 - 10/256.
        cases = [(intervals.signed_rank_critical(8), 1 - 10 / 256),
                 (intervals.signed_rank_critical(6), 1 - 2 / 64),
                 (intervals.signed_rank_critical(5), 1 - 2 / 32),  # widest, below 95%
                 (intervals.rank_sum_critical(4, 4), 1 - 2 / 70),
                 (intervals.rank_sum_critical(3, 4), 1 - 2 / 35)]
        for (_, level), want in cases:
            self.assertAlmostEqual(level, want, places=12)

    def test_normal_approximation_beyond_exact_counting(self):
        n = intervals.EXACT_PAIRS + 1
        exact, _ = intervals._critical(intervals.signed_rank_counts(n), 2 ** n)
        approx, _ = intervals.signed_rank_critical(n)
        self.assertLessEqual(abs(exact - approx), 1, (exact, approx))
        m = 51  # 51 * 51 > EXACT_PRODUCT
        exact, _ = intervals._critical(intervals.rank_sum_counts(m, m), math.comb(2 * m, m))
        approx, _ = intervals.rank_sum_critical(m, m)
        self.assertLessEqual(abs(exact - approx), 1, (exact, approx))


class Paired(unittest.TestCase):
    def test_hand_worked(self):
        # d = 1..8: Walsh averages' 4th smallest is 2, 4th largest 7, median 4.5.
        cases = [
            ([0.01 * k for k in range(1, 9)], (0.045, 0.02, 0.07), True),
            # Ties: 1,1,1 give six Walsh averages of 1; 3.5, 3.5 and 3 follow 4
            # from the top; the 18th and 19th of 36 are both 2.
            ([0.01 * k for k in (1, 1, 1, 2, 2, 3, 3, 4)], (0.02, 0.01, 0.03), True),
            # -3..4: from the bottom -3, -2.5, -2, -2; from the top 4, 3.5, 3, 3.
            ([0.01 * k for k in range(-3, 5)], (0.005, -0.02, 0.03), False),
            # All equal: a point, which stands out unless it is 1.
            ([0.05] * 7, (0.05, 0.05, 0.05), True),
            ([0.0] * 7, (0.0, 0.0, 0.0), False),
            # n = 6 reaches 95% only with the extremes.
            ([0.04, -0.01, 0.02, 0.03, 0.05, 0.01], (0.025, -0.01, 0.05), False),
        ]
        for logs, want, out in cases:
            got = intervals.shift_paired(logs)
            for g, w in zip(logs_of(got), want):
                self.assertAlmostEqual(g, w, places=12, msg=logs)
            self.assertIs(got.stands_out, out, logs)
            self.assertEqual(got.count, len(logs))

    def test_interval_is_the_inversion_of_the_signed_rank_test(self):
        rng = random.Random(16)
        for n in (6, 7, 8, 9, 11):
            null = signed_rank_null(n)
            for _ in range(3):
                d = [rng.gauss(0.02, 0.05) for _ in range(n)]
                got = intervals.shift_paired(d)
                low, high = math.log(got.ci_low), math.log(got.ci_high)
                walsh = [(d[i] + d[j]) / 2 for i in range(n) for j in range(i, n)]
                for theta in midpoints(walsh):
                    accepted = not rejected(signed_rank_stat([v - theta for v in d]), null)
                    self.assertEqual(accepted, low < theta < high, (n, d, theta))

    def test_too_few_pairs_cannot_tell(self):
        # Below 6 pairs: the widest interval, its own level, no verdict.
        for n, level in [(5, 0.9375), (3, 0.75), (1, 0.0)]:
            logs = [0.1 + 0.01 * k for k in range(n)]
            got = intervals.shift_paired(logs)
            self.assertIsNone(got.stands_out)
            self.assertEqual(got.verdict(), "cannot tell")
            self.assertAlmostEqual(got.level, level)
            self.assertAlmostEqual(math.log(got.ci_low), min(logs))
            self.assertAlmostEqual(math.log(got.ci_high), max(logs))
        self.assertIsNone(intervals.shift_paired([]).ratio)
        self.assertEqual(intervals.text(intervals.shift_paired([])), "-")

    def test_from_throughputs(self):
        base = [100, 200, 300, 400, 500, 600, 700]
        got = intervals.paired([110 * b / 100 for b in base], base)
        self.assertAlmostEqual(got.ratio, 1.1)
        self.assertAlmostEqual(got.ci_low, 1.1)
        self.assertEqual(got.verdict(), "yes")
        self.assertEqual(intervals.text(got), "1.10 [1.10\u20131.10]")
        again = intervals.paired_ratios([1.1] * 7)
        self.assertAlmostEqual(again.ratio, got.ratio)
        with self.assertRaises(ValueError):
            intervals.paired([1, 2], [1])

    def test_inverse_ratio_gives_the_inverse_interval(self):
        ratios = [1.02, 0.97, 1.05, 1.01, 0.99, 1.04, 1.03, 1.00, 0.98]
        a = intervals.paired_ratios(ratios)
        b = intervals.paired_ratios([1 / r for r in ratios])
        self.assertAlmostEqual(a.ratio * b.ratio, 1.0)
        self.assertAlmostEqual(a.ci_low * b.ci_high, 1.0)
        self.assertAlmostEqual(a.ci_high * b.ci_low, 1.0)
        self.assertLessEqual(a.ci_low, a.ratio)
        self.assertLessEqual(a.ratio, a.ci_high)


class TwoSamples(unittest.TestCase):
    def test_hand_worked(self):
        # x - y over 5..8 against 1..4 takes 1..7 with counts 1,2,3,4,3,2,1;
        # 4 against 4 reaches 95% with the extremes only (level 1 - 2/70).
        x = [0.01 * k for k in (5, 6, 7, 8)]
        y = [0.01 * k for k in (1, 2, 3, 4)]
        got = intervals.shift_two_samples(x, y)
        for g, w in zip(logs_of(got), (0.04, 0.01, 0.07)):
            self.assertAlmostEqual(g, w, places=12)
        self.assertTrue(got.stands_out)
        self.assertAlmostEqual(got.level, 1 - 2 / 70)
        # Overlapping samples: contains 1.
        got = intervals.shift_two_samples([0.01, 0.03, 0.05, 0.07], [0.02, 0.04, 0.06, 0.0])
        self.assertFalse(got.stands_out)
        # 3 against 4 cannot reach 95%.
        got = intervals.shift_two_samples(x[:3], y)
        self.assertIsNone(got.stands_out)
        self.assertAlmostEqual(got.level, 1 - 2 / 35)

    def test_interval_is_the_inversion_of_the_rank_sum_test(self):
        rng = random.Random(61)
        for m, n in [(4, 4), (5, 5), (4, 6), (6, 5), (7, 7)]:
            null = rank_sum_null(m, n)
            x = [rng.gauss(0.05, 0.05) for _ in range(m)]
            y = [rng.gauss(0.0, 0.05) for _ in range(n)]
            got = intervals.shift_two_samples(x, y)
            low, high = math.log(got.ci_low), math.log(got.ci_high)
            for theta in midpoints([a - b for a in x for b in y]):
                u = sum(1 for a in x for b in y if a - theta > b)
                self.assertEqual(not rejected(u, null), low < theta < high, (m, n, theta))

    def test_from_throughputs_and_symmetry(self):
        a = [310, 320, 305, 330, 315]
        b = [300, 290, 310, 295, 305, 299]
        ab, ba = intervals.two_samples(a, b), intervals.two_samples(b, a)
        self.assertAlmostEqual(ab.ratio * ba.ratio, 1.0)
        self.assertAlmostEqual(ab.ci_low * ba.ci_high, 1.0)
        self.assertEqual(ab.count, 5)
        self.assertIsNone(intervals.two_samples([], b).ratio)


if __name__ == "__main__":
    unittest.main()
