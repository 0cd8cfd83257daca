#include "results/results.h"

#include <gtest/gtest.h>

#include <vector>

#include "testutil.h"

namespace wrenmill {
namespace {

using V = std::vector<int64_t>;

TEST(Pct, Positions) {
  struct Case {
    V samples;
    int p;
    int64_t wantUs;
  } cases[] = {
      {{}, 50, 0},
      {{}, 99, 0},
      {{5000, 1000, 3000}, 50, 3},  // position 1 of the sorted copy
      {{5000, 1000, 3000}, 99, 5},  // position 2
      {{999}, 50, 0},               // 999 ns is 0 us
      {{1999}, 99, 1},              // truncated, not rounded
      {{2000, 1000}, 50, 2},        // even count: the element above the middle
      {{4000, 3000, 2000, 1000}, 50, 3},
      {{7000}, 50, 7},
      {{7000}, 99, 7},
      {{-1500}, 50, -1},  // truncation toward zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(test::pct(c.samples, c.p), c.wantUs) << c.samples.size() << "@" << c.p;
}

TEST(Pct, LargeCountsPickByPosition) {
  // Sample i is (i+1) us, shuffled by reversal.
  auto ramp = [](size_t n) {
    V v;
    for (size_t i = n; i > 0; --i) v.push_back(int64_t(i) * 1000);
    return v;
  };
  EXPECT_EQ(test::pct(ramp(100), 99), 100);   // position 99: the last
  EXPECT_EQ(test::pct(ramp(50), 99), 50);     // position 49: the last
  EXPECT_EQ(test::pct(ramp(1000), 99), 991);  // position 990
  EXPECT_EQ(test::pct(ramp(1000), 50), 501);  // position 500
}

TEST(Pct, LeavesCallersOrder) {
  V v{3000, 1000, 2000};
  test::pct(v, 50);
  EXPECT_EQ(v, (V{3000, 1000, 2000}));
}

TEST(Throughput, Table) {
  // The whole figure and the same in thousandths, truncated alike.
  struct Case {
    int64_t n, totalNs, want, wantMilli;
  } cases[] = {
      {0, 0, 0, 0},                      // no operations
      {10, 2500, 5000000, 5000000000},   // 2.5 us counts as 2 us
      {10, 500, 10000000, 10000000000},  // below 1 us counts as 1 us
      {1000, 1000000, 1000000, 1000000000},
      {3, 7000000, 428, 428571},  // truncated
      {50000, 287000000, 174216, 174216027},
      {2, 4000000000, 0, 500},           // 0.5/s: whole, it reads 0
      {1000, 300000000, 3333, 3333333},  // 1000 in 0.3 s
      {1, 2000001999, 0, 499},           // truncated to the microsecond, then the thousandth
  };
  for (const Case& c : cases) {
    EXPECT_EQ(throughput(c.n, c.totalNs), c.want) << c.n << "/" << c.totalNs;
    EXPECT_EQ(throughputMilli(c.n, c.totalNs), c.wantMilli) << c.n << "/" << c.totalNs;
  }
}

TEST(Throughput, DecimalText) {
  // milliText: every thousandth, no trailing zero; opsPerSecText: whole
  // from 10 up (as the workload lines), its decimals below.
  struct Case {
    int64_t milli;
    const char* decimal;
    const char* line;
  } cases[] = {
      {0, "0", "0"},
      {500, "0.5", "0.5"},
      {1, "0.001", "0.001"},
      {3333, "3.333", "3.333"},
      {9999, "9.999", "9.999"},
      {10000, "10", "10"},
      {12345, "12.345", "12"},
      {3333333, "3333.333", "3333"},
      {200000, "200", "200"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(milliText(c.milli), c.decimal) << c.milli;
    EXPECT_EQ(opsPerSecText(c.milli), c.line) << c.milli;
  }
}

}  // namespace
}  // namespace wrenmill
