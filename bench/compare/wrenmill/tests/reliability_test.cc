// Failures a durable run can meet mid-way: a failing disk, a kill, a held
// lock, hostile arguments. Each must end in one clear line and a store that
// SQLite reads back intact, holding exactly a prefix of the workload.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "testutil.h"
#include "workload_model.h"

namespace wrenmill {
namespace {

using test::Rows;
using Clock = std::chrono::steady_clock;

// The environment that loads the fault library into the binary.
std::vector<std::string> faultEnv(const std::string& call, int err, long skip,
                                  const std::string& arm = "") {
  std::vector<std::string> vars = {
      "WRENMILL_FAULT_CALL=" + call,
      "WRENMILL_FAULT_ERRNO=" + std::to_string(err),
      "WRENMILL_FAULT_SKIP=" + std::to_string(skip),
  };
  if (!arm.empty()) vars.push_back("WRENMILL_FAULT_ARM=" + arm);
  return test::faultLibEnv(std::move(vars));
}

TEST(DiskFaults, FailedSyncDuringSeed) {
  for (long skip : {20L, 150L}) {
    test::TempDir d;
    test::Run r = test::runWrenmill({"durable", "1000", d.path()}, "", faultEnv("sync", EIO, skip));
    EXPECT_EQ(r.status, 1) << skip;
    // SQLite 3.51 keeps the system error number of a failed sync, 3.40
    // does not; when it is kept, it is the injected one.
    EXPECT_TRUE(r.err == "wrenmill: disk I/O error: input/output error\n" ||
                r.err == "wrenmill: disk I/O error\n")
        << skip << ": " << r.err;
    EXPECT_EQ(r.out, "") << skip;  // the seed phase never reported
    int64_t k = test::checkSeedPrefix(d.file("bench.db"), 1000);
    EXPECT_GT(k, 0) << skip;
    EXPECT_LT(k, 1000) << skip;
  }
}

TEST(DiskFaults, FullDiskDuringSeed) {
  test::TempDir d;
  test::Run r =
      test::runWrenmill({"durable", "1000", d.path()}, "", faultEnv("write", ENOSPC, 300));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wrenmill: database or disk is full\n");
  EXPECT_EQ(r.out, "");
  int64_t k = test::checkSeedPrefix(d.file("bench.db"), 1000);
  EXPECT_GT(k, 0);
  EXPECT_LT(k, 1000);
}

TEST(DiskFaults, FailedReadsAfterSeed) {
  // 100000 items outgrow the 2000 KiB page cache, so lookups reach the
  // files; reads fail from the moment the seed line is written.
  const int64_t n = 100000;
  test::TempDir d;
  test::Run r = test::runWrenmill({"durable", std::to_string(n), d.path()}, "",
                                  faultEnv("read", EIO, 0, "seed "));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("wrenmill: ")) << r.err;
  EXPECT_EQ(test::lines(r.err).size(), 1u) << r.err;
  std::vector<std::string> out = test::lines(r.out);
  ASSERT_EQ(out.size(), 1u) << r.out;  // the seed line, and no line from failed reads
  EXPECT_TRUE(out[0].starts_with("seed 100000 ")) << out[0];
  EXPECT_EQ(test::checkSeedPrefix(d.file("bench.db"), n), n);
}

// The size of a file, or -1.
long long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(Killed, StoreHoldsAPrefixAtEveryMoment) {
  const int64_t n = 200000;  // long enough that every kill lands in the seed
  for (int delayMs : {0, 30, 120, 400}) {
    test::TempDir d;
    test::Child c(WRENMILL_BIN, {"durable", std::to_string(n), d.path()});
    // Wait for the seed to be under way: the log has its first commits.
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
    while (fileSize(d.file("bench.db-wal")) < 64 * 1024 && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    c.signal(SIGKILL);
    test::Run r = c.wait();
    EXPECT_EQ(r.status, 128 + SIGKILL) << delayMs;
    EXPECT_EQ(r.out, "") << delayMs;
    int64_t k = test::checkSeedPrefix(d.file("bench.db"), n);
    EXPECT_GT(k, 0) << delayMs;
    EXPECT_LT(k, n) << delayMs;
  }
}

// Waits until a durable run in `dir` is under way: its log holds the
// first commits.
void waitForLog(const test::TempDir& d) {
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
  while (fileSize(d.file("bench.db-wal")) < 64 * 1024 && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Another connection taking the store's write lock while a run writes to
// it (the run only ever opens a store it created, so the lock is taken
// once the store exists). The run holds the lock for most of each commit,
// so it is stopped for each attempt: an attempt that finds it between two
// statements takes the lock, and the run then waits for it.
class LockHolder {
 public:
  LockHolder(const std::string& path, pid_t run) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
    int rc = SQLITE_BUSY;
    // A run stopped in the middle of its log's bookkeeping can also make
    // the attempt fail with SQLITE_PROTOCOL; that too is only a retry.
    auto again = [](int code) { return code == SQLITE_BUSY || code == SQLITE_PROTOCOL; };
    for (unsigned i = 0; again(rc) && Clock::now() < limit; ++i) {
      ::kill(run, SIGSTOP);
      rc = sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
      ::kill(run, SIGCONT);
      if (again(rc)) std::this_thread::sleep_for(std::chrono::microseconds(100 + i % 7 * 37));
    }
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db_);
  }
  void release() { EXPECT_EQ(sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK); }
  ~LockHolder() { sqlite3_close(db_); }

 private:
  sqlite3* db_ = nullptr;
};

TEST(HeldLock, BeyondTheBusyTimeout) {
  test::TempDir d;
  const int64_t n = 200000;  // far longer than the test: the lock lands in the seed
  test::Child c(WRENMILL_BIN, {"durable", std::to_string(n), d.path()});
  waitForLog(d);
  LockHolder lock(d.file("bench.db"), c.pid());
  const Clock::time_point start = Clock::now();
  test::Run r = c.wait();
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wrenmill: database is locked\n");
  EXPECT_EQ(r.out, "");
  EXPECT_GE(waited, 4.5);
  EXPECT_LT(waited, 15.0);
  lock.release();
  int64_t k = test::checkSeedPrefix(d.file("bench.db"), n);
  EXPECT_GT(k, 0);
  EXPECT_LT(k, n);
}

TEST(HeldLock, ReleasedWithinTheTimeout) {
  test::TempDir d;
  // Long enough that the run is still going when the lock is taken, even on
  // a loaded machine.
  const int64_t n = 20000;
  test::Child c(WRENMILL_BIN, {"durable", std::to_string(n), d.path()});
  waitForLog(d);
  {
    LockHolder lock(d.file("bench.db"), c.pid());
    EXPECT_TRUE(c.running());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    lock.release();
  }
  test::Run r = c.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::lines(r.out).size(), 5u);
  test::Db db(d.file("bench.db"));
  EXPECT_EQ(db.rows("PRAGMA integrity_check"), (Rows{{"ok"}}));
  EXPECT_EQ(db.rows("SELECT id, k, v, bucket FROM items ORDER BY id"), test::expectedItems(n));
}

TEST(HostileArguments, Table) {
  test::TempDir d;
  const std::string longDir = d.path() + "/" + std::string(5000, 'a');
  std::string deepDir = d.path();
  for (int i = 0; i < 600; ++i) deepDir += "/ab";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errPrefix;  // after the notes, standard error starts with this ("" : is empty)
    int outLines;
    std::string notes = "";  // the note lines standard error begins with
  } cases[] = {
      {{"", ""},
       0,
       "",
       5,  // in memory, N = 0
       "wrenmill: note: \"\" is not a store flavour (ram, durable); running in memory\n"
       "wrenmill: note: count \"\" read as 0\n"},
      {{"durable", "", d.file("nope")},
       1,
       "wrenmill: unable to open database file",
       0,
       "wrenmill: note: count \"\" read as 0\n"},
      {{"durable", "5", longDir}, 1, "wrenmill: unable to open database file", 0},
      {{"durable", "5", deepDir}, 1, "wrenmill: unable to open database file", 0},
      {{"durable", "5", d.file("a\tb\x01\x1b[2J")}, 1, "wrenmill: unable to open database file", 0},
      {{"durable", "5", "file:" + d.file("x")}, 1, "wrenmill: unable to open database file", 0},
      {{"durable", "5", d.file("x?mode=memory")},
       1,
       "wrenmill: store directory must not contain \"?\"",
       0},
      {{"ram", "9223372036854775807"},
       1,
       "wrenmill: cannot reserve memory for 9223372036854775807",
       0},
      {{"ram", "9223372036854775808"},
       0,
       "",
       5,  // beyond int64: N = 0
       "wrenmill: note: count \"9223372036854775808\" read as 0\n"},
      {{"ram", "-9223372036854775808"}, 2, "usage: wrenmill", 0},
      {{"ram", "-9223372036854775809"},
       0,
       "",
       5,  // beyond int64: N = 0
       "wrenmill: note: count \"-9223372036854775809\" read as 0\n"},
      {{"ram", "100000000000000"}, 1, "wrenmill: cannot reserve memory", 0},
      {{"ram", "5", "x", "\x1b[2J"},
       0,
       "",
       5,  // nothing reads them
       "wrenmill: note: \"x\" ignored: an in-memory run has no directory\n"
       "wrenmill: note: \"\\x1b[2J\" ignored: nothing after the directory is read\n"},
      // An option after the flavour: the usage line, then how to write it.
      {{"durable", "5", "--json"},
       2,
       "wrenmill: options go before the flavour: wrenmill --json durable 5",
       0,
       "usage: wrenmill <ram|durable> <N> [dir]\n"},
  };
  for (const Case& c : cases) {
    test::Run r = test::runWrenmill(c.args, d.path());
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_EQ(r.status, c.status) << what;
    ASSERT_TRUE(r.err.starts_with(c.notes)) << what << ": " << r.err;
    const std::string err = r.err.substr(c.notes.size());
    if (c.errPrefix.empty()) {
      EXPECT_EQ(err, "") << what;
    } else {
      EXPECT_TRUE(err.starts_with(c.errPrefix)) << what << ": " << r.err;
      EXPECT_EQ(test::lines(err).size(), 1u) << what << ": " << r.err;
    }
    EXPECT_EQ(test::lines(r.out).size(), size_t(c.outLines)) << what;
  }
  // Nothing was created anywhere: not in the working directory, not beside it.
  EXPECT_EQ(d.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace wrenmill
