/*
 * Adds histograms together and answers percentiles by locating the rank's bucket and clamping its
 * midpoint.
 */
#include "measure/latency_histogram.h"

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
  const int b = bucketAtRank(counts_, percentileRank(count_, perTenThousand));
  // A lone value of 1000 falls in the bucket from 1000 to 1003; the clamp returns 1000, not the
  // midpoint.
  return static_cast<int64_t>(std::clamp(Buckets::midpoint(b), min_, max_));
}

}  // namespace wrenmill
