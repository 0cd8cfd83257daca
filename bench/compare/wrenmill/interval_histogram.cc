/*
 * Adds one histogram into another and reads percentiles back by walking the buckets upwards.
 */
#include "interval_histogram.h"

#include <algorithm>

namespace wrenmill {

void IntervalHistogram::merge(const IntervalHistogram& o) {
  for (int i = 0; i < kBuckets; ++i) counts_[i] += o.counts_[i];
  count_ += o.count_;
  max_ = std::max(max_, o.max_);
}

int64_t IntervalHistogram::percentile(int perTenThousand) const {
  if (count_ == 0) return 0;
  const uint64_t n = static_cast<uint64_t>(count_);
  uint64_t rank = static_cast<uint64_t>(static_cast<unsigned __int128>(n) *
                                        static_cast<unsigned>(perTenThousand) / 10000);
  // At 10000 the product gives a rank equal to the count, one past the end: with three values,
  // rank 3 is lowered to 2, the largest value's position.
  if (rank >= n) rank = n - 1;
  uint64_t seen = 0;
  for (int b = 0; b < kBuckets; ++b) {
    seen += counts_[b];
    if (seen > rank) return static_cast<int64_t>(std::min(lowest(b) + width(b) / 2, max_));
  }
  return static_cast<int64_t>(max_);
}

}  // namespace wrenmill
