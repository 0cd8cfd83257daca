/*
 * Checks two latency histograms against answers worked out from the raw samples. The
 * LatencyHistogram tests record values and mostly hand the same values to expectClose, which sorts
 * them and reads the exact value at each reported rank through exactAt. Other tests cover merging,
 * clearing, negative input and the bucket arithmetic. Generated samples come from fixed seeds, so
 * a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "measure/interval_histogram.h"
#include "measure/latency_histogram.h"

namespace wrenmill {
namespace {

// The value at the result lines' rank of `sorted`, in nanoseconds.
int64_t exactAt(const std::vector<int64_t>& sorted, int perTenThousand) {
  // The rank rounds down: 5 samples at 5000 give 5 * 5000 / 10000 = 2, the third smallest. At
  // 10000 the rank equals the size, hence the clamp to the last element; `sorted` must not be
  // empty.
  size_t i = sorted.size() * size_t(perTenThousand) / 10000;
  return sorted[std::min(i, sorted.size() - 1)];
}

// Takes the samples by value since it sorts them. The tolerance is a fraction of the exact value,
// so 0.0 demands equality; the smallest and largest must match exactly at any tolerance.
void expectClose(const LatencyHistogram& h, std::vector<int64_t> samples, double tolerance) {
  std::sort(samples.begin(), samples.end());
  ASSERT_EQ(h.count(), int64_t(samples.size()));
  for (int q : kReportedPercentiles) {
    const int64_t want = exactAt(samples, q);
    const int64_t got = h.percentile(q);
    EXPECT_LE(std::abs(double(got - want)), tolerance * double(want))
        << "q " << q << " want " << want;
  }
  EXPECT_EQ(h.max(), samples.back());
  EXPECT_EQ(h.min(), samples.front());
}

TEST(LatencyHistogram, SmallValuesAreExact) {
  struct Case {
    std::vector<int64_t> samples;
  } cases[] = {
      {{5}},
      {{5, 1, 9, 200, 7}},
      {{0, 0, 0, 255, 255}},
      {{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4}},
  };
  for (const Case& c : cases) {
    LatencyHistogram h;
    for (int64_t v : c.samples) h.record(v);
    expectClose(h, c.samples, 0.0);
  }
}

TEST(LatencyHistogram, LiteralLargeValuesWithinOnePercent) {
  struct Case {
    std::vector<int64_t> samples;
  } cases[] = {
      {{256, 257, 511, 512, 513}},
      {{1000, 2000, 3000, 4000, 1000000}},
      {{12345, 12399, 99999, 100001, 4999999, 5000000000}},
      {{std::numeric_limits<int64_t>::max(), 1, std::numeric_limits<int64_t>::max() / 3}},
  };
  for (const Case& c : cases) {
    LatencyHistogram h;
    for (int64_t v : c.samples) h.record(v);
    expectClose(h, c.samples, 0.01);
  }
}

// A spread like real latencies: most near a few microseconds, a long tail
// to tens of milliseconds.
std::vector<int64_t> generated(uint32_t seed, size_t n) {
  std::mt19937_64 rng(seed);
  // The median of this distribution is 3000 ns. About 0.2% of the samples are then stretched a
  // thousandfold, which puts a typical one of them near 3 ms.
  std::lognormal_distribution<double> body(std::log(3000.0), 0.6);
  std::uniform_real_distribution<double> tail(0.0, 1.0);
  std::vector<int64_t> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    double v = body(rng);
    if (tail(rng) < 0.002) v *= 1000.0;
    out.push_back(int64_t(v));
  }
  return out;
}

TEST(LatencyHistogram, GeneratedSetWithinOnePercent) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<int64_t> samples = generated(seed, 200000);
    LatencyHistogram h;
    for (int64_t v : samples) h.record(v);
    expectClose(h, samples, 0.01);
  }
}

TEST(LatencyHistogram, MergedEqualsRecordedTogether) {
  std::vector<int64_t> samples = generated(7, 50000);
  LatencyHistogram whole, a, b;
  // A third of the samples go to a and the rest to b. The merged percentiles must equal those of
  // `whole`, not just come close.
  for (size_t i = 0; i < samples.size(); ++i) {
    whole.record(samples[i]);
    (i % 3 == 0 ? a : b).record(samples[i]);
  }
  a.merge(b);
  EXPECT_EQ(a.count(), whole.count());
  EXPECT_EQ(a.max(), whole.max());
  EXPECT_EQ(a.min(), whole.min());
  for (int q : kReportedPercentiles) EXPECT_EQ(a.percentile(q), whole.percentile(q)) << q;
  expectClose(a, samples, 0.01);
}

TEST(LatencyHistogram, EmptyClearedAndNegative) {
  LatencyHistogram h;
  EXPECT_EQ(h.percentile(5000), 0);
  EXPECT_EQ(h.max(), 0);
  h.record(5000);
  // Clearing has to drop the old maximum too: if 5000 survived, max() after recording -20 would
  // not be 0.
  h.clear();
  EXPECT_EQ(h.count(), 0);
  EXPECT_EQ(h.percentile(9999), 0);
  h.record(-20);  // a clock step back counts as 0
  EXPECT_EQ(h.percentile(5000), 0);
  EXPECT_EQ(h.max(), 0);
}

// Every value lies in the bucket it is counted in, and that bucket's
// midpoint is within 1/256 of it.
TEST(LatencyHistogram, BucketsCoverValuesTightly) {
  std::vector<uint64_t> values;
  for (uint64_t v = 0; v < 5000; ++v) values.push_back(v);
  // Each power of two is tried with both neighbours, as 255, 256 and 257 for p = 8. The -1 wraps
  // when converted to uint64_t, and the unsigned sum comes out one lower.
  for (int p = 8; p < 63; ++p)
    for (int64_t d : {-1, 0, 1}) values.push_back((uint64_t(1) << p) + uint64_t(d));
  values.push_back(uint64_t(std::numeric_limits<int64_t>::max()));
  for (uint64_t v : values) {
    const int b = LatencyHistogram::bucketOf(v);
    ASSERT_GE(b, 0);
    ASSERT_LT(b, LatencyHistogram::kBuckets) << v;
    const uint64_t lo = LatencyHistogram::lowest(b);
    // Settled before the next line, whose unsigned v - lo would wrap if lo were above v.
    ASSERT_LE(lo, v);
    ASSERT_LT(v - lo, LatencyHistogram::width(b)) << v;
    const double mid = double(lo) + double(LatencyHistogram::width(b) / 2);
    EXPECT_LE(std::abs(mid - double(v)), double(v) / 256.0 + 0.5) << v;
  }
}

}  // namespace
// The interval histogram reads percentiles by the same rank rule, to within
// half a bucket of 16 per power of two (3.1%), never above the maximum.
TEST(IntervalHistogram, PercentilesWithinItsBucketAndMerged) {
  IntervalHistogram a, b;
  // Odd values go to a and even ones to b, so the maximum, 1000 * 1000, reaches a only through the
  // merge.
  for (int64_t v = 1; v <= 1000; ++v) (v % 2 ? a : b).record(v * 1000);
  a.merge(b);
  ASSERT_EQ(a.count(), 1000);
  EXPECT_EQ(a.max(), 1'000'000);
  // At 5000 the rank is 1000 * 5000 / 10000 = 500, whose value is 501 * 1000. At 10000 it is held
  // to the last rank, 999.
  struct Case {
    int perTenThousand;
    double exact;  // the value at the rank: (rank + 1) * 1000
  } cases[] = {{5000, 501'000}, {9900, 991'000}, {0, 1000}, {10000, 1'000'000}};
  for (const Case& c : cases) {
    const int64_t got = a.percentile(c.perTenThousand);
    EXPECT_LE(std::abs(double(got) - c.exact), c.exact / 32) << c.perTenThousand;
    EXPECT_LE(got, a.max());
  }
  EXPECT_EQ(IntervalHistogram().percentile(5000), 0);
  IntervalHistogram small;
  small.record(-5);
  small.record(7);
  EXPECT_EQ(small.percentile(0), 0);  // negative counts as 0; small values exact
  EXPECT_EQ(small.percentile(10000), 7);
}

}  // namespace wrenmill
