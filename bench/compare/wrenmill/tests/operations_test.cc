#include "ops/operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "shape/rules.h"
#include "testutil.h"
#include "workloads/mix_op.h"

namespace wrenmill {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// An in-memory store with the schema and all five statements, holding
// items 1 .. n in bucket 1, item i with key i rem kmod and value i.
class Ops : public ::testing::Test {
 protected:
  void seed(int64_t n, int64_t kmod) {
    Result<BenchStore> s = openBenchStore(":memory:", StoreSettings());
    ASSERT_TRUE(s.has_value()) << s.error().text();
    store = std::move(*s);
    int64_t bucket = 0;
    ASSERT_EQ(insertBucket(store.st, 0, bucket), SQLITE_DONE);
    for (int64_t i = 1; i <= n; ++i)
      ASSERT_EQ(insertItem(store.st, i % kmod, i, 1, nullptr, 0), SQLITE_DONE);
    seeded = Seeded{kmod, bucket};
  }
  Rows rows(const std::string& sql) { return test::queryRows(store.db.handle(), sql); }

  BenchStore store;
  Seeded seeded;
};

TEST_F(Ops, BucketTagsAndRowIds) {
  seed(0, 1);
  int64_t id = -1;
  ASSERT_EQ(insertBucket(store.st, 1234567, id), SQLITE_DONE);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(insertBucket(store.st, 1234567, id), SQLITE_CONSTRAINT);  // tags are unique
  EXPECT_EQ(id, 2);                                                   // left as it was
  EXPECT_EQ(connError(store.db.handle()).text(), "UNIQUE constraint failed: buckets.tag");
  EXPECT_EQ(rows("SELECT id, tag FROM buckets ORDER BY id"),
            (Rows{{"1", "b0"}, {"2", "b1234567"}}));
}

TEST_F(Ops, ReadFinishesAndLeavesAMissingValue) {
  seed(10, 5);
  int64_t v = -1, bytes = 0;
  EXPECT_EQ(readValue(store.st, 3, v, bytes), SQLITE_ROW);
  EXPECT_EQ(v, 3);  // the first item of key 3
  EXPECT_FALSE(sqlite3_stmt_busy(store.st.readValue));
  v = -1;
  EXPECT_EQ(readValue(store.st, 7, v, bytes), SQLITE_DONE);  // no such key: not an error
  EXPECT_EQ(v, -1);
  EXPECT_EQ(bytes, 0);  // no payload column
  EXPECT_FALSE(sqlite3_stmt_busy(store.st.readValue));
}

TEST_F(Ops, QueryCountsEveryRowAndFinishes) {
  seed(10, 5);
  int64_t rows = 0, v = 0, bytes = 0;
  EXPECT_EQ(queryValues(store.st, 2, rows, v, bytes), SQLITE_DONE);
  EXPECT_EQ(rows, 2);  // items 2 and 7
  EXPECT_EQ(queryValues(store.st, 9, rows, v, bytes), SQLITE_DONE);
  EXPECT_EQ(rows, 2);
  EXPECT_FALSE(sqlite3_stmt_busy(store.st.queryValues));
}

int interruptAll(void*) { return 1; }

TEST_F(Ops, FailedStepsReturnTheirCodeWithTheError) {
  seed(10, 5);
  sqlite3_progress_handler(store.db.handle(), 1, interruptAll, nullptr);
  int64_t v = -1, rows = 0, bytes = 0;
  struct Case {
    const char* what;
    int rc;
  } cases[] = {
      {"read", readValue(store.st, 1, v, bytes)},
      {"query", queryValues(store.st, 1, rows, v, bytes)},
      {"update", updateValue(store.st, 1)},
      {"insert", insertItem(store.st, 1, 1, 1, nullptr, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rc, SQLITE_INTERRUPT) << c.what;
    EXPECT_FALSE(stepOk(c.rc) || stepBusy(c.rc)) << c.what;
  }
  EXPECT_EQ(connError(store.db.handle()).text(), "interrupted");
  EXPECT_EQ(v, -1);
  EXPECT_EQ(rows, 0);
}

// A concurrent reader's reads (runReady) bind the statement without a
// reset first: each leaves it reset, a failed one too, with the error and
// its code still on the connection, so that the next read runs.
TEST_F(Ops, ReadyReadsLeaveTheStatementResetAfterAFailure) {
  seed(10, 5);  // keys 0 to 4, each with two items
  sqlite3* db = store.db.handle();
  ReadOp op(store.st, seeded, Slice{});
  sqlite3_progress_handler(db, 1, interruptAll, nullptr);
  ASSERT_EQ(op.before(), SQLITE_OK);
  EXPECT_EQ(op.runReady(), SQLITE_INTERRUPT);
  EXPECT_EQ(connError(db).text(), "interrupted");
  EXPECT_EQ(sqlite3_extended_errcode(db), SQLITE_INTERRUPT);
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(op.before(), SQLITE_OK);
    EXPECT_EQ(op.runReady(), SQLITE_ROW) << i;
    EXPECT_FALSE(sqlite3_stmt_busy(store.st.readValue)) << i;
  }
}

// The write rule for worker j of W: even i inserts key base + i*W + j,
// odd i increments the first item of the next key of the sequence from
// the write workload's seed + j. The single run is worker 0 of 1.
TEST_F(Ops, WriteSlicesOfTheKeys) {
  struct Case {
    Slice slice;
    Rows inserted;  // k, v of the new items, in order
  } cases[] = {
      {{0, 1}, {{"2000000", "0"}, {"2000002", "74"}, {"2000004", "148"}}},
      {{0, 3}, {{"2000000", "0"}, {"2000006", "74"}, {"2000012", "148"}}},
      {{2, 3}, {{"2000002", "0"}, {"2000008", "74"}, {"2000014", "148"}}},
  };
  for (const Case& c : cases) {
    seed(100, 10);
    WriteOp op(store.st, seeded, c.slice);
    for (int64_t i = 0; i < 6; ++i) {
      ASSERT_EQ(op.before(), SQLITE_OK);
      ASSERT_EQ(op.run(), SQLITE_DONE) << i;
    }
    EXPECT_EQ(op.inserted(), 3);
    EXPECT_EQ(rows("SELECT k, v FROM items WHERE id > 100 ORDER BY id"), c.inserted)
        << c.slice.index;
    EXPECT_EQ(rows("SELECT DISTINCT bucket FROM items"), (Rows{{"1"}}));
    // Three increments, each of the first item of its key (items 1..10
    // hold keys 1..9 and 0): the keys of the sequence's first 3 states.
    std::set<int64_t> firsts;  // a key drawn twice bumps one item twice
    int64_t s = kWriteSeed + c.slice.index;
    for (int u = 0; u < 3; ++u) {
      s = lcgNext(s);
      firsts.insert(s % 10 == 0 ? 10 : s % 10);
    }
    Rows bumped;
    for (int64_t id : firsts) bumped.push_back({std::to_string(id)});
    EXPECT_EQ(rows("SELECT id FROM items WHERE id <= 100 AND v != id ORDER BY id"), bumped)
        << c.slice.index;
    EXPECT_EQ(rows("SELECT sum(v) - 5050 FROM items WHERE id <= 100"), (Rows{{"3"}}));
  }
}

TEST_F(Ops, ReadAndQueryKeysFollowTheirSlice) {
  // Key k holds k + 1 items, so the rows fetched name the keys drawn.
  Result<BenchStore> s = openBenchStore(":memory:", StoreSettings());
  ASSERT_TRUE(s.has_value());
  store = std::move(*s);
  int64_t bucket = 0;
  ASSERT_EQ(insertBucket(store.st, 0, bucket), SQLITE_DONE);
  const int64_t kmod = 7;
  for (int64_t k = 0; k < kmod; ++k)
    for (int64_t c = 0; c <= k; ++c)
      ASSERT_EQ(insertItem(store.st, k, c, 1, nullptr, 0), SQLITE_DONE);
  for (int j : {0, 1, 4}) {
    QueryOp op(store.st, Seeded{kmod, bucket}, Slice{j, 5});
    int64_t want = 0;
    int64_t state = kQuerySeed + j;
    for (int64_t i = 0; i < 20; ++i) {
      ASSERT_EQ(op.before(), SQLITE_OK);
      ASSERT_EQ(op.run(), SQLITE_DONE);
      state = lcgNext(state);
      want += state % kmod + 1;
    }
    EXPECT_EQ(op.rows(), want) << j;
  }
}

TEST_F(Ops, ScanLengthsFixedOrUnderPresetEDrawn) {
  // 2,000 keys of 10 items each, and 100 items keyed above them all: a scan
  // from any key finds as many items as it asks for.
  seed(20000, 2000);
  for (int64_t i = 0; i < 100; ++i)
    ASSERT_EQ(insertItem(store.st, 1'000'000, i, 1, nullptr, 0), SQLITE_DONE);
  Result<Stmt> scan = store.db.prepare(kScanSql);
  ASSERT_TRUE(scan.has_value());
  const ClientStatements cs{scan->get()};
  Mix e, scans;
  std::string problem;
  ASSERT_TRUE(parseMix("e", e, problem));
  ASSERT_TRUE(parseMix("scan=100", scans, problem));
  struct Case {
    const Mix& mix;
    int64_t length;
    bool drawn;  // each scan's length uniform from 1 to `length`
  } cases[] = {{scans, 10, false}, {scans, 100, false}, {e, 100, true}, {e, 7, true}};
  for (const Case& c : cases) {
    MixOp op(store.st, cs, seeded, Slice{}, c.mix, c.length, 42);
    std::vector<int64_t> seen(size_t(c.length) + 1);
    int64_t scans = 0, rows = 0;
    for (int i = 0; i < 10000; ++i) {
      ASSERT_EQ(op.before(), SQLITE_OK);
      const int64_t before = op.scanned();
      ASSERT_TRUE(stepOk(op.run()));
      if (OpType(op.type()) != OpType::kScan) continue;
      const int64_t got = op.scanned() - before;
      ASSERT_GE(got, 1);
      ASSERT_LE(got, c.length);
      ++seen[size_t(got)];
      ++scans;
      rows += got;
    }
    const std::string name = mixText(c.mix) + " " + std::to_string(c.length);
    if (!c.drawn) {
      EXPECT_EQ(seen[size_t(c.length)], scans) << name;
      continue;
    }
    // Every length drawn, their mean (L + 1) / 2 within 5 standard errors.
    for (int64_t l = 1; l <= c.length; ++l) EXPECT_GT(seen[size_t(l)], 0) << name << " " << l;
    const double sd = std::sqrt((double(c.length) * double(c.length) - 1) / 12);
    EXPECT_NEAR(double(rows) / double(scans), double(c.length + 1) / 2,
                5 * sd / std::sqrt(double(scans)))
        << name;
  }
}

}  // namespace
}  // namespace wrenmill
