// A compact latency histogram for one interval of one worker (--interval):
// the log-linear scheme of LatencyHistogram with 16 buckets per power of
// two instead of 128, so a bucket's midpoint is within 1/32 (3.1%) of
// every value in it, and 32-bit counts: under 4 KB, so that every interval
// of every worker can be reserved before the measured window. Trivially
// copyable, for memory shared between processes.
#pragma once

#include <array>
#include <cstdint>

#include "base/log_linear.h"

namespace wrenmill {

class IntervalHistogram {
 public:
  static constexpr int kSubBits = 4;
  using Buckets = LogLinear<kSubBits>;
  static constexpr int kBuckets = Buckets::kBuckets;

  // Negative durations count as 0.
  void record(int64_t ns) {
    const uint64_t v = ns < 0 ? 0 : static_cast<uint64_t>(ns);
    ++counts_[Buckets::bucketOf(v)];
    ++count_;
    if (v > max_) max_ = v;
  }

  void merge(const IntervalHistogram& o);

  int64_t count() const { return count_; }
  int64_t max() const { return static_cast<int64_t>(max_); }

  // The value at position count*perTenThousand/10000 (at most count-1) in
  // ascending order, to within 3.1%: its bucket's midpoint, at most the
  // maximum. 0 when nothing was recorded.
  int64_t percentile(int perTenThousand) const;

 private:
  std::array<uint32_t, kBuckets> counts_{};
  int64_t count_ = 0;
  uint64_t max_ = 0;
};

}  // namespace wrenmill
