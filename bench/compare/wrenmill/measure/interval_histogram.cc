/*
 * Merges interval histograms bucket by bucket and reads percentiles from bucket midpoints, capped
 * at the exact maximum because a midpoint can lie above every recorded value.
 */
#include "measure/interval_histogram.h"

#include <algorithm>

namespace wrenmill {

void IntervalHistogram::merge(const IntervalHistogram& o) {
  for (int i = 0; i < kBuckets; ++i) counts_[i] += o.counts_[i];
  count_ += o.count_;
  max_ = std::max(max_, o.max_);
}

int64_t IntervalHistogram::percentile(int perTenThousand) const {
  if (count_ == 0) return 0;
  const int b = bucketAtRank(counts_, percentileRank(uint64_t(count_), perTenThousand));
  return static_cast<int64_t>(std::min(Buckets::midpoint(b), max_));
}

}  // namespace wrenmill
