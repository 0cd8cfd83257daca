// A rate-scheduled worker's timetable: when each of its units is due (its
// intended start), and the wait until then.
//
// A role's rate is spread over its workers, each on its own schedule:
// worker j of W is due every W / rate seconds, its first unit j / W of
// that period after the schedule's origin, so the role's arrivals are
// evenly spaced (fixed); or at exponential gaps of the same mean, each
// worker from its own seed, so the role's arrivals form a Poisson process
// of the role's rate. Both are exact functions of their arguments: two
// runs with the same options have the same timetable from their origin.
#pragma once

#include <atomic>
#include <cstdint>

#include "shape/load_options.h"

namespace wrenmill {

// A 64-bit generator (SplitMix64): fast, allocation-free, and the same
// sequence for the same seed on every machine.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // A double in (0, 1].
  double unit() { return double((next() >> 11) + 1) * 0x1.0p-53; }

 private:
  uint64_t s_;
};

class Schedule {
 public:
  // Unit k of worker `index` of `workers` is due `origin` + (index/workers
  // + k) * periodNs (fixed), or after the first k+1 exponential gaps of
  // mean periodNs (poisson), drawn from `seed`.
  Schedule(int64_t origin, double periodNs, int index, int workers, Arrivals arrivals,
           uint64_t seed);

  // The intended start of the next unit, on the monotonic clock. Allocates
  // nothing.
  int64_t next();

  // The period of one worker's units for `rate` (billionths of an
  // operation per second for the role, rates in load_options.h) shared by
  // `workers`, each unit `perUnit` operations.
  static double periodNs(int64_t rate, int workers, int perUnit);

 private:
  int64_t origin_;
  double period_;
  double at_ = 0;  // the next intended start, in ns after origin_
  bool poisson_;
  SplitMix64 gaps_;
};

// Seeds of the schedules' gaps and of other draws per worker: fixed, so
// that equal runs do equal work; a role's and a worker's apart.
inline uint64_t workerSeed(int role, int index) {
  return 0x5eed000000000000u ^ (uint64_t(role) << 32) ^ uint64_t(index);
}

// Waits for one worker's intended starts: sleeps in the kernel to a margin
// before each, then spins the rest on the processor, so the worker starts
// late by the clock's cost rather than by the kernel's wake-up. The margin
// follows how late the kernel has been waking this thread: raised at once
// to the latest wake-up seen (and a little more), lowered slowly back
// towards kMinSpinNs, never above kMaxSpinNs. A thread that waits so should
// first lower its timer slack (preciseTimers()).
class Waiter {
 public:
  static constexpr int64_t kMinSpinNs = 20'000;
  static constexpr int64_t kMaxSpinNs = 2'000'000;

  // Returns once the clock reads `t` or later; false, early, once `stage`
  // reads kStop (worker_record.h; polled at least every 10 ms).
  bool until(int64_t t, const std::atomic<int>& stage);

  int64_t marginNs() const { return margin_; }

 private:
  int64_t margin_ = 50'000;
};

// Asks the kernel to wake this thread from its sleeps without the default
// 50 us of slack.
void preciseTimers();

}  // namespace wrenmill
