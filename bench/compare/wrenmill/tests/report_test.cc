#include "report.h"

#include <gtest/gtest.h>

#include <vector>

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
    EXPECT_EQ(pct(c.samples, c.p), c.wantUs) << c.samples.size() << "@" << c.p;
}

TEST(Pct, LargeCountsPickByPosition) {
  // Sample i is (i+1) us, shuffled by reversal.
  auto ramp = [](size_t n) {
    V v;
    for (size_t i = n; i > 0; --i) v.push_back(int64_t(i) * 1000);
    return v;
  };
  EXPECT_EQ(pct(ramp(100), 99), 100);   // position 99: the last
  EXPECT_EQ(pct(ramp(50), 99), 50);     // position 49: the last
  EXPECT_EQ(pct(ramp(1000), 99), 991);  // position 990
  EXPECT_EQ(pct(ramp(1000), 50), 501);  // position 500
}

TEST(Pct, LeavesCallersOrder) {
  V v{3000, 1000, 2000};
  pct(v, 50);
  EXPECT_EQ(v, (V{3000, 1000, 2000}));
}

TEST(ReportLine, Format) {
  struct Case {
    const char* op;
    int64_t n, totalNs;
    V per;
    const char* want;
  } cases[] = {
      {"read", 0, 0, {}, "read 0 0 0 0\n"},
      {"seed", 3, 9000, {5000, 1000, 3000}, "seed 3 333333 3 5\n"},
      {"write", 1, 12345678, {12345678}, "write 1 81 12345 12345\n"},
      {"x", -2, 1000, {-3000}, "x -2 -2000000 -3 -3\n"},
  };
  for (Case& c : cases) EXPECT_EQ(reportLine(c.op, c.n, c.totalNs, c.per), c.want);
}

TEST(RoleLines, Format) {
  // Percentiles in whole microseconds per read or transaction; a role that
  // completed no operation has none, shown "-" (not 0, which reads as fast).
  RoleResult done;
  done.workers = 2;
  done.operations = 20;
  done.transactions = 2;
  done.opsPerSec = 40;
  done.rowsInserted = 10;
  done.busyWaits = 3;
  for (int64_t ns : {1500, 2500}) done.latency.record(ns);
  RoleResult idle;
  idle.workers = 2;
  idle.busyWaits = 43;
  idle.rowsInserted = 5;  // committed outside the window
  struct Case {
    std::string line, want;
  } cases[] = {
      {readerLine(done), "reader 20 40 2 2 workers 2 busy_waits 3 busy_failures 0\n"},
      {writerLine(done, 10),
       "writer 20 40 2 2 workers 2 batch 10 transactions 2 rows_inserted 10 busy_waits 3 "
       "busy_failures 0\n"},
      {readerLine(idle), "reader 0 0 - - workers 2 busy_waits 43 busy_failures 0\n"},
      {writerLine(idle, 1),
       "writer 0 0 - - workers 2 batch 1 transactions 0 rows_inserted 5 busy_waits 43 "
       "busy_failures 0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.want);
}

}  // namespace
}  // namespace wrenmill
