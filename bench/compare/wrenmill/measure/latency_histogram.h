// Latency in fixed memory: a log-linear histogram of nanosecond durations.
//
// Values below 256 ns each have their own bucket; above that every power of
// two is split into 128 equal buckets, so a bucket's midpoint is within
// 1/256 (0.4%) of every value in it. Recording is a few shifts and one
// increment: no allocation, no lock. Histograms of several workers merge by
// adding their counts. The type is trivially copyable, so it can live in
// memory shared between processes.
#pragma once

#include <array>
#include <cstdint>

#include "base/log_linear.h"

namespace wrenmill {

class LatencyHistogram {
 public:
  // Mantissa bits: 2^kSubBits buckets per power of two.
  static constexpr int kSubBits = 7;
  using Buckets = LogLinear<kSubBits>;
  static constexpr int kSub = Buckets::kSub;
  static constexpr int kBuckets = Buckets::kBuckets;

  // Negative durations (a clock that stepped back) count as 0.
  void record(int64_t ns) {
    const uint64_t v = ns < 0 ? 0 : static_cast<uint64_t>(ns);
    ++counts_[bucketOf(v)];
    ++count_;
    if (v > max_) max_ = v;
    if (v < min_) min_ = v;
  }

  // Adds every value recorded in `o`.
  void merge(const LatencyHistogram& o);

  // Forgets every value.
  void clear();

  int64_t count() const { return static_cast<int64_t>(count_); }
  int64_t max() const { return count_ == 0 ? 0 : static_cast<int64_t>(max_); }
  int64_t min() const { return count_ == 0 ? 0 : static_cast<int64_t>(min_); }

  // The value at position count*perTenThousand/10000 (at most count-1) of
  // the recorded values in ascending order, to within 0.4%: the midpoint of
  // its bucket, kept within [min, max]. 0 when nothing was recorded.
  int64_t percentile(int perTenThousand) const;

  // Bucket of a value, the smallest value of a bucket, and its width.
  static int bucketOf(uint64_t v) { return Buckets::bucketOf(v); }
  static uint64_t lowest(int bucket) { return Buckets::lowest(bucket); }
  static uint64_t width(int bucket) { return Buckets::width(bucket); }

 private:
  std::array<uint64_t, kBuckets> counts_{};  // values recorded per bucket
  uint64_t count_ = 0;                       // values recorded in all
  uint64_t max_ = 0;                         // largest value recorded
  uint64_t min_ = UINT64_MAX;                // smallest value recorded
};

// The percentiles every concurrent role reports, in ten-thousandths:
// 50, 90, 99, 99.9 and 99.99 (the maximum is reported apart).
inline constexpr std::array<int, 5> kReportedPercentiles = {5000, 9000, 9900, 9990, 9999};

}  // namespace wrenmill
