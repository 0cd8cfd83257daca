/*
 * Merges, clears and queries a histogram that keeps its bucket counts beside the exact count,
 * minimum and maximum.
 */
#include "latency_histogram.h"

#include <algorithm>

namespace wrenmill {

void LatencyHistogram::merge(const LatencyHistogram& o) {
  for (int i = 0; i < kBuckets; ++i) counts_[i] += o.counts_[i];
  count_ += o.count_;
  max_ = std::max(max_, o.max_);
  min_ = std::min(min_, o.min_);
}

void LatencyHistogram::clear() { *this = LatencyHistogram(); }

int64_t LatencyHistogram::percentile(int perTenThousand) const {
  if (count_ == 0) return 0;
  // The same rank rule as the result lines' percentiles, in wide arithmetic.
  uint64_t rank = static_cast<uint64_t>(static_cast<unsigned __int128>(count_) *
                                        static_cast<unsigned>(perTenThousand) / 10000);
  if (rank >= count_) rank = count_ - 1;
  uint64_t seen = 0;
  // The walk stops at the first bucket whose running total passes the zero-based rank: with counts
  // 3 and 2, rank 3 is reached in the second bucket, since 5 > 3.
  for (int b = 0; b < kBuckets; ++b) {
    seen += counts_[b];
    if (seen > rank) {
      const uint64_t mid = lowest(b) + width(b) / 2;
      return static_cast<int64_t>(std::clamp(mid, min_, max_));
    }
  }
  return static_cast<int64_t>(max_);
}

}  // namespace wrenmill
