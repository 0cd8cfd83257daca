// A concurrent run meeting what a durable run can meet mid-way: a kill
// and a failing disk. Each must end in one clear line (or the kill's
// status) and a store that SQLite reads back intact, holding whole
// transactions only.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "testutil.h"

namespace wrenmill {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Clock = std::chrono::steady_clock;

// The environment that fails every sync of the store once a standard
// output line starting with `arm` is written.
std::vector<std::string> failSyncsAfter(const std::string& arm) {
  return test::faultLibEnv({"WRENMILL_FAULT_CALL=sync",
                            "WRENMILL_FAULT_ERRNO=" + std::to_string(EIO), "WRENMILL_FAULT_SKIP=0",
                            "WRENMILL_FAULT_ARM=" + arm});
}

}  // namespace
}  // namespace wrenmill

namespace wrenmill {
namespace {

// The last change to a file, in nanoseconds, or -1.
long long mtimeNs(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

TEST(Killed, ConcurrentRunLeavesWholeTransactions) {
  // Two writers in transactions of 10 statements (5 inserts each), a
  // reader beside them, killed at several moments of the measured window.
  const int64_t n = 2000;
  const int batch = 10, writers = 2;
  for (const char* mode : {"threads", "processes"}) {
    for (int delayMs : {300, 900}) {
      test::TempDir d;
      std::vector<std::string> args = {"--readers", "1",
                                       "--writers", std::to_string(writers),
                                       "--batch",   std::to_string(batch),
                                       "--seconds", "30",
                                       "--warmup",  "0"};
      if (std::string(mode) == "processes") args.push_back("--processes");
      for (std::string a : {std::string("durable"), std::to_string(n), d.path()}) args.push_back(a);
      test::Child c(WRENMILL_BIN, args);
      const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
      while (!c.outSoFar().starts_with("seed ") && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      c.signal(SIGKILL);
      test::Run r = c.wait();
      const std::string what = std::string(mode) + " " + std::to_string(delayMs);
      EXPECT_EQ(r.status, 128 + SIGKILL) << what;
      EXPECT_EQ(test::lines(r.out).size(), 1u) << what << ": " << r.out;  // the seed line only
      // No worker outlives the run: the log stops changing.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const long long before = mtimeNs(d.file("bench.db-wal"));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_EQ(mtimeNs(d.file("bench.db-wal")), before) << what;

      test::Db db(d.file("bench.db"));
      EXPECT_EQ(db.rows("PRAGMA integrity_check"), (Rows{{"ok"}})) << what;
      EXPECT_EQ(db.scalar("SELECT count(*) FROM items WHERE k < 2000000"), n) << what;
      // Writer j inserted the keys 2000000 + i*W + j for even i; a whole
      // transaction holds batch/2 of them.
      Rows perWriter =
          db.rows("SELECT (k - 2000000) % 2, count(*) FROM items WHERE k >= 2000000 GROUP BY 1");
      int64_t inserted = 0;
      for (const auto& row : perWriter) {
        EXPECT_EQ(std::stoll(row[1]) % (batch / 2), 0)
            << what << " writer " << row[0] << ": " << row[1];
        inserted += std::stoll(row[1]);
      }
      EXPECT_GT(inserted, 0) << what;
    }
  }
}

TEST(Killed, WorkerProcessKeepsTheRunsSamplesNamed) {
  // A signal to one worker process ends the run with its line, which names
  // the kept seed samples: the worker must not remove the coordinator's
  // file on its way out.
  test::TempDir d, store;
  test::Child c(WRENMILL_BIN,
                {"--processes", "--readers", "2", "--seconds", "30", "--warmup", "0", "durable",
                 "300", store.path()},
                "", {"WRENMILL_SAMPLES=" + d.file("s.csv")});
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
  const std::string children =
      "/proc/" + std::to_string(c.pid()) + "/task/" + std::to_string(c.pid()) + "/children";
  while ((!c.outSoFar().starts_with("seed ") || test::readFile(children).empty()) &&
         Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const long worker = std::atol(test::readFile(children).c_str());
  ASSERT_GT(worker, 0);
  ::kill(pid_t(worker), SIGTERM);
  test::Run r = c.wait();
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> kept = d.entries();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].starts_with("s.csv.partial-")) << kept[0];
  EXPECT_EQ(r.err,
            "wrenmill: note: WRENMILL_SAMPLES receives the seed's samples only: a concurrent run's "
            "workers keep their latencies as histograms, given in the result\n"
            "wrenmill: worker process " +
                std::to_string(worker) + " ended by signal " + std::to_string(SIGTERM) +
                " (the samples of the finished workloads are in " + d.file(kept[0]) + ")\n");
}

TEST(DiskFaults, WorkerErrorEndsTheConcurrentRun) {
  // Every sync fails once the seed line is out: the writers' first commit
  // fails, which is fatal, in a thread or in a worker process.
  for (const char* mode : {"threads", "processes"}) {
    test::TempDir d;
    std::vector<std::string> args = {"--readers", "2",  "--writers", "2",
                                     "--seconds", "20", "--warmup",  "0"};
    if (std::string(mode) == "processes") args.push_back("--processes");
    for (std::string a : {std::string("durable"), std::string("1000"), d.path()}) args.push_back(a);
    const Clock::time_point t0 = Clock::now();
    test::Run r = test::runWrenmill(args, "", failSyncsAfter("seed "));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10)) << mode;  // not the whole window
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_TRUE(r.err.starts_with("wrenmill: writer ")) << mode << ": " << r.err;
    EXPECT_NE(r.err.find("disk I/O error"), std::string::npos) << mode << ": " << r.err;
    EXPECT_EQ(test::lines(r.err).size(), 1u) << mode << ": " << r.err;
    std::vector<std::string> out = test::lines(r.out);
    ASSERT_EQ(out.size(), 1u) << mode << ": " << r.out;
    EXPECT_TRUE(out[0].starts_with("seed 1000 ")) << out[0];
    // The seed is whole; a commit whose sync failed may still be in the log.
    test::Db db(d.file("bench.db"));
    EXPECT_EQ(db.rows("PRAGMA integrity_check"), (Rows{{"ok"}})) << mode;
    EXPECT_EQ(db.scalar("SELECT count(*) FROM items WHERE k < 2000000"), 1000) << mode;
  }
}

}  // namespace
}  // namespace wrenmill
