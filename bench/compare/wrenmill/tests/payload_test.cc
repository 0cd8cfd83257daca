#include "shape/payload.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "ops/bench_store.h"
#include "ops/operations.h"
#include "testutil.h"

namespace wrenmill {
namespace {

// The limit is passed in as 5000, so the table doesn't depend on the engine's real one. A number
// too long for 64 bits is still reported as above the limit, not as malformed.
TEST(ParseValueBytes, Table) {
  const std::string form = "not B or B1-B2, whole numbers of bytes from 0 to 5000";
  const std::string above = "above this engine's limit of 5000 bytes for a payload";
  struct Case {
    const char* text;
    int64_t min, max;     // when accepted
    std::string problem;  // when refused
  } cases[] = {
      {"0", 0, 0, ""},
      {"1000", 1000, 1000, ""},
      {"5000", 5000, 5000, ""},
      {"100-300", 100, 300, ""},
      {"7-7", 7, 7, ""},
      {"0-5000", 0, 5000, ""},
      {"5001", 0, 0, above},
      {"100-5001", 0, 0, above},
      {"99999999999999999999", 0, 0, above},
      {"-5", 0, 0, form},
      {"", 0, 0, form},
      {"abc", 0, 0, form},
      {"1k", 0, 0, form},
      {"+5", 0, 0, form},
      {" 5", 0, 0, form},
      {"100-", 0, 0, form},
      {"1-2-3", 0, 0, form},
      {"1.5", 0, 0, form},
      {"300-100", 0, 0, "B1 must not be above B2"},
  };
  for (const Case& c : cases) {
    // -1 is no size the parser accepts, so a refused text that still wrote a minimum would show.
    ValueBytes v{-1, -1};
    std::string problem;
    const bool ok = parseValueBytes(c.text, 5000, v, problem);
    // An empty problem in the table stands for an accepted text, and parseValueBytes must leave
    // its own problem empty then too.
    EXPECT_EQ(ok, c.problem.empty()) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
    if (ok) {
      EXPECT_EQ(v.min, c.min) << c.text;
      EXPECT_EQ(v.max, c.max) << c.text;
    } else {
      EXPECT_EQ(v.min, -1) << c.text << ": left as it was";
    }
  }
}

TEST(PayloadLimit, TheEnginesLengthLimitLessTheRestOfTheRow) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // A negative new value makes sqlite3_limit report the limit without changing it. SQLite applies
  // this limit to a whole row as well as to a single blob, so the payload has to leave room for
  // the other columns.
  const int64_t limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
  sqlite3_close(db);
  EXPECT_EQ(payloadLimit(), limit - kRowBesidePayload);
  EXPECT_GT(payloadLimit(), 1000000);
}

// What the rows of one payload size take in a real store, per row.
double measuredRowBytes(int64_t bytes, int rows) {
  Result<BenchStore> s = openBenchStore(":memory:", StoreSettings(), true);
  EXPECT_TRUE(s.has_value());
  Result<PayloadPool> pool = PayloadPool::make(ValueBytes{bytes, bytes});
  EXPECT_TRUE(pool.has_value());
  // Counted before any row goes in, so that the pages of the schema can be taken off the total.
  const auto empty = test::queryRows(s->db.handle(), "PRAGMA page_count");
  int64_t bucket = 0;
  EXPECT_EQ(insertBucket(s->st, 0, bucket), SQLITE_DONE);
  for (int i = 1; i <= rows; ++i)
    EXPECT_EQ(insertItem(s->st, i % 100, i, bucket, &*pool, uint64_t(i)), SQLITE_DONE);
  const auto pages = test::queryRows(s->db.handle(), "PRAGMA page_count");
  // The pages added, at 4096 bytes each, spread over the rows. Partly filled pages are counted in
  // full, so enough rows are needed to even that out.
  return double(std::stoll(pages[0][0]) - std::stoll(empty[0][0])) * 4096 / rows;
}

TEST(PayloadRowBytes, WhatTheEngineTakes) {
  // Within 3% (and 12 bytes: the integers' width) of what rows of each
  // size take in a store of 4096-byte pages, the indexes' share included,
  // across the steps where rows stop sharing a page (2 to a page up to
  // about 2,020 bytes), spill to overflow pages (from about 4,050), and
  // keep a leaf part that grows again with the size until it fills a leaf
  // page of its own (4,581 to about 6,100 bytes: 6,130 takes two pages).
  for (int64_t bytes : {0,    100,  1000, 2000, 2040, 2100, 3000, 4000, 4040,  4060,
                        4100, 4600, 5000, 5600, 6130, 7000, 8000, 8200, 12300, 40000}) {
    const double measured = measuredRowBytes(bytes, bytes > 8000 ? 300 : 2000);
    const double model = double(payloadRowBytes(bytes, 4096));
    EXPECT_NEAR(model, measured, measured * 0.03 + 12) << bytes;
  }
  EXPECT_EQ(payloadBytesPerOp(ValueBytes{3000, 3000}, 4096), payloadRowBytes(3000, 4096) * 5 / 4);
  EXPECT_EQ(payloadBytesPerOp(ValueBytes{1000, 3000}, 4096), payloadRowBytes(2000, 4096) * 5 / 4);
}

TEST(PayloadPool, SlicesOfOneSizeOrARange) {
  Result<PayloadPool> one = PayloadPool::make(ValueBytes{1000, 1000});
  ASSERT_TRUE(one.has_value());
  // The pool's size is that of one payload plus kSpread, however many ids are asked for below.
  EXPECT_EQ(one->poolBytes(), 1000 + PayloadPool::kSpread);
  Result<PayloadPool> range = PayloadPool::make(ValueBytes{100, 300});
  ASSERT_TRUE(range.has_value());
  std::set<int> sizes;
  std::set<std::string> seen;
  for (uint64_t id = 1; id <= 20000; ++id) {
    const Blob a = one->of(id);
    EXPECT_EQ(a.size, 1000);
    const Blob b = range->of(id);
    ASSERT_GE(b.size, 100);
    ASSERT_LE(b.size, 300);
    sizes.insert(b.size);
    // The first 16 bytes serve as a fingerprint of the payload, which is enough to tell slices
    // apart without keeping 20000 full copies.
    seen.insert(std::string(static_cast<const char*>(a.data), 16));
  }
  // Both ends of the range count: 300 - 100 + 1 is 201.
  EXPECT_EQ(sizes.size(), 201u);   // every size of the range
  // Fewer than 100 repeats among the 20000 ids are let through.
  EXPECT_GT(seen.size(), 19900u);  // each item its own bytes
  // The same id, the same bytes, from a pool made again.
  Result<PayloadPool> again = PayloadPool::make(ValueBytes{100, 300});
  ASSERT_TRUE(again.has_value());
  for (uint64_t id : {1u, 77u, 123456u}) {
    // The two pools are separate objects, so sizes and contents are compared, not addresses.
    const Blob x = range->of(id), y = again->of(id);
    ASSERT_EQ(x.size, y.size);
    EXPECT_EQ(std::string(static_cast<const char*>(x.data), size_t(x.size)),
              std::string(static_cast<const char*>(y.data), size_t(y.size)));
  }
  // A seed item and an insert with the same number differ.
  EXPECT_NE(one->of(seedPayloadId(5)).data, one->of(insertPayloadId(5)).data);
}

TEST(PayloadPool, BytesAreIncompressible) {
  // Every byte value about equally often: chi-square of 255 degrees of
  // freedom, far below 400 for random bytes; text or zeros score millions.
  Result<PayloadPool> p = PayloadPool::make(ValueBytes{65536, 65536});
  ASSERT_TRUE(p.has_value());
  const Blob b = p->of(9);
  std::vector<int> count(256, 0);
  // Through unsigned char, because a plain char may be signed and bytes above 127 would then give
  // a negative index.
  for (int i = 0; i < b.size; ++i) ++count[static_cast<const unsigned char*>(b.data)[i]];
  double chi = 0;
  // 65536 bytes over 256 values make 256 expected of each. A value seen 272 times adds 16 * 16 /
  // 256 = 1, while a payload of one repeated byte would score 16711680 in all.
  for (int c : count) chi += (c - 256.0) * (c - 256.0) / 256.0;
  EXPECT_LT(chi, 400);
}

// A store with the payload column, seeded with 200 items of 100 to 5000
// bytes, keys 0 .. 19.
class PayloadOps : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<BenchStore> s = openBenchStore(":memory:", StoreSettings(), true);
    ASSERT_TRUE(s.has_value()) << s.error().text();
    store = std::move(*s);
    ASSERT_TRUE(store.st.payload);
    Result<PayloadPool> p = PayloadPool::make(ValueBytes{100, 5000});
    ASSERT_TRUE(p.has_value());
    // The pool is moved into the fixture before SeedOp gets its address. That address is kept in
    // seeded.payload, so a pointer to the local one would not outlive SetUp.
    pool = std::move(*p);
    SeedOp seed(store.st, 20, &pool);
    // One item for each before() and run(). 200 items over 20 keys leave 10 items to a key, which
    // the query test counts on.
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(stepOk(seed.before()));
      ASSERT_EQ(seed.run(), SQLITE_DONE);
    }
    seeded = seed.seeded();
  }
  // For queries that give one whole number; it takes the first column of the first row.
  int64_t scalar(const std::string& sql) {
    return std::stoll(test::queryRows(store.db.handle(), sql)[0][0]);
  }
  // The payload of item `id` as stored.
  std::string stored(const std::string& where) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(store.db.handle(), ("SELECT payload FROM items WHERE " + where).c_str(),
                           -1, &s, nullptr),
        SQLITE_OK);
    // Only the first matching row is read, so the condition should pick out a single item.
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    // The length comes from SQLite because a payload may contain zero bytes. The copy is made
    // before the statement is finalized, which ends the life of the blob's memory.
    std::string out(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                    size_t(sqlite3_column_bytes(s, 0)));
    sqlite3_finalize(s);
    return out;
  }
  static std::string bytes(const Blob& b) {
    return std::string(static_cast<const char*>(b.data), size_t(b.size));
  }

  BenchStore store;
  PayloadPool pool;
  Seeded seeded;
};

TEST_F(PayloadOps, TheSeedWritesEachItemsPayload) {
  EXPECT_EQ(seeded.payload, &pool);
  // The first item, one in between and the last. The payload id is derived from the row's id, so
  // the expected bytes can be asked of the pool again.
  for (int64_t id : {1, 57, 200})
    EXPECT_EQ(stored("id = " + std::to_string(id)), bytes(pool.of(seedPayloadId(id)))) << id;
  EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE length(payload) NOT BETWEEN 100 AND 5000"), 0);
}

TEST_F(PayloadOps, ReadsAndQueriesFetchIt) {
  ReadOp read(store.st, seeded, Slice{});
  QueryOp query(store.st, seeded, Slice{});
  int64_t readBytes = 0, queryBytes = 0;
  // These sources start from the same seeds as the two operations and are advanced once per round,
  // so they replay the keys drawn and the SQL can look up the same items.
  KeySource readKeys(nullptr, 20, 200, kReadSeed, 0), queryKeys(nullptr, 20, 200, kQuerySeed, 0);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(read.before(), SQLITE_OK);
    // A read stops at its first row and returns SQLITE_ROW, while a query runs through all of its
    // rows to SQLITE_DONE.
    ASSERT_EQ(read.run(), SQLITE_ROW);
    readBytes +=
        scalar("SELECT length(payload) FROM items WHERE k = " + std::to_string(readKeys.next()) +
               " ORDER BY id LIMIT 1");
    ASSERT_EQ(query.before(), SQLITE_OK);
    ASSERT_EQ(query.run(), SQLITE_DONE);
    queryBytes += scalar("SELECT sum(length(payload)) FROM items WHERE k = " +
                         std::to_string(queryKeys.next()));
  }
  EXPECT_EQ(read.payloadBytes(), readBytes);
  EXPECT_EQ(query.payloadBytes(), queryBytes);
  // Each of the 50 queries fetches the 10 items of its key.
  EXPECT_EQ(query.rows(), 50 * 10);
}

TEST_F(PayloadOps, WritesInsertWithItAndIncrementsKeepIt) {
  const std::string before = stored("id = 1");
  WriteOp write(store.st, seeded, Slice{});
  // Inserts and increments take turns, so 40 runs make 20 of each. The inserts use keys 2000000,
  // 2000002 and so on, which makes 2000004 the third.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(write.run(), SQLITE_DONE) << i;
  EXPECT_EQ(stored("k = 2000004"), bytes(pool.of(insertPayloadId(2000004))));
  EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE k >= 2000000"), 20);
  // The seed gives item id the value id * 37 % 1000. What the sum has gained over that is the
  // number of increments, and id <= 200 keeps the inserted items out of it.
  EXPECT_EQ(scalar("SELECT sum(v) FROM items WHERE id <= 200") -
                scalar("SELECT sum(id * 37 % 1000) FROM items WHERE id <= 200"),
            20);
  EXPECT_EQ(stored("id = 1"), before);
}

TEST(PrepareStatements, FollowTheStoresSchema) {
  // A connection to a store without the column prepares the plain forms.
  Result<BenchStore> plain = openBenchStore(":memory:", StoreSettings());
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->st.payload);
  // sqlite3_sql returns the text a statement was prepared from, so this shows which form was
  // chosen.
  EXPECT_STREQ(sqlite3_sql(plain->st.readValue), "SELECT v FROM items WHERE k = ? LIMIT 1");
  Result<BenchStore> with = openBenchStore(":memory:", StoreSettings(), true);
  ASSERT_TRUE(with.has_value());
  EXPECT_STREQ(sqlite3_sql(with->st.readValue), "SELECT v, payload FROM items WHERE k = ? LIMIT 1");
  EXPECT_STREQ(sqlite3_sql(with->st.queryValues), "SELECT v, payload FROM items WHERE k = ?");
  EXPECT_STREQ(sqlite3_sql(with->st.insertItem),
               "INSERT INTO items(k, v, bucket, payload) VALUES(?, ?, ?, ?)");
  // An insert without its payload is refused, not stored as null.
  int64_t bucket = 0;
  // The bucket exists before the item is tried, so the payload is the one thing the insert lacks.
  ASSERT_EQ(insertBucket(with->st, 0, bucket), SQLITE_DONE);
  EXPECT_EQ(insertItem(with->st, 1, 1, bucket, nullptr, 0), SQLITE_CONSTRAINT);
}

}  // namespace
}  // namespace wrenmill
