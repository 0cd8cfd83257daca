/*
 * Checks which statements are prepared, and on which connection. The first two tests call
 * prepareStatements on a bare in-memory store; the last runs no kSchema itself, so its statements
 * can be ready only if openBenchStore made the tables.
 */
#include "bench_store.h"

#include <gtest/gtest.h>

#include "schema.h"

namespace wrenmill {
namespace {

// A failed open is recorded with EXPECT, because ASSERT can't be used in a function that returns a
// value; the caller then gets a default connection.
StoreConn openMemory() {
  Result<StoreConn> c = StoreConn::open(":memory:", StoreSettings());
  EXPECT_TRUE(c.has_value());
  return c ? std::move(*c) : StoreConn();
}

TEST(PrepareStatements, OnlyTheNamedOnes) {
  StoreConn c = openMemory();
  ASSERT_TRUE(c.exec(kSchema).ok());
  Statements st;
  constexpr StatementSlot kTwo[] = {&Statements::updateValue, &Statements::readValue};
  ASSERT_TRUE(prepareStatements(c, st, kTwo).ok());
  EXPECT_EQ(st.db, c.handle());
  EXPECT_STREQ(sqlite3_sql(st.readValue), kReadValue.data());
  EXPECT_STREQ(sqlite3_sql(st.updateValue), kUpdateValue.data());
  EXPECT_EQ(st.insertBucket, nullptr);
  EXPECT_EQ(st.insertItem, nullptr);
  EXPECT_EQ(st.queryValues, nullptr);
}

TEST(PrepareStatements, StopsAtTheFirstFailure) {
  StoreConn c = openMemory();  // no schema: nothing to prepare against
  Statements st;
  // Without tables the first slot already fails, and the error naming buckets shows that it was
  // tried first.
  constexpr StatementSlot kTwo[] = {&Statements::insertBucket, &Statements::readValue};
  Status s = prepareStatements(c, st, kTwo);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.text(), "no such table: buckets");
  EXPECT_EQ(st.readValue, nullptr);
}

TEST(OpenBenchStore, SchemaAndAllFiveStatements) {
  Result<BenchStore> s = openBenchStore(":memory:", StoreSettings());
  ASSERT_TRUE(s.has_value()) << s.error().text();
  for (sqlite3_stmt* p : {s->st.insertBucket, s->st.insertItem, s->st.readValue, s->st.queryValues,
                          s->st.updateValue})
    EXPECT_NE(p, nullptr);
  EXPECT_EQ(s->st.db, s->db.handle());
}

}  // namespace
}  // namespace wrenmill
