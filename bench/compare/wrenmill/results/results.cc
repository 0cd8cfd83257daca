/*
 * Turns a run's counts, times and sorted samples into the figures shown, in integer arithmetic
 * that truncates.
 */
#include "results/results.h"

namespace wrenmill {

int64_t throughput(int64_t n, int64_t totalNs) {
  int64_t us = totalNs / 1000;
  if (us <= 0) us = 1;
  // Wide intermediate: n * 10^6 must not overflow for any count.
  return static_cast<int64_t>(static_cast<__int128>(n) * 1000000 / us);
}

int64_t throughputMilli(int64_t n, int64_t totalNs) {
  int64_t us = totalNs / 1000;
  if (us <= 0) us = 1;
  return static_cast<int64_t>(static_cast<__int128>(n) * 1000000000 / us);
}

std::string milliText(int64_t milli) {
  std::string s = std::to_string(milli / 1000);
  const int64_t frac = milli % 1000;
  if (frac == 0) return s;
  std::string f = std::to_string(frac);
  // For 50 the fraction "50" is padded to "050" and then trimmed to "05", giving "0.05"; unpadded
  // it would read 0.5.
  f.insert(0, 3 - f.size(), '0');
  while (f.back() == '0') f.pop_back();
  return s + "." + f;
}

std::string opsPerSecText(int64_t milli) {
  return milli >= 10000 ? std::to_string(milli / 1000) : milliText(milli);
}

bool behindSchedule(const RoleDetail& d, int workers) {
  // With 1000 units due and 4 workers, 985 ended is behind (98900 < 99000) and 986 is not.
  return 100 * (d.unitsEnded + workers) < 99 * d.unitsDue;
}

int64_t pctSorted(std::span<const int64_t> sorted, int p) {
  if (sorted.empty()) return 0;
  // 200 samples at 99 give index 198; at 100 the index would be 200, past the end, hence the
  // clamp.
  size_t i = sorted.size() * static_cast<size_t>(p) / 100;
  if (i >= sorted.size()) i = sorted.size() - 1;
  return sorted[i] / 1000;
}

int64_t pctSortedNs(std::span<const int64_t> sorted, int perTenThousand) {
  if (sorted.empty()) return 0;
  size_t i = static_cast<size_t>(static_cast<unsigned __int128>(sorted.size()) *
                                 static_cast<unsigned>(perTenThousand) / 10000);
  if (i >= sorted.size()) i = sorted.size() - 1;
  return sorted[i];
}

}  // namespace wrenmill
