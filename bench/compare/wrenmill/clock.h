// The one clock of the concurrent run: the monotonic clock in nanoseconds,
// as every worker, hook and the coordinator read it.
#pragma once

#include <chrono>
#include <cstdint>

namespace wrenmill {

inline int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace wrenmill
