#include "report.h"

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
  void rows(const WorkloadResult& r) override { out += "rows " + std::to_string(*r.rows) + "\n"; }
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
  ASSERT_TRUE(reporter.report(WorkloadResult{"query", 0, 0, none, 7}).ok());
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

TEST(RoleLines, RateFieldsOfADetailedRun) {
  // With a rate the leading percentiles are the response time; service
  // time and lateness follow, "-" where nothing was kept. (90,000 ns is
  // kept as its bucket's midpoint, 89,856 ns.)
  RoleResult r;
  r.workers = 1;
  r.operations = 2;
  r.transactions = 2;
  r.opsPerSec = 4;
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

}  // namespace
}  // namespace wrenmill
