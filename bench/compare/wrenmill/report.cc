#include "report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "output.h"

namespace wrenmill {

int64_t pctSorted(std::span<const int64_t> sorted, int p) {
  if (sorted.empty()) return 0;
  size_t i = sorted.size() * static_cast<size_t>(p) / 100;
  if (i >= sorted.size()) i = sorted.size() - 1;
  return sorted[i] / 1000;
}

int64_t pct(std::span<const int64_t> d, int p) {
  std::vector<int64_t> copy(d.begin(), d.end());
  std::sort(copy.begin(), copy.end());
  return pctSorted(copy, p);
}

int64_t throughput(int64_t n, int64_t totalNs) {
  int64_t us = totalNs / 1000;
  if (us <= 0) us = 1;
  // Wide intermediate: n * 10^6 must not overflow for any count.
  return static_cast<int64_t>(static_cast<__int128>(n) * 1000000 / us);
}

std::string reportLine(std::string_view op, int64_t n, int64_t totalNs, std::span<int64_t> per) {
  // One sort serves both percentiles; it runs after the workload's timer was
  // read, so sorting is never measured.
  std::sort(per.begin(), per.end());
  const std::span<const int64_t> sorted = per;
  char buf[160];
  int len = std::snprintf(buf, sizeof buf, "%.*s %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n",
                          static_cast<int>(op.size()), op.data(), n, throughput(n, totalNs),
                          pctSorted(sorted, 50), pctSorted(sorted, 99));
  return std::string(buf, static_cast<size_t>(std::clamp(len, 0, int(sizeof buf) - 1)));
}

Status Reporter::report(const WorkloadResult& r) {
  if (kept_ == nullptr) {
    emitLine(reportLine(r.name, r.count, r.elapsedNs, r.samples));
  } else {
    sortCopy_->clear();
    for (int64_t ns : r.samples) sortCopy_->push(ns);
    emitLine(reportLine(r.name, r.count, r.elapsedNs, sortCopy_->view()));
    if (Status s = kept_->write(r.name, r.samples); !s.ok()) return s;
  }
  if (r.rows) {
    char line[48];
    const int len = std::snprintf(line, sizeof line, "%.*s rows %" PRId64 "\n",
                                  static_cast<int>(r.name.size()), r.name.data(), *r.rows);
    emitLine(std::string_view(line, static_cast<size_t>(std::clamp(len, 0, int(sizeof line) - 1))));
  }
  return Status();
}

}  // namespace wrenmill
