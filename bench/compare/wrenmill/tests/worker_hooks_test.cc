#include "store/worker_hooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "store/worker_conn.h"
#include "testutil.h"

namespace wrenmill {
namespace {

// A durable store's connection, with `extra` settings after the built-in
// ones ("&_wal_autocheckpoint=20").
StoreConn open(const std::string& file, const std::string& extra = "") {
  Result<StoreSettings> s =
      parseSettings(std::string(kDurableSettings) + extra, SettingsRules::kStrict);
  EXPECT_TRUE(s.has_value());
  Result<StoreConn> c = openWorkerConn(file, s ? *s : StoreSettings());
  EXPECT_TRUE(c.has_value()) << c.error().text();
  return c ? std::move(*c) : StoreConn();
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// How long BEGIN IMMEDIATE took to give up on a store another connection
// is writing, and its code.
struct Refused {
  int rc;
  int64_t ms;
};
Refused beginWhileHeld(sqlite3* db) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = exec(db, "BEGIN IMMEDIATE");
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  return {rc, ms};
}

TEST(BusyCount, WaitsLikeTheBusyTimeoutAndCountsEachSleep) {
  test::TempDir tmp;
  const std::string file = tmp.file("bench.db");
  StoreConn holder = open(file);
  ASSERT_EQ(exec(holder.handle(), "CREATE TABLE t(x)"), SQLITE_OK);
  ASSERT_EQ(exec(holder.handle(), "BEGIN IMMEDIATE"), SQLITE_OK);

  // The engine's own handler, for the time it takes.
  StoreConn plain = open(file);
  ASSERT_EQ(exec(plain.handle(), "PRAGMA busy_timeout = 60"), SQLITE_OK);
  Refused engine = beginWhileHeld(plain.handle());

  StoreConn counted = open(file);
  ASSERT_EQ(exec(counted.handle(), "PRAGMA busy_timeout = 60"), SQLITE_OK);
  BusyCount c;
  installBusyCount(counted.handle(), c);
  EXPECT_EQ(c.timeoutMs, 60);
  Refused ours = beginWhileHeld(counted.handle());

  EXPECT_EQ(engine.rc, SQLITE_BUSY);
  EXPECT_EQ(ours.rc, SQLITE_BUSY);
  // Sleeps of 1, 2, 5, 10, 15 and 20 ms, then the 7 ms left of 60.
  EXPECT_EQ(c.waits, 7);
  EXPECT_GE(ours.ms, 60);
  EXPECT_GE(engine.ms, 60);
  EXPECT_LT(ours.ms, engine.ms + 50);

  // Once the lock is free the handler is not called.
  ASSERT_EQ(exec(holder.handle(), "COMMIT"), SQLITE_OK);
  EXPECT_EQ(exec(counted.handle(), "BEGIN IMMEDIATE"), SQLITE_OK);
  EXPECT_EQ(exec(counted.handle(), "COMMIT"), SQLITE_OK);
  EXPECT_EQ(c.waits, 7);
}

int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(BusyCount, CountsOnlyTheWaitsEndingInItsWindow) {
  // The same 7 sleeps of a refused lock, against a window that holds all
  // of them, one that ended before they began and one that opens after.
  test::TempDir tmp;
  const std::string file = tmp.file("bench.db");
  StoreConn holder = open(file);
  ASSERT_EQ(exec(holder.handle(), "CREATE TABLE t(x)"), SQLITE_OK);
  ASSERT_EQ(exec(holder.handle(), "BEGIN IMMEDIATE"), SQLITE_OK);
  const int64_t now = monotonicNs(), hour = 3'600'000'000'000;
  struct Case {
    CountedWindow window;
    int64_t waits;
  } cases[] = {
      {{now - hour, now + hour}, 7}, {{now - hour, now}, 0}, {{now + hour, now + 2 * hour}, 0}};
  for (const Case& c : cases) {
    StoreConn counted = open(file);
    ASSERT_EQ(exec(counted.handle(), "PRAGMA busy_timeout = 60"), SQLITE_OK);
    BusyCount b;
    b.window = c.window;
    installBusyCount(counted.handle(), b);
    EXPECT_EQ(beginWhileHeld(counted.handle()).rc, SQLITE_BUSY);
    EXPECT_EQ(b.waits, c.waits);
  }
  exec(holder.handle(), "COMMIT");
}

TEST(BusyCount, NoTimeoutNoHandler) {
  test::TempDir tmp;
  const std::string file = tmp.file("bench.db");
  StoreConn holder = open(file);
  ASSERT_EQ(exec(holder.handle(), "CREATE TABLE t(x)"), SQLITE_OK);
  ASSERT_EQ(exec(holder.handle(), "BEGIN IMMEDIATE"), SQLITE_OK);
  StoreConn counted = open(file);
  ASSERT_EQ(exec(counted.handle(), "PRAGMA busy_timeout = 0"), SQLITE_OK);
  BusyCount c;
  installBusyCount(counted.handle(), c);
  EXPECT_EQ(beginWhileHeld(counted.handle()).rc, SQLITE_BUSY);
  EXPECT_EQ(c.waits, 0);
  exec(holder.handle(), "COMMIT");
}

off_t sizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Commits of about one page each on a store checkpointing every 20 pages.
void commitPages(sqlite3* db, int commits) {
  for (int i = 0; i < commits; ++i)
    ASSERT_EQ(exec(db, "INSERT INTO t VALUES (randomblob(3000))"), SQLITE_OK);
}

TEST(CheckpointCount, DoesWhatTheAutomaticCheckpointDoes) {
  // The same commits on two stores, one with the engine's automatic
  // checkpoint and one with the hook: the logs end the same size.
  test::TempDir a, b;
  StoreConn builtIn = open(a.file("bench.db"), "&_wal_autocheckpoint=20");
  StoreConn hooked = open(b.file("bench.db"), "&_wal_autocheckpoint=20");
  CheckpointCount c;
  ASSERT_TRUE(installCheckpointCount(hooked.handle(), c));
  EXPECT_EQ(c.pages, 20);
  EXPECT_EQ(c.pageSize, 4096);
  for (sqlite3* db : {builtIn.handle(), hooked.handle()}) {
    ASSERT_EQ(exec(db, "CREATE TABLE t(x)"), SQLITE_OK);
    commitPages(db, 100);
  }
  EXPECT_EQ(sizeOf(a.file("bench.db-wal")), sizeOf(b.file("bench.db-wal")));
  EXPECT_GT(sizeOf(b.file("bench.db")), 100 * 3000);  // checkpointed into the store
  // Each checkpoint resets the log, so it never grows far past 20 pages.
  EXPECT_GE(c.count, 4);
  EXPECT_GE(c.maxFrames, 20);
  EXPECT_LT(c.maxFrames, 40);
  EXPECT_GT(c.totalNs, 0);
  EXPECT_LE(c.maxNs, c.totalNs);
  EXPECT_EQ(c.walMaxBytes(), 32 + c.maxFrames * (24 + 4096));
}

TEST(CheckpointCount, CountsOnlyWhatEndsInItsWindow) {
  // 100 commits checkpointing every 20 pages, in a window that closed
  // before them: no checkpoint and no log size counted; in one around them,
  // all of them.
  const int64_t now = monotonicNs(), hour = 3'600'000'000'000;
  for (CountedWindow w : {CountedWindow{now - hour, now}, CountedWindow{now - hour, now + hour}}) {
    test::TempDir tmp;
    StoreConn conn = open(tmp.file("bench.db"), "&_wal_autocheckpoint=20");
    CheckpointCount c;
    c.window = w;
    ASSERT_TRUE(installCheckpointCount(conn.handle(), c));
    ASSERT_EQ(exec(conn.handle(), "CREATE TABLE t(x)"), SQLITE_OK);
    commitPages(conn.handle(), 100);
    const bool inWindow = w.end > now;
    EXPECT_EQ(c.count >= 4, inWindow) << c.count;
    EXPECT_EQ(c.maxFrames >= 20, inWindow) << c.maxFrames;
    EXPECT_EQ(c.totalNs > 0, inWindow);
    if (!inWindow) {
      EXPECT_EQ(c.count, 0);
      EXPECT_EQ(c.maxFrames, 0);
    }
  }
}

TEST(CheckpointCount, SwitchedOffKeepsOnlyTheLogSize) {
  test::TempDir tmp;
  StoreConn conn = open(tmp.file("bench.db"), "&_wal_autocheckpoint=0");
  CheckpointCount c;
  ASSERT_TRUE(installCheckpointCount(conn.handle(), c));
  ASSERT_EQ(exec(conn.handle(), "CREATE TABLE t(x)"), SQLITE_OK);
  commitPages(conn.handle(), 30);
  EXPECT_EQ(c.count, 0);
  EXPECT_GE(c.maxFrames, 30);
}

TEST(CheckpointCount, NotInLogModeInstallsNothing) {
  Result<StoreConn> conn = openWorkerConn(":memory:", StoreSettings());
  ASSERT_TRUE(conn.has_value());
  CheckpointCount c;
  EXPECT_FALSE(installCheckpointCount(conn->handle(), c));
}

}  // namespace
}  // namespace wrenmill
