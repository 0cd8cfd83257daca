// The bucket scheme of the latency histograms: values below 2^(SubBits+1)
// each have their own bucket; above that every power of two is split into
// 2^SubBits equal buckets, so a bucket's midpoint is within 1/2^(SubBits+1)
// of every value in it. Shared by the run's histogram (LatencyHistogram,
// fine) and an interval's (IntervalHistogram, compact), with the rank rule
// both read percentiles by.
#pragma once

#include <cstdint>

namespace wrenmill {

template <int SubBits>
struct LogLinear {
  static constexpr int kSub = 1 << SubBits;
  // Enough buckets for every non-negative int64_t.
  static constexpr int kBuckets = (62 - SubBits) * kSub + 2 * kSub;

  // Bucket of a value, the smallest value of a bucket, and its width.
  // Without a branch: below 2^(SubBits+1) the top bit counts as bit
  // SubBits, so the shift is 0 and the bucket the value itself.
  static int bucketOf(uint64_t v) {
    const int top = 63 - __builtin_clzll(v | (2 * kSub - 1));
    const int shift = top - SubBits;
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
  static uint64_t midpoint(int bucket) { return lowest(bucket) + width(bucket) / 2; }
};

// The position count*perTenThousand/10000 (at most count-1) in ascending
// order, in wide arithmetic: the same rank rule as the result lines'
// percentiles. `count` above 0.
inline uint64_t percentileRank(uint64_t count, int perTenThousand) {
  const auto rank = static_cast<uint64_t>(static_cast<unsigned __int128>(count) *
                                          static_cast<unsigned>(perTenThousand) / 10000);
  return rank < count ? rank : count - 1;
}

// The bucket holding the value at `rank` of `counts` (kBuckets of them).
template <class Counts>
int bucketAtRank(const Counts& counts, uint64_t rank) {
  uint64_t seen = 0;
  for (int b = 0; b < static_cast<int>(counts.size()); ++b) {
    seen += counts[b];
    if (seen > rank) return b;
  }
  return static_cast<int>(counts.size()) - 1;
}

}  // namespace wrenmill
