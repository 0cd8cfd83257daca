// The counters around a window (stats.h), on a real in-memory connection.
#include "measure/stats.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ops/bench_store.h"
#include "ops/operations.h"
#include "store/counting_vfs.h"
#include "testutil.h"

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

// Runs each statement of `sql` to its end on `db`, reading each row's
// first column whole.
void runAll(sqlite3* db, const char* sql) {
  while (*sql != '\0') {
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, &sql), SQLITE_OK) << sqlite3_errmsg(db);
    if (s == nullptr) return;  // only space left
    int rc = 0;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) (void)sqlite3_column_blob(s, 0);
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(s);
  }
}

TEST(CountingVfs, CountsTheEnginesReadsOfARealFileOnItsThread) {
  ASSERT_TRUE(installCountingVfs().ok());
  ASSERT_TRUE(installCountingVfs().ok());  // once: a second call does nothing
  ASSERT_STREQ(sqlite3_vfs_find(nullptr)->zName, "wrenmill-counting");
  test::TempDir d;
  const std::string file = d.file("t.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  // A value of 4,100 bytes in a 4,096-byte page: a record of 4,103 bytes
  // (a 3-byte header), 489 of them on the leaf and 3,614 on one overflow
  // page, which a fetch reads past the page cache with the page's 4-byte
  // link, 3,618 bytes, once the page is in the database file, not the log.
  runAll(db,
         "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; CREATE TABLE t(v BLOB);"
         "INSERT INTO t VALUES (randomblob(4100)); PRAGMA wal_checkpoint(TRUNCATE);");
  // An engine built without DIRECT_OVERFLOW_READ (Debian's) reads the
  // overflow page through its page cache too: then every file read is a
  // miss.
  const bool direct = sqlite3_compileoption_used("DIRECT_OVERFLOW_READ");
  const int64_t overflowReads = direct ? 1 : 0, overflowBytes = direct ? 3618 : 0;
  const FileReads before = threadFileReads();
  int cur = 0, hi = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &cur, &hi, 1);
  for (int i = 0; i < 10; ++i) runAll(db, "SELECT v FROM t");
  const FileReads after = threadFileReads();
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &cur, &hi, 0);
  EXPECT_EQ(cur, 0);  // the page cache holds the leaf and the schema
  EXPECT_EQ(after.reads - before.reads, 10 * overflowReads);
  EXPECT_EQ(after.bytes - before.bytes, 10 * overflowBytes);
  // A connection opened cold reads the pages it misses as well: each a
  // whole page.
  sqlite3* cold = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &cold, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  const FileReads opened = threadFileReads();
  runAll(cold, "SELECT v FROM t");
  const FileReads read = threadFileReads();
  sqlite3_db_status(cold, SQLITE_DBSTATUS_CACHE_MISS, &cur, &hi, 0);
  EXPECT_GT(cur, 0);
  EXPECT_EQ(read.reads - opened.reads, cur + overflowReads);
  EXPECT_EQ(read.bytes - opened.bytes, int64_t(cur) * 4096 + overflowBytes);
  // Another thread's reads are its own, not this one's.
  FileReads there{};
  std::thread other([&] {
    const FileReads t0 = threadFileReads();
    runAll(cold, "SELECT v FROM t");
    const FileReads t1 = threadFileReads();
    there = {t1.reads - t0.reads, t1.bytes - t0.bytes};
  });
  other.join();
  EXPECT_EQ(there.reads, overflowReads);
  EXPECT_EQ(there.bytes, overflowBytes);
  EXPECT_EQ(threadFileReads().reads, read.reads);
  // An in-memory store has no file.
  sqlite3* mem = nullptr;
  ASSERT_EQ(sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  const FileReads m0 = threadFileReads();
  runAll(mem, "CREATE TABLE t(v BLOB); INSERT INTO t VALUES (randomblob(4100)); SELECT v FROM t");
  EXPECT_EQ(threadFileReads().reads, m0.reads);
  sqlite3_close(mem);
  sqlite3_close(cold);
  sqlite3_close(db);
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
