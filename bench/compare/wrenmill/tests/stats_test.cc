// The counters around a window (stats.h), on a real in-memory connection.
#include "stats.h"

#include <gtest/gtest.h>

#include "bench_store.h"
#include "operations.h"

namespace wrenmill {
namespace {

TEST(WindowStats, CountsOnlyTheWindowsStatements) {
  Result<BenchStore> s = openBenchStore(":memory:", StoreSettings{});
  ASSERT_TRUE(s.has_value());
  Statements& st = s->st;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(sqlite3_bind_int64(st.readValue, 1, i), SQLITE_OK);
    sqlite3_step(st.readValue);
    sqlite3_reset(st.readValue);
  }
  const StatementList reads = statementsOf(st, ReadOp::kStatements);
  ASSERT_EQ(reads.size, 1u);
  const StatsMark mark = markStats(st.db, reads, StatsScope::kThread);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(sqlite3_bind_int64(st.readValue, 1, i), SQLITE_OK);
    sqlite3_step(st.readValue);
    sqlite3_reset(st.readValue);
  }
  // An insert on the same connection: its statement is not the window's.
  ASSERT_EQ(sqlite3_bind_text(st.insertBucket, 1, "t", -1, SQLITE_STATIC), SQLITE_OK);
  sqlite3_step(st.insertBucket);
  sqlite3_reset(st.insertBucket);
  const WindowStats w = statsSince(mark, st.db, reads, StatsScope::kThread);
  // Ten lookups of an empty table: the same steps each, the 50 before not counted.
  const WindowStats one = [&] {
    const StatsMark m = markStats(st.db, reads, StatsScope::kThread);
    sqlite3_bind_int64(st.readValue, 1, 1);
    sqlite3_step(st.readValue);
    sqlite3_reset(st.readValue);
    return statsSince(m, st.db, reads, StatsScope::kThread);
  }();
  ASSERT_GT(one.engine.vmSteps, 0);
  EXPECT_EQ(w.engine.vmSteps, 10 * one.engine.vmSteps);
  EXPECT_EQ(w.engine.fullscanSteps, 0);
  EXPECT_EQ(w.engine.sorts, 0);
  EXPECT_GT(w.engine.cacheHit, 0);  // the insert's pages count: the connection's
  EXPECT_EQ(w.engine.cacheMiss, 0);
  EXPECT_GT(w.engine.cacheUsedBytes, 0);
  EXPECT_GE(w.process.cpuUserUs + w.process.cpuSysUs, 0);
}

TEST(WindowStats, ASumKeepsAnUnknownByteCountUnknown) {
  WindowStats a, b;
  a.engine.cacheHit = 2;
  a.process.readBytes = 100;
  a.process.writeBytes = 7;
  b.engine.cacheHit = 3;
  b.process.readBytes = -1;
  b.process.writeBytes = 5;
  b.process.cpuUserUs = 9;
  addStats(a, b);
  EXPECT_EQ(a.engine.cacheHit, 5);
  EXPECT_EQ(a.process.readBytes, -1);
  EXPECT_EQ(a.process.writeBytes, 12);
  EXPECT_EQ(a.process.cpuUserUs, 9);
}

TEST(WindowStats, TheProcessIoFileIsRead) {
  // This system has /proc's io files: both scopes give byte counts.
  for (StatsScope scope : {StatsScope::kProcess, StatsScope::kThread}) {
    const ProcessStats p = processStats(scope);
    EXPECT_GE(p.readBytes, 0);
    EXPECT_GE(p.writeBytes, 0);
    EXPECT_GT(p.cpuUserUs + p.cpuSysUs, 0);
  }
}

}  // namespace
}  // namespace wrenmill
