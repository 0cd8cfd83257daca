"""Pure statistics of a sweep, on plain numbers: spreads over repetitions,
percentiles of latency samples, the points of a distribution and of a
timeline, and the rank test that says whether a change stands out."""

import itertools
from fractions import Fraction
import math
import statistics

from .intervals import centre
METRICS = ("throughput", "p50", "p99")
SIGNIFICANCE = 0.05  # two-sided Mann-Whitney p below this stands out
# Percentiles kept from a run's samples, by name; "max" is the largest sample.
PERCENTILES = (("50", 50.0), ("90", 90.0), ("99", 99.0), ("99.9", 99.9), ("99.99", 99.99),
               ("max", None))
TIMELINE_BUCKETS = 300  # points per line of a timeline


def spread(values):
    """Centre (the Hodges-Lehmann estimate, intervals.centre), minimum and
    maximum of a set of repetitions."""
    return {"centre": centre(values), "min": min(values), "max": max(values)}


def rank_position(length, p):
    """Index of the p-th percentile in a sorted sequence of `length`: the
    result lines' rule, position length*p/100 truncated, at most length-1.
    p may be fractional (99.9); it is taken exactly, as a fraction."""
    i = int(length * Fraction(str(p)) / 100)
    return min(i, length - 1)


def percentiles_ns(samples):
    """{"50": ns, ..., "99.99": ns, "max": ns} of a list of samples; all 0
    for no samples."""
    ordered = sorted(samples)
    if not ordered:
        return {name: 0 for name, _ in PERCENTILES}
    return {name: ordered[-1] if p is None else ordered[rank_position(len(ordered), p)]
            for name, p in PERCENTILES}


def distribution_points(samples):
    """[(1/(1-q), us)] of pooled samples, from the median to the largest
    quantile the count can show."""
    ordered = sorted(samples)
    if not ordered:
        return []
    points = []
    k = 0
    while True:
        q = 1 - 0.5 * 10 ** (-k / 20)
        if 1 / (1 - q) > len(ordered):
            break
        points.append((1 / (1 - q), ordered[rank_position(len(ordered), 100 * q)] / 1000))
        k += 1
    return points


def timeline_points(samples, buckets=TIMELINE_BUCKETS):
    """[(first operation of the bucket, median us, max us)]: the samples
    cut into about `buckets` runs of consecutive operations."""
    if not samples:
        return []
    size = max(1, -(-len(samples) // buckets))
    out = []
    for start in range(0, len(samples), size):
        part = samples[start:start + size]
        out.append((start, statistics.median(part) / 1000, max(part) / 1000))
    return out


def mann_whitney_p(a, b):
    """Two-sided p-value of the Mann-Whitney U test: exact (every split of
    the pooled ranks, ties given mid-ranks) for small samples, the normal
    approximation beyond."""
    if not a or not b:
        return 1.0
    pooled = sorted(a + b)
    rank = {}
    for v in set(pooled):
        first = pooled.index(v)
        rank[v] = first + (pooled.count(v) + 1) / 2
    ranks = [rank[v] for v in a + b]
    n, m = len(a), len(b)
    mean = n * (n + m + 1) / 2
    observed = abs(sum(ranks[:n]) - mean)
    if math.comb(n + m, n) <= 200000:
        splits = list(itertools.combinations(ranks, n))
        extreme = sum(1 for s in splits if abs(sum(s) - mean) >= observed - 1e-9)
        return extreme / len(splits)
    sd = math.sqrt(n * m * (n + m + 1) / 12)
    z = observed / sd if sd else 0.0
    return math.erfc(z / math.sqrt(2))


def smallest_p(n, m):
    """The smallest two-sided p the exact test can give for sizes n and m:
    the two complete separations out of every split of the ranks."""
    if n < 1 or m < 1:
        return 1.0
    return min(1.0, 2 / math.comb(n + m, n))


def can_tell(n, m):
    """Whether n against m repetitions can reach p < SIGNIFICANCE at all."""
    return smallest_p(n, m) < SIGNIFICANCE


def verdict(p, n, m):
    """"yes", "no" or "cannot tell" for a change with p-value p between
    n and m repetitions."""
    if not can_tell(n, m):
        return "cannot tell"
    return "yes" if p < SIGNIFICANCE else "no"


def fewest_repetitions():
    """The smallest equal count on both sides that can reach significance."""
    k = 1
    while not can_tell(k, k):
        k += 1
    return k
