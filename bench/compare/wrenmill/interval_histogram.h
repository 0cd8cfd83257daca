// A compact latency histogram for one interval of one worker (--interval):
// the log-linear scheme of LatencyHistogram with 16 buckets per power of
// two instead of 128, so a bucket's midpoint is within 1/32 (3.1%) of
// every value in it, and 32-bit counts: under 4 KB, so that every interval
// of every worker can be reserved before the measured window. Trivially
// copyable, for memory shared between processes.
#pragma once

#include <array>
#include <cstdint>

namespace wrenmill {

class IntervalHistogram {
 public:
  static constexpr int kSubBits = 4;
  static constexpr int kSub = 1 << kSubBits;
  static constexpr int kBuckets = (62 - kSubBits) * kSub + 2 * kSub;

  // Negative durations count as 0.
  void record(int64_t ns) {
    const uint64_t v = ns < 0 ? 0 : static_cast<uint64_t>(ns);
    ++counts_[bucketOf(v)];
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

  static int bucketOf(uint64_t v) {
    if (v < 2 * kSub) return static_cast<int>(v);
    const int top = 63 - __builtin_clzll(v);
    const int shift = top - kSubBits;
    return shift * kSub + static_cast<int>(v >> shift);
  }
  static uint64_t lowest(int bucket) {
    if (bucket < 2 * kSub) return static_cast<uint64_t>(bucket);
    const int shift = bucket / kSub - 1;
    return static_cast<uint64_t>(bucket - shift * kSub) << shift;
  }
  static uint64_t width(int bucket) {
    return bucket < 2 * kSub ? 1 : uint64_t(1) << (bucket / kSub - 1);
  }

 private:
  std::array<uint32_t, kBuckets> counts_{};
  int64_t count_ = 0;
  uint64_t max_ = 0;
};

}  // namespace wrenmill
