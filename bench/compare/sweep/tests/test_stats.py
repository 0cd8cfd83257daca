"""Pure statistics, on literal inputs."""

import unittest

import common  # noqa: F401
from wrenmill_sweep import stats


class Spread(unittest.TestCase):
    def test_spread(self):
        # The centre is the Hodges-Lehmann estimate (intervals.centre), not
        # the median: (1 5)^(1/4) 3^(1/2) for 1, 3, 5.
        got = stats.spread([5, 1, 3])
        self.assertEqual((got["min"], got["max"]), (1, 5))
        self.assertAlmostEqual(got["centre"], 5 ** 0.25 * 3 ** 0.5, places=12)
        self.assertEqual(stats.spread([0, 1, 2, 9])["centre"], 1.75)  # median 1.5


class Percentiles(unittest.TestCase):
    def test_rank_rule_of_the_result_lines(self):
        # position len*p/100, truncated, at most len-1
        cases = [(3, 50, 1), (2, 50, 1), (4, 50, 2), (100, 99, 99), (50, 99, 49), (1000, 99, 990),
                 (1000, 99.9, 999), (10000, 99.9, 9990), (10000, 99.99, 9999),
                 (100000, 99.99, 99990), (1, 99.99, 0), (7, 90, 6)]
        for length, p, want in cases:
            self.assertEqual(stats.rank_position(length, p), want, (length, p))

    def test_known_values(self):
        self.assertEqual(stats.percentiles_ns(list(range(10000, 0, -1))),
                         {"50": 5001, "90": 9001, "99": 9901, "99.9": 9991, "99.99": 10000,
                          "max": 10000})
        self.assertEqual(stats.percentiles_ns([5000, 1000, 3000]),
                         {"50": 3000, "90": 5000, "99": 5000, "99.9": 5000, "99.99": 5000,
                          "max": 5000})
        self.assertEqual(stats.percentiles_ns([])["max"], 0)


class Reductions(unittest.TestCase):
    def test_distribution_points(self):
        # Ten samples of 1..10 us: points from the median (x = 2) while
        # 1/(1-q) <= 10, each the sample at the result lines' rank rule.
        pts = stats.distribution_points([k * 1000 for k in (10, 1, 9, 2, 8, 3, 7, 4, 6, 5)])
        self.assertEqual(len(pts), 14)
        self.assertEqual(pts[0], (2.0, 6.0))
        self.assertAlmostEqual(pts[-1][0], 2 * 10 ** 0.65)
        self.assertEqual(pts[-1][1], 9.0)
        self.assertEqual([y for _, y in pts], sorted(y for _, y in pts))
        self.assertEqual(stats.distribution_points([]), [])
        self.assertEqual(stats.distribution_points([5000]), [])  # one sample shows no quantile

    def test_timeline_points(self):
        self.assertEqual(stats.timeline_points([1000, 3000, 2000, 4000, 9000], buckets=2),
                         [(0, 2.0, 3.0), (3, 6.5, 9.0)])
        self.assertEqual(stats.timeline_points([7000], buckets=300), [(0, 7.0, 7.0)])
        self.assertEqual(stats.timeline_points([]), [])
        self.assertEqual(len(stats.timeline_points(list(range(1000)))), 250)  # buckets of 4


class MannWhitney(unittest.TestCase):
    def test_exact(self):
        cases = [
            ([1, 2, 3, 4, 5], [6, 7, 8, 9, 10], 2 / 252),  # fully apart: the 2 extreme splits
            ([1, 2, 3], [4, 5, 6], 2 / 20),
            ([1, 2, 3], [1, 2, 3], 1.0),                   # the same samples
            ([5, 5, 5], [5, 5, 5], 1.0),                   # all tied
            ([1, 3, 5], [2, 4, 6], 14 / 20),
            ([], [1, 2], 1.0),
        ]
        for a, b, want in cases:
            self.assertAlmostEqual(stats.mann_whitney_p(a, b), want, msg=(a, b))
            self.assertAlmostEqual(stats.mann_whitney_p(b, a), want, msg=(b, a))

    def test_large_samples_use_the_normal_approximation(self):
        a, b = list(range(40)), list(range(100, 140))
        self.assertLess(stats.mann_whitney_p(a, b), 1e-10)
        self.assertGreater(stats.mann_whitney_p(a, list(range(1, 41))), 0.5)

    def test_smallest_attainable_p(self):
        cases = [((1, 1), 1.0), ((2, 2), 1 / 3), ((3, 3), 0.1), ((3, 4), 2 / 35),
                 ((4, 4), 2 / 70), ((5, 5), 2 / 252), ((2, 10), 2 / 66), ((0, 5), 1.0)]
        for (n, m), want in cases:
            self.assertAlmostEqual(stats.smallest_p(n, m), want, msg=(n, m))
            # It is what the exact test gives for a complete separation.
            if n and m:
                self.assertAlmostEqual(
                    stats.mann_whitney_p(list(range(n)), list(range(100, 100 + m))),
                    min(1.0, want), msg=(n, m))

    def test_power_decides_the_verdict(self):
        self.assertEqual(stats.fewest_repetitions(), 4)
        self.assertFalse(stats.can_tell(3, 3))
        self.assertFalse(stats.can_tell(3, 4))
        self.assertTrue(stats.can_tell(4, 4))
        self.assertTrue(stats.can_tell(2, 10))
        self.assertEqual(stats.verdict(0.1, 3, 3), "cannot tell")  # 3 against 3, fully apart
        self.assertEqual(stats.verdict(0.0286, 4, 4), "yes")
        self.assertEqual(stats.verdict(0.2, 5, 5), "no")


if __name__ == "__main__":
    unittest.main()
