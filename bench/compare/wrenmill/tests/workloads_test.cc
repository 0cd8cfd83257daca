#include "workloads/workloads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>

#include "base/output.h"
#include "report/report.h"
#include "shape/rules.h"
#include "testutil.h"

namespace wrenmill {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(LcgNext, Table) {
  struct Case {
    int64_t s, want;
  } cases[] = {
      {42, 46347652635},                   // first read-phase state
      {46347652635, 4194890968441721928},  // second
      {7, 7724619060},                     // first query-phase state
      {99, 109248021600},                  // first write-phase state
      {-1, 1103502900},                    // negative product is negated
      {kMax, 9223372035751272908},         // wraps, then is negated
      {7268108786839561859, kMin},         // lands on -2^63: stays negative
  };
  for (const Case& c : cases) EXPECT_EQ(lcgNext(c.s), c.want) << c.s;
}

TEST(LcgNext, ReadKeysForTwentyAlternate) {
  // N = 20: kmod = 2; the first state is odd, the second even.
  int64_t s = 42;
  s = lcgNext(s);
  EXPECT_EQ(s % keyModulus(20), 1);
  s = lcgNext(s);
  EXPECT_EQ(s % keyModulus(20), 0);
}

TEST(ItemValue, Table) {
  struct Case {
    int64_t i, want;
  } cases[] = {{0, 0}, {1, 37}, {137, 69}, {27, 999}, {1000, 0}, {-1, -37}};
  for (const Case& c : cases) EXPECT_EQ(itemValue(c.i), c.want) << c.i;
}

TEST(KeyModulus, Table) {
  struct Case {
    int64_t n, want;
  } cases[] = {{0, 1}, {5, 1}, {19, 1}, {20, 2}, {250, 25}, {1000, 100}, {-50, 1}};
  for (const Case& c : cases) EXPECT_EQ(keyModulus(c.n), c.want) << c.n;
}

// The table the single run's loop runs: the seed first, then read, query
// and write, each with its count, its callgrind marks and its choice.
TEST(Workloads, TheTableInTheOrderTheyRun) {
  struct Case {
    const char* name;
    const char* before;
    int64_t operations;  // for n = 1000
    size_t statements;
    bool readChosen, queryChosen, writeChosen;  // chosen under each choice of one workload
  } cases[] = {
      {"seed", "before seed", 1000, 2, true, true, true},
      {"read", "before read", 500, 1, true, false, false},
      {"query", "before query", 100, 1, false, true, false},
      {"write", "before write", 500, 2, false, false, true},
  };
  ASSERT_EQ(kWorkloads.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Workload& w = kWorkloads[i];
    EXPECT_STREQ(w.name, c.name);
    EXPECT_STREQ(w.beforeMark, c.before) << c.name;
    EXPECT_EQ(w.operations(1000), c.operations) << c.name;
    EXPECT_EQ(w.statements.size(), c.statements) << c.name;
    EXPECT_TRUE(chosen(w, WorkloadChoice{})) << c.name;
    EXPECT_EQ(chosen(w, WorkloadChoice{true, false, false}), c.readChosen) << c.name;
    EXPECT_EQ(chosen(w, WorkloadChoice{false, true, false}), c.queryChosen) << c.name;
    EXPECT_EQ(chosen(w, WorkloadChoice{false, false, true}), c.writeChosen) << c.name;
  }
}

using Rows = std::vector<std::vector<std::string>>;

// Runs workloads in this process on an in-memory store and reports them
// as the binary does, with standard output sent to a file so the result
// lines can be read back.
class WorkloadRun : public ::testing::Test {
 protected:
  void start(int64_t count) {
    n = count;
    per = SampleBuf();
    ASSERT_TRUE(per.reserve(n).ok());
    Result<BenchStore> opened = openBenchStore(":memory:", StoreSettings());
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    w = std::move(*opened);
    seeded = Seeded{keyModulus(n), 0};  // as the seed leaves it, for workloads run without one
  }
  // Each workload, run and reported: what it printed.
  std::string seed() {
    return capture([&] { return runSeed(w, n, per, seeded); });
  }
  std::string read() {
    return capture([&] { return runRead(w, seeded, n, per); });
  }
  std::string query() {
    return capture([&] { return runQuery(w, seeded, n, per); });
  }
  std::string write() {
    return capture([&] { return runWrite(w, seeded, n, per); });
  }
  // Runs `run`, reports its result, and returns what was printed.
  template <class Run>
  std::string capture(Run run) {
    const std::string path = tmp.file("stdout");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int saved = dup(1);
    dup2(fd, 1);
    TextSink text;
    Reporter reporter(text, nullptr, nullptr);
    Status s = reporter.report(run());
    dup2(saved, 1);
    close(saved);
    close(fd);
    EXPECT_TRUE(s.ok()) << s.text();
    return test::readFile(path);
  }
  Rows rows(const std::string& sql) { return test::queryRows(w.db.handle(), sql); }

  test::TempDir tmp;
  int64_t n = 0;
  SampleBuf per;
  BenchStore w;
  Seeded seeded;
};

using Line = test::ResultLine;
constexpr auto parseLine = test::parseResultLine;

TEST_F(WorkloadRun, SeedFillsBucketsOfAHundred) {
  start(250);
  Line l = parseLine(seed());
  EXPECT_EQ(l.op, "seed");
  EXPECT_EQ(l.n, 250);
  EXPECT_GT(l.tput, 0);
  EXPECT_LE(l.p50, l.p99);
  EXPECT_EQ(per.size(), 250u);  // item inserts only; bucket inserts are not sampled
  EXPECT_EQ(rows("SELECT b.id, b.tag, count(i.id), min(i.id), max(i.id) FROM buckets b "
                 "JOIN items i ON i.bucket = b.id GROUP BY b.id ORDER BY b.id"),
            (Rows{{"1", "b0", "100", "1", "100"},
                  {"2", "b1", "100", "101", "200"},
                  {"3", "b2", "50", "201", "250"}}));
  EXPECT_EQ(seeded.lastBucket, 3);
  EXPECT_EQ(seeded.kmod, 25);
  EXPECT_EQ(rows("SELECT k, v, bucket FROM items WHERE id = 137"), (Rows{{"12", "69", "2"}}));
  // kmod = 25: every key 0..24 owns exactly 10 items.
  EXPECT_EQ(rows("SELECT count(DISTINCT k), min(k), max(k), min(c), max(c) FROM "
                 "(SELECT k, count(*) AS c FROM items GROUP BY k)"),
            (Rows{{"25", "0", "24", "10", "10"}}));
  EXPECT_EQ(rows("SELECT count(*) FROM items WHERE k != id % 25 OR v != id * 37 % 1000"),
            (Rows{{"0"}}));
}

TEST_F(WorkloadRun, SeedBucketBoundaries) {
  struct Case {
    int64_t n;
    Rows buckets;  // tag and item count per bucket
  } cases[] = {
      {0, {}},
      {1, {{"b0", "1"}}},
      {100, {{"b0", "100"}}},
      {101, {{"b0", "100"}, {"b1", "1"}}},
  };
  for (const Case& c : cases) {
    start(c.n);
    std::string out = seed();
    EXPECT_EQ(rows("SELECT b.tag, count(i.id) FROM buckets b LEFT JOIN items i "
                   "ON i.bucket = b.id GROUP BY b.id ORDER BY b.id"),
              c.buckets)
        << c.n;
    EXPECT_EQ(seeded.lastBucket, static_cast<int64_t>(c.buckets.size())) << c.n;
    if (c.n == 0) {
      EXPECT_EQ(out, "seed 0 0 0 0\n");
    }
    if (c.n == 1) {
      EXPECT_EQ(rows("SELECT k, v FROM items"), (Rows{{"0", "37"}}));
      Line l = parseLine(out);
      EXPECT_EQ(l.p50, l.p99);  // both are the one sample
    }
  }
}

TEST_F(WorkloadRun, ReadCountsAndMissingRows) {
  start(20);
  // No seed: every lookup finds no row, which is not an error.
  Line l = parseLine(read());
  EXPECT_EQ(l.op, "read");
  EXPECT_EQ(l.n, 10);
  EXPECT_EQ(per.size(), 10u);
}

TEST_F(WorkloadRun, QueryRowTotals) {
  struct Case {
    int64_t n;
    int64_t nq;
    const char* rowsLine;
  } cases[] = {
      {5, 0, "query rows 0"},
      {100, 10, "query rows 100"},  // each key matches exactly 10 items
      {1000, 100, "query rows 1000"},
  };
  for (const Case& c : cases) {
    start(c.n);
    seed();
    std::vector<std::string> out = test::lines(query());
    ASSERT_EQ(out.size(), 2u) << c.n;
    EXPECT_EQ(parseLine(out[0]).op, "query");
    EXPECT_EQ(parseLine(out[0]).n, c.nq);
    if (c.nq == 0) {
      EXPECT_EQ(out[0], "query 0 0 0 0");
    }
    EXPECT_EQ(out[1], c.rowsLine);
  }
}

TEST_F(WorkloadRun, WriteAlternatesInsertsAndUpdates) {
  start(4);
  seed();
  Line l = parseLine(write());
  EXPECT_EQ(l.op, "write");
  EXPECT_EQ(l.n, 2);
  // i = 0 inserts key 2000000 into the last bucket; i = 1 bumps the first
  // item of key 0 (kmod is 1, so every key is 0).
  EXPECT_EQ(rows("SELECT id, k, v, bucket FROM items ORDER BY id"),
            (Rows{{"1", "0", "38", "1"},
                  {"2", "0", "74", "1"},
                  {"3", "0", "111", "1"},
                  {"4", "0", "148", "1"},
                  {"5", "2000000", "0", "1"}}));
}

TEST_F(WorkloadRun, WriteOfTwoOnlyInserts) {
  start(2);
  seed();
  write();
  EXPECT_EQ(rows("SELECT k, v, bucket FROM items WHERE id > 2"), (Rows{{"2000000", "0", "1"}}));
  EXPECT_EQ(rows("SELECT sum(v) FROM items WHERE id <= 2"), (Rows{{"111"}}));  // 37 + 74: untouched
}

TEST_F(WorkloadRun, WriteOfOneDoesNothing) {
  start(1);
  seed();
  EXPECT_EQ(write(), "write 0 0 0 0\n");
  EXPECT_EQ(rows("SELECT count(*) FROM items"), (Rows{{"1"}}));
}

// Every step of a statement is interrupted: prepared statements still
// compile, but each lookup fails.
int interruptAll(void*) { return 1; }

TEST_F(WorkloadRun, FailedLookupsAreFatal) {
  start(100);
  seed();
  sqlite3_progress_handler(w.db.handle(), 1, interruptAll, nullptr);
  EXPECT_EXIT(runRead(w, seeded, n, per), ::testing::ExitedWithCode(1),
              "^wrenmill: interrupted\n$");
  EXPECT_EXIT(runQuery(w, seeded, n, per), ::testing::ExitedWithCode(1),
              "^wrenmill: interrupted\n$");
  EXPECT_EXIT(runWrite(w, seeded, n, per), ::testing::ExitedWithCode(1),
              "^wrenmill: interrupted\n$");
}

}  // namespace
}  // namespace wrenmill
