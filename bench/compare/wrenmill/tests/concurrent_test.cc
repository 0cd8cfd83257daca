#include "workloads/concurrent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "args/samples.h"
#include "shape/rules.h"
#include "store/schema.h"
#include "store/worker_conn.h"
#include "store/worker_hooks.h"
#include "testutil.h"

namespace wrenmill {
namespace {

StoreSettings durableSettings() {
  Result<StoreSettings> s = parseSettings(kDurableSettings, SettingsRules::kStrict);
  EXPECT_TRUE(s.has_value());
  return s ? *s : StoreSettings();
}

StoreConn openConn(const std::string& file, const StoreSettings& s) {
  Result<StoreConn> c = openWorkerConn(file, s);
  EXPECT_TRUE(c.has_value()) << c.error().text();
  return c ? std::move(*c) : StoreConn();
}

void ok(int rc, sqlite3* db) {
  ASSERT_TRUE(rc == SQLITE_OK || rc == SQLITE_DONE) << sqlite3_errmsg(db);
}

// The seed's rows on an open connection: the schema, buckets of 100 items,
// item i with key i rem kmod and value itemValue(i). Returns the last
// bucket's row id.
int64_t seed(StoreConn& c, int64_t n) {
  sqlite3* db = c.handle();
  int64_t bref = 0;
  EXPECT_TRUE(c.exec(kSchema).ok());
  sqlite3_stmt* insB = c.prepare(kInsertBucket)->get();
  sqlite3_stmt* insI = c.prepare(kInsertItem)->get();
  ok(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  for (int64_t i = 1; i <= n; ++i) {
    if ((i - 1) % 100 == 0) {
      std::string tag = std::string("b").append(std::to_string((i - 1) / 100));
      sqlite3_bind_text(insB, 1, tag.c_str(), -1, SQLITE_TRANSIENT);
      ok(sqlite3_step(insB), db);
      sqlite3_reset(insB);
      bref = sqlite3_last_insert_rowid(db);
    }
    sqlite3_bind_int64(insI, 1, i % keyModulus(n));
    sqlite3_bind_int64(insI, 2, itemValue(i));
    sqlite3_bind_int64(insI, 3, bref);
    ok(sqlite3_step(insI), db);
    sqlite3_reset(insI);
  }
  ok(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  return bref;
}

ConcurrentOptions shortRun(int readers, int writers) {
  ConcurrentOptions o;
  o.readers = readers;
  o.writers = writers;
  o.warmupNs = 100'000'000;
  o.measureNs = 400'000'000;
  return o;
}

// The store `open` reaches, seeded with n items, bref its last bucket.
WorkerStore seeded(ConnOpener open, int64_t n, int64_t bref) {
  return WorkerStore{std::move(open), Seeded{keyModulus(n), bref}, 0};
}

// What a finished run must leave: N seed items plus exactly the rows it
// reported, each inserted key used once, and a sound store.
void expectStore(sqlite3* db, int64_t n, const ConcurrentResult& r) {
  auto rows = test::queryRows(db,
                              "SELECT count(*), count(DISTINCT k) FILTER (WHERE k >= 2000000), "
                              "count(*) FILTER (WHERE k >= 2000000) FROM items");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::stoll(rows[0][0]), n + r.writers.rowsInserted);
  EXPECT_EQ(std::stoll(rows[0][1]), r.writers.rowsInserted);
  EXPECT_EQ(std::stoll(rows[0][2]), r.writers.rowsInserted);
  EXPECT_EQ(test::queryRows(db, "PRAGMA integrity_check"),
            (std::vector<std::vector<std::string>>{{"ok"}}));
}

void expectWorked(const RoleResult& role, int workers) {
  EXPECT_EQ(role.workers, workers);
  if (workers == 0) {
    EXPECT_EQ(role.operations, 0);
    return;
  }
  EXPECT_GT(role.operations, 0);
  EXPECT_GT(role.opsPerSec, 0);
  EXPECT_GT(role.latency.count(), 0);
  EXPECT_LE(role.latency.percentile(5000), role.latency.percentile(9900));
  EXPECT_LE(role.latency.percentile(9999), role.latency.max());
}

class DurableRun : public ::testing::Test {
 protected:
  void SetUp() override {
    file = tmp.file("bench.db");
    main = openConn(file, settings);
    bref = seed(main, n);
  }
  ConnOpener opener() const {
    return [f = file, s = settings] { return openWorkerConn(f, s); };
  }
  test::TempDir tmp;
  std::string file;
  const StoreSettings settings = durableSettings();
  StoreConn main;
  const int64_t n = 2000;
  int64_t bref = 0;
};

TEST_F(DurableRun, ReadersBesideFourWritersLoseNothing) {
  ConcurrentOptions o = shortRun(2, 4);
  auto r = runConcurrent(o, seeded(opener(), n, bref));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  expectWorked(r->readers, 2);
  expectWorked(r->writers, 4);
  // With the busy timeout every writer waits its turn: none gives up.
  EXPECT_EQ(r->writers.busyFailures, 0);
  EXPECT_EQ(r->readers.busyFailures, 0);
  EXPECT_GT(r->writers.busyWaits, 0);
  EXPECT_EQ(r->writers.transactions, r->writers.operations);
  EXPECT_GT(r->writers.rowsInserted, 0);
  EXPECT_TRUE(r->walCheckpoints);
  EXPECT_EQ(r->checkpoints.pages, 1000);
  EXPECT_GT(r->checkpoints.maxFrames, 0);
  expectStore(main.handle(), n, *r);
}

TEST_F(DurableRun, BatchesCountStatementsAndTransactionsApart) {
  ConcurrentOptions o = shortRun(0, 2);
  o.batch = 10;
  auto r = runConcurrent(o, seeded(opener(), n, bref));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  expectWorked(r->writers, 2);
  EXPECT_EQ(r->writers.operations, 10 * r->writers.transactions);
  EXPECT_EQ(r->writers.latency.count(), r->writers.transactions);
  EXPECT_EQ(r->writers.busyFailures, 0);
  expectStore(main.handle(), n, *r);
}

// Every row a worker's connection writes sleeps `ms` first: one-statement
// transactions of a known least length. (The update hook, not the commit
// hook: a detailed writer sets its own commit hook to time its commits.)
// The delay lives as long as the opener, which outlives every connection
// of the run it is given to.
ConnOpener slowWrites(const std::string& file, const StoreSettings& s, int ms) {
  auto delay = std::make_shared<int>(ms);
  return [=]() -> Result<StoreConn> {
    Result<StoreConn> c = openWorkerConn(file, s);
    if (c) {
      sqlite3_update_hook(
          c->handle(),
          [](void* arg, int, const char*, const char*, sqlite3_int64) {
            std::this_thread::sleep_for(std::chrono::milliseconds(*static_cast<const int*>(arg)));
          },
          delay.get());
    }
    return c;
  };
}

TEST_F(DurableRun, OnlyOperationsCompletedInTheWindowCount) {
  // With no warm-up the window opens as the writer starts: transactions of
  // at least 30 ms each complete at 30, 60, 90 ms, then one after the 100
  // ms window, which must not count. Threads and processes alike.
  int64_t inserted = 0;  // by both runs, one after the other on the store
  for (bool processes : {false, true}) {
    if (processes) main.close();
    ConcurrentOptions o = shortRun(0, 1);
    o.warmupNs = 0;
    o.measureNs = 100'000'000;
    o.processes = processes;
    auto r = runConcurrent(o, seeded(slowWrites(file, settings, 30), n, bref));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->measuredNs, o.measureNs);  // exactly --seconds
    EXPECT_GE(r->writers.latency.min(), 30'000'000) << processes;
    EXPECT_LE(r->writers.transactions, 3) << processes;
    EXPECT_EQ(r->writers.opsPerSec, r->writers.operations * 10) << processes;  // per 0.1 s
    // Rows committed after the window still count as inserted.
    EXPECT_GE(r->writers.rowsInserted, (r->writers.transactions + 1) / 2) << processes;
    inserted += r->writers.rowsInserted;
    test::Db db(file);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM items"), n + inserted) << processes;
  }
}

TEST_F(DurableRun, WindowTooShortForAnyOperation) {
  // One transaction of 300 ms against a window of 100 ms: nothing counts,
  // the worker is idle, and its committed insert is in the store.
  ConcurrentOptions o = shortRun(0, 1);
  o.warmupNs = 0;
  o.measureNs = 100'000'000;
  auto r = runConcurrent(o, seeded(slowWrites(file, settings, 300), n, bref));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->writers.operations, 0);
  EXPECT_EQ(r->writers.transactions, 0);
  EXPECT_EQ(r->writers.latency.count(), 0);
  EXPECT_EQ(r->writers.idleWorkers, 1);
  EXPECT_EQ(r->writers.rowsInserted, 1);
  expectStore(main.handle(), n, *r);
}

TEST_F(DurableRun, ProcessesGatherTheirResults) {
  main.close();  // a forked worker must not inherit this process's locks
  ConcurrentOptions o = shortRun(2, 2);
  o.processes = true;
  auto r = runConcurrent(o, seeded(opener(), n, bref));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  expectWorked(r->readers, 2);
  expectWorked(r->writers, 2);
  EXPECT_EQ(r->writers.busyFailures, 0);
  test::Db db(tmp.file("bench.db"));
  expectStore(db.get(), n, *r);
}

TEST_F(DurableRun, DeadWorkerProcessEndsTheRun) {
  main.close();
  // Exactly one worker process takes the marker (renaming is atomic) and
  // dies before the barrier; the others must not wait for it forever.
  const std::string marker = tmp.file("die"), taken = tmp.file("died");
  ASSERT_EQ(creat(marker.c_str(), 0600) >= 0, true);
  ConnOpener dying = [&]() -> Result<StoreConn> {
    if (rename(marker.c_str(), taken.c_str()) == 0) raise(SIGKILL);
    return openWorkerConn(file, settings);
  };
  ConcurrentOptions o = shortRun(2, 1);
  o.processes = true;
  auto r = runConcurrent(o, seeded(dying, n, bref));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text().find("ended by signal 9"), std::string::npos) << r.error().text();
  EXPECT_TRUE(test::exists(taken));
}

TEST_F(DurableRun, WorkerErrorEndsTheRunWithOneLine) {
  // Workers open their connections from their own threads at once.
  std::atomic<int> calls = 0;
  ConnOpener failing = [&]() -> Result<StoreConn> {
    if (++calls == 2) return std::unexpected(layerError("unable to open database file"));
    return openWorkerConn(file, settings);
  };
  ConcurrentOptions o = shortRun(1, 1);
  o.processes = false;
  auto r = runConcurrent(o, seeded(failing, n, bref));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text().find("unable to open database file"), std::string::npos)
      << r.error().text();
  EXPECT_EQ(r.error().text().find('\n'), std::string::npos);
}

TEST_F(DurableRun, WriteErrorOtherThanBusyIsFatal) {
  // Items must name an existing bucket: every insert fails its foreign key.
  ConcurrentOptions o = shortRun(0, 1);
  auto r = runConcurrent(o, seeded(opener(), n, bref + 1000));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text().find("writer 0: FOREIGN KEY constraint failed"), std::string::npos)
      << r.error().text();
}

TEST(MemoryRun, WorkersShareOneStore) {
  const int64_t n = 2000;
  const std::string file = sharedMemoryFile();
  StoreConn main = openConn(file, StoreSettings());
  const int64_t bref = seed(main, n);
  ConnOpener open = [&] { return openWorkerConn(file, StoreSettings()); };
  // Readers and writers apart: the in-memory store locks as a whole, and
  // readers beside a writer committing back to back hardly ever get in.
  auto reads = runConcurrent(shortRun(2, 0), seeded(open, n, bref));
  ASSERT_TRUE(reads.has_value()) << reads.error().text();
  expectWorked(reads->readers, 2);
  EXPECT_EQ(reads->readers.busyFailures, 0);
  auto writes = runConcurrent(shortRun(0, 2), seeded(open, n, bref));
  ASSERT_TRUE(writes.has_value()) << writes.error().text();
  expectWorked(writes->writers, 2);
  EXPECT_EQ(writes->writers.busyFailures, 0);
  EXPECT_FALSE(writes->walCheckpoints);
  expectStore(main.handle(), n, *writes);
}

TEST(MemoryRun, WritersEndAtTheStoreLimit) {
  // A shared in-memory store held to 1 MiB: the writer fills it and the
  // run ends with one line that names the limit.
  const int64_t n = 2000;
  const std::string file = sharedMemoryFile();
  StoreConn main = openConn(file, StoreSettings());
  const int64_t bref = seed(main, n);
  EXPECT_GT(memoryStoreSizeLimit(main.handle(), -1).value_or(0), 1 << 20);  // the engine's own
  ASSERT_EQ(memoryStoreSizeLimit(main.handle(), 1 << 20).value_or(0), 1 << 20);
  ConcurrentOptions o = shortRun(0, 1);
  o.measureNs = 60'000'000'000;  // never reached
  WorkerStore store = seeded([&] { return openWorkerConn(file, StoreSettings()); }, n, bref);
  store.sizeLimit = 1 << 20;
  auto r = runConcurrent(o, store);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "writer 0: the in-memory store reached its size limit of 1 MiB");
  // A file store has no such limit.
  test::TempDir tmp;
  StoreConn disk = openConn(tmp.file("bench.db"), durableSettings());
  EXPECT_FALSE(memoryStoreSizeLimit(disk.handle(), 1 << 20).has_value());
}

TEST(StoreLimitFor, Table) {
  constexpr uint64_t kGiB = uint64_t(1) << 30;
  struct Case {
    int64_t n;
    bool keep;
    uint64_t physical, engine, want;
  } cases[] = {
      {1000, false, 24 * kGiB, kGiB, kGiB},                  // the engine's limit suffices
      {100'000'000, false, 24 * kGiB, kGiB, 7'200'000'000},  // the seed needs more
      {100'000'000, true, 8 * kGiB, kGiB,
       8 * kGiB - 1'600'000'000},                               // at most memory less the buffers
      {1000, false, kGiB / 2, kGiB, kGiB / 2 - 8000},           // a small machine
      {0, false, 0, kGiB, kGiB},                                // memory unknown
      {int64_t(1) << 62, false, 0, kGiB, uint64_t(INT64_MAX)},  // within int64_t
  };
  for (const Case& c : cases)
    EXPECT_EQ(storeLimitFor(c.n, c.keep, c.physical, c.engine), c.want) << c.n << " " << c.physical;
}

TEST(ConcurrentOptions, BadValuesAreRefused) {
  struct Case {
    int readers, writers, batch;
    int64_t warmupNs, measureNs;
    const char* want;
  } cases[] = {
      {0, 0, 1, 0, 1, "needs a reader or a writer"},
      {-1, 1, 1, 0, 1, "must not be negative"},
      {1, 1024, 1, 0, 1, "at most 1024 workers in all"},
      {0, 1025, 1, 0, 1, "at most 1024 workers in all"},
      {1, 0, 1, 0, 0, "longer than 0 s"},
      {1, 0, 1, -1, 1, "warm-up must not be negative"},
      {1, 1, 0, 0, 1, "batch must be at least 1"},
      {1, 0, 5, 0, 1, "batch needs writers"},
  };
  for (const Case& c : cases) {
    ConcurrentOptions o;
    o.readers = c.readers;
    o.writers = c.writers;
    o.batch = c.batch;
    o.warmupNs = c.warmupNs;
    o.measureNs = c.measureNs;
    Status r = checkOptions(o);
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_NE(r.text().find(c.want), std::string::npos) << r.text();
  }
  ConcurrentOptions good;
  good.readers = 1000;
  good.writers = 24;
  good.warmupNs = 0;
  EXPECT_TRUE(checkOptions(good).ok());
}

TEST(SharedMemoryFile, NamesThisProcessOnly) {
  EXPECT_EQ(sharedMemoryFile(), "file:/wrenmill-" + std::to_string(getpid()) + "?vfs=memdb");
}

// Each quantile of the response time is at least that of the service time:
// a unit's response contains its service.
void expectResponseContainsService(const RoleResult& role) {
  ASSERT_TRUE(role.detail);
  EXPECT_EQ(role.detail->service.count(), role.latency.count());
  for (int q : {5000, 9900})
    EXPECT_GE(role.latency.percentile(q), role.detail->service.percentile(q)) << q;
  EXPECT_GE(role.latency.max(), role.detail->service.max());
}

TEST_F(DurableRun, ScheduledReadersKeepTheirRate) {
  // 2 readers sharing 2000 reads per second: in the 0.4 s window 800 are
  // due, each reader's every 1 ms, and reads of a few microseconds keep up.
  ConcurrentOptions o = shortRun(2, 0);
  o.load.readerRate = 2000'000'000'000;
  auto r = runConcurrent(o, seeded(opener(), n, bref));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const RoleResult& rd = r->readers;
  ASSERT_TRUE(rd.detail);
  EXPECT_EQ(rd.targetRate, o.load.readerRate);
  EXPECT_NEAR(rd.detail->unitsDue, 800, 2);
  EXPECT_NEAR(rd.operations, 800, 8);  // within 1%: not the closed loop's thousands
  EXPECT_EQ(rd.detail->unitsEnded, rd.operations);
  EXPECT_FALSE(rd.saturated);
  EXPECT_EQ(rd.detail->lateness.count(), rd.operations);
  expectResponseContainsService(rd);
  EXPECT_FALSE(r->writers.detail == nullptr);  // a detailed run: every role
  EXPECT_EQ(r->writers.workers, 0);
}

TEST_F(DurableRun, WriterBehindItsRateIsSaturated) {
  // Transactions of at least 20 ms against a transaction due every 5 ms: at
  // most 15 of the 60 due in the 0.3 s window end in it, and each waits
  // longer than the one before, which the response time shows and the
  // service time does not.
  ConcurrentOptions o = shortRun(0, 1);
  o.warmupNs = 0;
  o.measureNs = 300'000'000;
  o.load.writerRate = 200'000'000'000;
  auto r = runConcurrent(o, seeded(slowWrites(file, settings, 20), n, bref));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const RoleResult& wr = r->writers;
  ASSERT_TRUE(wr.detail);
  EXPECT_EQ(wr.detail->unitsDue, 60);
  EXPECT_LE(wr.operations, 15);
  EXPECT_GT(wr.operations, 0);
  EXPECT_TRUE(wr.saturated);
  expectResponseContainsService(wr);
  EXPECT_GE(wr.detail->service.percentile(5000), 20'000'000);
  EXPECT_GE(wr.latency.max(), wr.detail->service.max() + 100'000'000);
  EXPECT_GE(wr.detail->lateness.max(), 100'000'000);
  expectStore(main.handle(), n, *r);
}

// A connection to `file` that is refused the lock at once when another
// holds it: no busy timeout, so no busy handler.
ConnOpener noBusyWait(const std::string& file, const StoreSettings& s) {
  return [=]() -> Result<StoreConn> {
    Result<StoreConn> c = openWorkerConn(file, s);
    if (c) sqlite3_busy_timeout(c->handle(), 0);
    return c;
  };
}

TEST_F(DurableRun, AScheduledRoleCountsTheUnitsDueInTheWindowThatCommitted) {
  // A writer due every 5 ms, 200 ms of warm-up, a 300 ms window: 60 units
  // due in it. Another connection holds the write lock from the start.
  // Held 300 ms, into the window: the 40 units due in the warm-up commit in
  // the window behind the lock and must not count, or the rate would read
  // above the one asked. Held throughout, with no busy wait: every unit is
  // refused busy, and a refused unit never counts as kept up.
  struct Case {
    const char* name;
    int holdMs;  // 0: until the run ends
    bool wait;   // the default busy timeout, or none
  } cases[] = {{"held into the window", 300, true}, {"refused throughout", 0, false}};
  for (const Case& c : cases) {
    StoreConn holder = openConn(file, settings);
    ASSERT_EQ(sqlite3_exec(holder.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::thread release([&] {
      if (c.holdMs == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
      sqlite3_exec(holder.handle(), "COMMIT", nullptr, nullptr, nullptr);
    });
    ConcurrentOptions o = shortRun(0, 1);
    o.warmupNs = 200'000'000;
    o.measureNs = 300'000'000;
    o.load.writerRate = 200'000'000'000;
    auto r = runConcurrent(o, seeded(c.wait ? opener() : noBusyWait(file, settings), n, bref));
    release.join();
    if (c.holdMs == 0) sqlite3_exec(holder.handle(), "COMMIT", nullptr, nullptr, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    const RoleResult& wr = r->writers;
    ASSERT_TRUE(wr.detail) << c.name;
    EXPECT_EQ(wr.detail->unitsDue, 60) << c.name;
    EXPECT_LE(wr.operations, wr.detail->unitsDue) << c.name;
    EXPECT_LE(wr.opsPerSec, 200) << c.name;
    EXPECT_EQ(wr.detail->unitsEnded, wr.transactions) << c.name;
    EXPECT_EQ(wr.latency.count(), wr.transactions) << c.name;
    EXPECT_EQ(wr.detail->service.count(), wr.transactions) << c.name;
    if (c.wait) {
      EXPECT_GT(wr.operations, 0) << c.name;
      EXPECT_EQ(wr.busyFailures, 0) << c.name;
    } else {
      EXPECT_EQ(wr.operations, 0) << c.name;
      EXPECT_GE(wr.busyFailures, 59) << c.name;
      EXPECT_TRUE(wr.saturated) << c.name;
    }
  }
}

TEST_F(DurableRun, LockWaitIsWhereTheWriterWaited) {
  // Another connection holds the write lock for the run's first 150 ms:
  // the writer's first transaction waits that long for it, whether it
  // waits in BEGIN IMMEDIATE, in the first statement of a DEFERRED one or
  // in an implicit one's statement; the three parts add up to the service.
  struct Case {
    const char* name;
    bool beginGiven;
    BeginMode begin;
  } cases[] = {{"implicit", false, BeginMode::kImmediate},
               {"immediate", true, BeginMode::kImmediate},
               {"deferred", true, BeginMode::kDeferred}};
  for (const Case& c : cases) {
    StoreConn holder = openConn(file, settings);
    ASSERT_EQ(sqlite3_exec(holder.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      sqlite3_exec(holder.handle(), "COMMIT", nullptr, nullptr, nullptr);
    });
    ConcurrentOptions o = shortRun(0, 1);
    o.warmupNs = 0;
    o.load.beginGiven = c.beginGiven;
    o.load.begin = c.begin;
    o.load.arrivalsGiven = !c.beginGiven;  // detailed all the same
    auto r = runConcurrent(o, seeded(opener(), n, bref));
    release.join();
    ASSERT_TRUE(r.has_value()) << r.error().text();
    const RoleResult& wr = r->writers;
    ASSERT_TRUE(wr.detail) << c.name;
    const RoleDetail& d = *wr.detail;
    EXPECT_GT(wr.busyWaits, 0) << c.name;
    EXPECT_GE(d.lockWait.max(), 50'000'000) << c.name;
    EXPECT_LT(d.lockWait.percentile(5000), 5'000'000) << c.name;  // the lock free after
    for (const LatencyHistogram* h : {&d.lockWait, &d.statements, &d.commit})
      EXPECT_EQ(h->count(), wr.transactions) << c.name;
    EXPECT_LE(d.lockWait.max(), d.service.max()) << c.name;
    EXPECT_LE(d.commit.max(), d.service.max()) << c.name;
    EXPECT_GT(d.commit.percentile(5000), 0) << c.name;  // every transaction commits
    EXPECT_EQ(d.busySnapshot, 0) << c.name;
  }
}

TEST_F(DurableRun, DetailWithoutARateIsTheClosedLoop) {
  // --arrivals alone cannot be given, but a detailed closed loop (any
  // other load option) keeps its service time equal to its latency.
  ConcurrentOptions o = shortRun(1, 0);
  o.load.arrivalsGiven = true;  // detailed, with no rate
  auto r = runConcurrent(o, seeded(opener(), n, bref));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const RoleResult& rd = r->readers;
  ASSERT_TRUE(rd.detail);
  EXPECT_EQ(rd.detail->unitsDue, 0);
  EXPECT_EQ(rd.detail->lateness.count(), 0);
  EXPECT_FALSE(rd.saturated);
  EXPECT_EQ(rd.detail->service.percentile(9900), rd.latency.percentile(9900));
  EXPECT_GT(rd.operations, 1000);
  // Without any, no detail at all.
  auto plain = runConcurrent(shortRun(1, 0), seeded(opener(), n, bref));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->readers.detail, nullptr);
}

}  // namespace
}  // namespace wrenmill
