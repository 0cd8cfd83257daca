#include "workloads/schedule.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "measure/worker_record.h"

namespace wrenmill {
namespace {

// One pause of a spin-wait: tells the processor this is a wait.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

Schedule::Schedule(int64_t origin, double periodNs, int index, int workers, Arrivals arrivals,
                   uint64_t seed)
    : origin_(origin), period_(periodNs), poisson_(arrivals == Arrivals::kPoisson), gaps_(seed) {
  at_ =
      poisson_ ? -std::log(gaps_.unit()) * period_ : period_ * index / (workers > 0 ? workers : 1);
}

int64_t Schedule::next() {
  // Beyond about 126 years from the origin nothing is due in any run.
  const int64_t t = origin_ + static_cast<int64_t>(std::min(at_, 4e18));
  at_ += poisson_ ? -std::log(gaps_.unit()) * period_ : period_;
  return t;
}

double Schedule::periodNs(int64_t rate, int workers, int perUnit) {
  // rate is in billionths of an operation per second: a unit of perUnit
  // operations for each of `workers` is due every workers * perUnit / rate s.
  return double(workers) * double(perUnit) * 1e18 / double(rate);
}

bool Waiter::until(int64_t t, const std::atomic<int>& stage) {
  for (;;) {
    const int64_t now = nowNs();
    if (now >= t) return true;
    if (stage.load(std::memory_order_relaxed) == kStop) return false;
    if (t - now > margin_) {
      const int64_t wake = std::min(t - margin_, now + 10'000'000);
      const timespec ts{static_cast<time_t>(wake / 1'000'000'000),
                        static_cast<long>(wake % 1'000'000'000)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
      // How late the kernel woke us: the margin covers the latest such
      // lateness, and drifts back down 1/64 of its excess per sleep.
      const int64_t late = nowNs() - wake + kMinSpinNs;
      if (late > margin_)
        margin_ = std::min(late, kMaxSpinNs);
      else
        margin_ -= (margin_ - kMinSpinNs) / 64;
      continue;
    }
    while (nowNs() < t) relax();
    return true;
  }
}

void preciseTimers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace wrenmill
