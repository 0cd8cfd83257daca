#include "workloads/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "base/clock.h"
#include "measure/worker_record.h"
#include "results/results.h"

namespace wrenmill {
namespace {

TEST(Schedule, FixedArrivalsSpreadTheRoleEvenly) {
  // 3 workers sharing 3000 operations per second: each is due every 1 ms,
  // worker j first at j/3 ms, so the role is due every 1/3 ms.
  const double period = Schedule::periodNs(3000'000'000'000, 3, 1);
  EXPECT_DOUBLE_EQ(period, 1'000'000);
  std::vector<int64_t> role;
  for (int j = 0; j < 3; ++j) {
    Schedule s(5'000, period, j, 3, Arrivals::kFixed, workerSeed(0, j));
    for (int k = 0; k < 4; ++k) role.push_back(s.next());
  }
  std::sort(role.begin(), role.end());
  for (size_t i = 0; i < role.size(); ++i)
    EXPECT_EQ(role[i], 5'000 + int64_t(i) * 1'000'000 / 3) << i;
}

TEST(Schedule, PeriodCountsAUnitsOperations) {
  // A writer's unit of 10 statements at 2000 statements/s for 4 writers:
  // each writer's transaction is due every 20 ms.
  EXPECT_DOUBLE_EQ(Schedule::periodNs(2000'000'000'000, 4, 10), 20'000'000);
  // Fractional rates: 0.5 per second for one worker, every 2 s.
  EXPECT_DOUBLE_EQ(Schedule::periodNs(500'000'000, 1, 1), 2e9);
}

TEST(Schedule, PoissonGapsHaveTheMeanAndRepeatFromTheirSeed) {
  const double period = 10'000;
  Schedule a(0, period, 0, 1, Arrivals::kPoisson, workerSeed(1, 2));
  Schedule b(0, period, 0, 1, Arrivals::kPoisson, workerSeed(1, 2));
  Schedule c(0, period, 0, 1, Arrivals::kPoisson, workerSeed(1, 3));
  const int n = 200'000;
  int64_t last = 0, differ = 0;
  double sum = 0, squares = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t t = a.next();
    ASSERT_EQ(t, b.next()) << i;
    differ += t != c.next();
    ASSERT_GE(t, last);
    const double gap = double(t - last);
    sum += gap;
    squares += gap * gap;
    last = t;
  }
  // Exponential gaps: mean and standard deviation both the period (the
  // mean of 200,000 within 1%, about 4.5 standard errors).
  const double mean = sum / n, sd = std::sqrt(squares / n - mean * mean);
  EXPECT_NEAR(mean, period, period * 0.01);
  EXPECT_NEAR(sd, period, period * 0.02);
  EXPECT_GT(differ, n - 10);  // another worker's seed, another timetable
}

TEST(Waiter, ReturnsAtTheTimeOrAtAStop) {
  std::atomic<int> stage{kRunning};
  Waiter w;
  for (int64_t ahead : {0, 20'000, 200'000, 2'000'000, 30'000'000}) {
    const int64_t t = nowNs() + ahead;
    EXPECT_TRUE(w.until(t, stage));
    EXPECT_GE(nowNs(), t) << ahead;
    EXPECT_GE(w.marginNs(), Waiter::kMinSpinNs);
    EXPECT_LE(w.marginNs(), Waiter::kMaxSpinNs);
  }
  // Stopped: a wait of an hour gives up at once.
  stage = kStop;
  const int64_t t0 = nowNs();
  EXPECT_FALSE(w.until(t0 + 3'600'000'000'000, stage));
  EXPECT_LT(nowNs() - t0, 1'000'000'000);
  // A time already past is no wait, stopped or not.
  EXPECT_TRUE(w.until(t0, stage));
}

TEST(BehindSchedule, AllowsOneUnitPerWorkerAndOnePercent) {
  struct Case {
    int64_t ended, due;
    int workers;
    bool behind;
  } cases[] = {
      {1000, 1000, 1, false}, {990, 1000, 1, false},  // 1% short, and one under way
      {988, 1000, 1, true},   {996, 1000, 4, false},  // each of 4 workers one under way
      {0, 0, 1, false},       {0, 2, 1, true},        // due and never reached
      {5, 10, 4, true},
  };
  for (const Case& c : cases) {
    RoleDetail d;
    d.unitsEnded = c.ended;
    d.unitsDue = c.due;
    EXPECT_EQ(behindSchedule(d, c.workers), c.behind) << c.ended << " of " << c.due;
  }
}

}  // namespace
}  // namespace wrenmill
