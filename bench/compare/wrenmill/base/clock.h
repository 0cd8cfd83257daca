// The one clock of the concurrent run: the monotonic clock in nanoseconds,
// as every worker, hook and the coordinator read it.
#pragma once

#include <time.h>

#include <cstdint>

namespace wrenmill {

// CLOCK_MONOTONIC, the clock std::chrono::steady_clock reads on Linux,
// read directly: the library's call around it cost 10 instructions per
// reading, and every operation reads the clock twice.
inline int64_t nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace wrenmill
