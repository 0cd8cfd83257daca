"""Confidence intervals for throughput ratios, free of any assumption about
the shape of the run-to-run spread.

Ratios are handled as differences of logarithms, so that 1.1 and 1/1.1 are
equally far from 1, and the results are turned back into ratios.

- Paired repetitions (variant and base in the same interleaved block): the
  Hodges-Lehmann estimate, the median of the Walsh averages (d_i + d_j)/2,
  i <= j, of the log ratios d, with the interval between two order
  statistics of the Walsh averages given by the exact null distribution of
  the Wilcoxon signed-rank statistic.
- Two independent samples (two separate sweeps): the Hodges-Lehmann shift,
  the median of every difference x_i - y_j of the logs, with the interval
  from the exact null distribution of the Mann-Whitney statistic.

Both distributions are counted exactly (integers, no rounding) up to
EXACT_PAIRS pairs and EXACT_PRODUCT = m*n differences; beyond that the
critical value comes from the normal approximation with a continuity
correction, where the two agree to within one order statistic, and the
level is given as the nominal 0.95.

The interval is closed. With tied values the Walsh averages or differences
tie too and the interval covers at least the stated level.

Too few repetitions: the narrowest two-sided level the signed-rank
interval can reach with n pairs is [min, max] of the Walsh averages at
1 - 2/2^n, which is below 95% for n < 6 (93.75% at n = 5); for two samples
it is 1 - 2/C(m+n, n), below 95% while C(m+n, n) < 40 (3 against 4 and
smaller). Then the widest interval is still returned with the level it
actually has, and `stands_out` is None: "cannot tell".
"""

from dataclasses import dataclass
from fractions import Fraction
import functools
import math
import statistics

LEVEL = Fraction(95, 100)  # the confidence asked for, two-sided
EXACT_PAIRS = 200          # signed-rank counted exactly up to this many pairs
EXACT_PRODUCT = 2500       # Mann-Whitney counted exactly up to m*n differences


@dataclass(frozen=True)
class Interval:
    """A ratio with its confidence interval."""
    ratio: float        # Hodges-Lehmann estimate, as a ratio (None without data)
    ci_low: float       # lower end of the interval, as a ratio
    ci_high: float      # upper end
    level: float        # the confidence the interval actually has, e.g. 0.961
    stands_out: object  # True: excludes 1; False: contains 1; None: cannot tell
    count: int          # pairs (paired), or the smaller sample's size (two samples)

    def verdict(self):
        """"yes", "no" or "cannot tell", in the words of the rank test."""
        if self.stands_out is None:
            return "cannot tell"
        return "yes" if self.stands_out else "no"

    def as_dict(self):
        return {"ratio": self.ratio, "ci_low": self.ci_low, "ci_high": self.ci_high,
                "level": self.level, "stands_out": self.stands_out}


# ---- null distributions, as exact counts

def signed_rank_counts(n):
    """counts[t] = number of the 2^n sign assignments of ranks 1..n whose
    positive ranks sum to t, t = 0..n(n+1)/2."""
    counts = [1]
    for r in range(1, n + 1):
        grown = counts + [0] * r
        for t in range(len(counts)):
            grown[t + r] += counts[t]
        counts = grown
    return counts


def rank_sum_counts(m, n):
    """counts[u] = number of the C(m+n, m) orderings of m x's and n y's in
    which u (x, y) pairs have the x above the y, u = 0..m*n."""
    # table[j][u] for the first i x's against j y's, grown one x at a time.
    table = [[1] for _ in range(n + 1)]  # no x yet: u = 0 only
    for i in range(1, m + 1):
        new = [[1]]  # i x's against no y
        for j in range(1, n + 1):
            # The largest of the i + j values is a y (the x's gain nothing
            # from it) or an x (it stands above all j y's).
            a = new[j - 1]           # largest is a y: i x's against j-1 y's
            b = table[j]             # largest is an x: i-1 x's against j y's, +j
            row = [0] * (i * j + 1)
            for u, c in enumerate(a):
                row[u] += c
            for u, c in enumerate(b):
                row[u + j] += c
            new.append(row)
        table = new
    return table[n]


def _critical(counts, total):
    """The largest c with 2 * P(T <= c) <= 1 - LEVEL, or -1 when even c = 0
    is too likely, and the two-sided level 1 - 2 * P(T <= c) it gives
    (for c = -1, the level of c = 0, the widest interval there is)."""
    alpha = 1 - LEVEL
    c, cum = -1, 0
    for t, k in enumerate(counts):
        if 2 * Fraction(cum + k, total) > alpha:
            break
        c, cum = t, cum + k
    if c < 0:
        return -1, float(1 - 2 * Fraction(counts[0], total))
    return c, float(1 - 2 * Fraction(cum, total))


def _normal_critical(mean, var):
    """Critical value from the normal approximation with a continuity
    correction: the largest c with 2 * Phi((c + 0.5 - mean)/sd) <= 1 - LEVEL."""
    z = _z_two_sided(float(1 - LEVEL))
    c = math.floor(mean - 0.5 - z * math.sqrt(var))
    return c, float(LEVEL)


def _z_two_sided(alpha):
    """z with 2 * (1 - Phi(z)) = alpha, by bisection on erfc."""
    lo, hi = 0.0, 10.0
    for _ in range(100):
        mid = (lo + hi) / 2
        if math.erfc(mid / math.sqrt(2)) > alpha:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


@functools.lru_cache(maxsize=None)
def signed_rank_critical(n):
    """(c, level): the largest c with 2 * P(T+ <= c) <= 5% for n pairs, -1
    when none, and the interval's actual level."""
    if n > EXACT_PAIRS:
        return _normal_critical(n * (n + 1) / 4, n * (n + 1) * (2 * n + 1) / 24)
    return _critical(signed_rank_counts(n), 2 ** n)


@functools.lru_cache(maxsize=None)
def rank_sum_critical(m, n):
    """(c, level) of the Mann-Whitney statistic for samples of m and n."""
    if m * n > EXACT_PRODUCT:
        return _normal_critical(m * n / 2, m * n * (m + n + 1) / 12)
    return _critical(rank_sum_counts(m, n), math.comb(m + n, m))


# ---- the intervals

def _interval(ordered, c, level, n):
    """Interval between ordered[c] and ordered[-1 - c] (order statistics
    c + 1 and N - c), the estimate their median, all as ratios."""
    k = max(c, 0)
    low, high = ordered[k], ordered[len(ordered) - 1 - k]
    estimate = statistics.median(ordered)
    stands_out = None if c < 0 else (low > 0 or high < 0)
    return Interval(math.exp(estimate), math.exp(low), math.exp(high), level, stands_out, n)


NO_DATA = Interval(None, None, None, 0.0, None, 0)


def shift_paired(logs):
    """Interval for the centre of log ratios `logs` (one per block), as
    ratios."""
    n = len(logs)
    if n == 0:
        return NO_DATA
    walsh = sorted((logs[i] + logs[j]) / 2 for i in range(n) for j in range(i, n))
    c, level = signed_rank_critical(n)
    return _interval(walsh, c, level, n)


def paired(variant, base):
    """Ratio variant/base from paired throughputs (variant[i] and base[i]
    ran in the same block), with its signed-rank interval."""
    if len(variant) != len(base):
        raise ValueError("paired samples of different lengths: %d and %d" % (
            len(variant), len(base)))
    return shift_paired([math.log(v / b) for v, b in zip(variant, base)])


def paired_ratios(ratios):
    """The same from the ratios of the pairs."""
    return shift_paired([math.log(r) for r in ratios])


def shift_two_samples(x_logs, y_logs):
    """Interval for the shift between independent log samples x and y."""
    m, n = len(x_logs), len(y_logs)
    if m == 0 or n == 0:
        return NO_DATA
    diffs = sorted(x - y for x in x_logs for y in y_logs)
    c, level = rank_sum_critical(m, n)
    return _interval(diffs, c, level, min(m, n))


def two_samples(variant, base):
    """Ratio variant/base of throughputs from two separate sweeps, with its
    Mann-Whitney interval."""
    return shift_two_samples([math.log(v) for v in variant], [math.log(b) for b in base])


def fewest_pairs():
    """The fewest paired repetitions that can give a 95% interval."""
    n = 1
    while signed_rank_critical(n)[0] < 0:
        n += 1
    return n


def level_text(intervals):
    """The confidence of the intervals shown, for a title or a table: "95%"
    when each has at least the level asked, else the levels they really
    have, "87.5%" or "87.5% to 96.9%" (too few pairs for 95%)."""
    levels = sorted({iv.level for iv in intervals if iv.ratio is not None})
    asked = "%g%%" % (100 * LEVEL)
    if not levels or levels[0] >= LEVEL:
        return asked

    def shown(level):
        return "%g%%" % round(100 * level, 1)
    if shown(levels[0]) == shown(levels[-1]):
        return shown(levels[0])
    return "%s to %s" % (shown(levels[0]), shown(levels[-1]))


def text(interval, digits=2):
    """"1.07 [1.04-1.10]" (an en dash between the ends), "-" without data."""
    if interval.ratio is None:
        return "-"
    f = "%%.%df" % digits
    return "%s [%s\u2013%s]" % (f % interval.ratio, f % interval.ci_low, f % interval.ci_high)


def centre(values):
    """The one centre of a set of repetitions the sweep shows everywhere
    (summary, charts, compare, bmf.json): the Hodges-Lehmann estimate, the
    median of the Walsh averages, on logarithms as every ratio of the sweep,
    or on the values themselves when one is not above 0 (no logarithm)."""
    if not values:
        return None
    if min(values) > 0:
        got = shift_paired([math.log(v) for v in values]).ratio
        # exp(log(v)) may differ from v in its last bits: the repetition's
        # value it stands for.
        return next((v for v in values if math.isclose(got, v, rel_tol=1e-12)), got)
    n = len(values)
    return statistics.median((values[i] + values[j]) / 2 for i in range(n) for j in range(i, n))
