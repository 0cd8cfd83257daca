#include "report/report.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace wrenmill {
namespace {

using V = std::vector<int64_t>;

// Keeps each line a text sink would print.
struct Lines : ResultSink {
  std::string out;
  void workload(const WorkloadResult& r, std::span<const int64_t> sorted) override {
    out += workloadLine(r, sorted);
  }
  void totals(const WorkloadResult& r) override {
    out += std::string(r.total->name) + " " + std::to_string(r.total->value) + "\n";
  }
  void concurrent(const ConcurrentResult&) override {}
  void finish() override {}
};

TEST(WorkloadLine, SamplesSortedByTheReporter) {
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
  for (Case& c : cases) {
    Lines lines;
    Reporter reporter(lines, nullptr, nullptr);
    ASSERT_TRUE(reporter.report(WorkloadResult{c.op, c.n, c.totalNs, c.per, std::nullopt}).ok());
    EXPECT_EQ(lines.out, c.want);
  }
  // The row total follows its workload's line.
  Lines lines;
  Reporter reporter(lines, nullptr, nullptr);
  V none;
  ASSERT_TRUE(
      reporter.report(WorkloadResult{"query", 0, 0, none, WorkloadResult::Total{"rows", 7}}).ok());
  EXPECT_EQ(lines.out, "query 0 0 0 0\nrows 7\n");
}

TEST(RoleLines, Format) {
  // Percentiles in whole microseconds per read or transaction; a role that
  // completed no operation has none, shown "-" (not 0, which reads as fast).
  RoleResult done;
  done.workers = 2;
  done.operations = 20;
  done.transactions = 2;
  done.opsPerSec = 40;
  done.opsPerSecMilli = 40'000;
  done.rowsInserted = 10;
  done.busyWaits = 3;
  for (int64_t ns : {1500, 2500}) done.latency.record(ns);
  RoleResult idle;
  idle.workers = 2;
  idle.busyWaits = 43;
  idle.rowsInserted = 5;  // committed outside the window
  // Below 10/s the figure keeps its decimals: 0.5/s is not 0.
  RoleResult slow;
  slow.workers = 1;
  slow.operations = 2;
  slow.transactions = 2;
  slow.opsPerSecMilli = 500;
  for (int64_t ns : {1500, 2500}) slow.latency.record(ns);
  RoleResult tenth = slow;
  tenth.opsPerSecMilli = 9'999;
  struct Case {
    std::string line, want;
  } cases[] = {
      {readerLine(done), "reader 20 40 2 2 workers 2 busy_waits 3 busy_failures 0\n"},
      {writerLine(done, 10),
       "writer 20 40 2 2 workers 2 batch 10 transactions 2 rows_inserted 10 busy_waits 3 "
       "busy_failures 0\n"},
      {readerLine(idle), "reader 0 0 - - workers 2 busy_waits 43 busy_failures 0\n"},
      {readerLine(slow), "reader 2 0.5 2 2 workers 1 busy_waits 0 busy_failures 0\n"},
      {writerLine(slow, 1000),
       "writer 2 0.5 2 2 workers 1 batch 1000 transactions 2 rows_inserted 0 busy_waits 0 "
       "busy_failures 0\n"},
      {clientLine(slow, Mix{}, KeyChoice{}).substr(0, 14), "client 2 0.5 2"},
      {readerLine(tenth), "reader 2 9.999 2 2 workers 1 busy_waits 0 busy_failures 0\n"},
      {writerLine(idle, 1),
       "writer 0 0 - - workers 2 batch 1 transactions 0 rows_inserted 5 busy_waits 43 "
       "busy_failures 0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.want);
}

TEST(RoleLines, RateFieldsOfADetailedRun) {
  // With a rate the leading percentiles are the response time; service
  // time and lateness follow, "-" where nothing was kept. (90,000 ns is
  // kept as its bucket's midpoint, 89,856 ns.)
  RoleResult r;
  r.workers = 1;
  r.operations = 2;
  r.transactions = 2;
  r.opsPerSec = 4;
  r.opsPerSecMilli = 4'000;
  for (int64_t ns : {40'000, 90'000}) r.latency.record(ns);
  auto d = std::make_shared<RoleDetail>();
  for (int64_t ns : {3'000, 5'000}) d->service.record(ns);
  r.detail = d;
  r.targetRate = 2'500'000'000;
  r.saturated = true;
  EXPECT_EQ(
      readerLine(r),
      "reader 2 4 89 89 workers 1 busy_waits 0 busy_failures 0 target_ops_per_s 2.5 "
      "saturated yes service_p50_us 5 service_p99_us 5 lateness_p50_us - lateness_p99_us -\n");
  // Detailed without a rate: the line of before.
  r.targetRate = 0;
  EXPECT_EQ(readerLine(r), "reader 2 4 89 89 workers 1 busy_waits 0 busy_failures 0\n");
  // A writer adds where its transactions' time went, in any detailed run.
  for (int64_t ns : {1'000, 2'000}) d->lockWait.record(ns);
  d->commit.record(200'000);
  d->busySnapshot = 3;
  EXPECT_EQ(writerLine(r, 1),
            "writer 2 4 89 89 workers 1 batch 1 transactions 2 rows_inserted 0 busy_waits 0 "
            "busy_failures 0 lock_wait_p50_us 2 lock_wait_p99_us 2 statements_p50_us - "
            "statements_p99_us - commit_p50_us 200 commit_p99_us 200 busy_snapshot 3\n");
}

TEST(FewUnitsNote, Table) {
  // A scheduled role's ops_per_s from fewer than 10 units due in the window
  // gets a note; from 10 or more, or with no rate, none.
  struct Case {
    int role;  // 0 reader, 1 writer, 2 client
    int64_t rate, due, milli;
    int batch;
    std::string want;
  } cases[] = {
      {1, 100'000'000'000, 1, 3'333'333, 1000,
       "wrenmill: note: writer ops_per_s 3333.333 rests on 1 unit due in the 0.3 s measured "
       "window (0.03 expected at 100/s, 1000 operations each); fewer than 10 units are no "
       "measure of the rate kept: a longer --seconds is needed\n"},
      {0, 10'000'000'000, 3, 10'000, 1,
       "wrenmill: note: reader ops_per_s 10 rests on 3 units due in the 0.3 s measured window (3 "
       "expected at 10/s); fewer than 10 units are no measure of the rate kept: a longer "
       "--seconds is needed\n"},
      {2, 30'000'000'000, 9, 30'000, 1,
       "wrenmill: note: client ops_per_s 30 rests on 9 units due in the 0.3 s measured window (9 "
       "expected at 30/s); fewer than 10 units are no measure of the rate kept: a longer "
       "--seconds is needed\n"},
      {0, 40'000'000'000, 10, 33'333, 1, ""},  // enough units
      {1, 0, 1, 3'333'333, 1000, ""},          // no rate: the closed loop's count
  };
  for (const Case& c : cases) {
    ConcurrentResult r;
    r.options.measureNs = 300'000'000;
    r.options.batch = c.batch;
    RoleResult* roles[] = {&r.readers, &r.writers, &r.clients};
    RoleResult& role = *roles[c.role];
    role.workers = 1;
    role.targetRate = c.rate;
    role.opsPerSecMilli = c.milli;
    auto d = std::make_shared<RoleDetail>();
    d->unitsDue = c.due;
    role.detail = d;
    EXPECT_EQ(fewUnitsNote(r), c.want) << c.role << " " << c.due;
  }
  // Without a detail (no load option) there is no schedule, and no note.
  ConcurrentResult plain;
  plain.readers.workers = 1;
  EXPECT_EQ(fewUnitsNote(plain), "");
}

}  // namespace
}  // namespace wrenmill
