/*
 * Tests how a bench store is opened and its SQL prepared, against in-memory SQLite databases. Two
 * tests call prepareStatements on a bare connection with a chosen list of slots, to see which
 * slots get filled and which error comes back. The others go through openBenchStore, which applies
 * the schema and fills the slots itself. The last one follows the payload and newest flags from
 * the SQL text, through the query plan, to the row that a read and an update reach.
 */
#include "ops/bench_store.h"

#include <gtest/gtest.h>

#include <string>

#include "ops/operations.h"
#include "store/schema.h"

namespace wrenmill {
namespace {

// A failed open is recorded by EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller then gets a default connection, and its own first ASSERT ends the test.
StoreConn openMemory() {
  Result<StoreConn> c = StoreConn::open(":memory:", StoreSettings());
  EXPECT_TRUE(c.has_value());
  return c ? std::move(*c) : StoreConn();
}

TEST(PrepareStatements, OnlyTheNamedOnes) {
  StoreConn c = openMemory();
  ASSERT_TRUE(c.exec(kSchema).ok());
  Statements st;
  // Slots are pointers to members of Statements, so the list decides which fields are filled;
  // those left out must keep their null.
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
  // Neither table exists, so both statements would fail. An error that names buckets, the first
  // slot's table, shows that the first failure is the one returned.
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
  // A prepared statement works only on the connection it was prepared on, so the two handles must
  // be the same.
  EXPECT_EQ(s->st.db, s->db.handle());
}

TEST(OpenBenchStore, NewestFormsOnlyWhenAsked) {
  // Key 5 holds items 1, 2, 3 (values 10, 20, 30); key 6 item 4.
  for (bool payload : {false, true}) {
    for (bool newest : {false, true}) {
      const std::string name = std::string(payload ? "payload " : "") + (newest ? "newest" : "");
      Result<BenchStore> s = openBenchStore(":memory:", StoreSettings(), payload, newest);
      ASSERT_TRUE(s.has_value()) << s.error().text();
      // Every statement but these two keeps its text.
      EXPECT_STREQ(sqlite3_sql(s->st.readValue),
                   (newest    ? payload ? kReadNewestValueWithPayload : kReadNewestValue
                    : payload ? kReadValueWithPayload
                              : kReadValue)
                       .data())
          << name;
      // The payload flag has no part in the update's text, just as newest has none in the query's
      // below.
      EXPECT_STREQ(sqlite3_sql(s->st.updateValue),
                   (newest ? kUpdateNewestValue : kUpdateValue).data())
          << name;
      EXPECT_STREQ(sqlite3_sql(s->st.queryValues),
                   (payload ? kQueryValuesWithPayload : kQueryValues).data())
          << name;
      // Through the key's index, backwards for the newest: no sort, no scan.
      for (sqlite3_stmt* st : {s->st.readValue, s->st.updateValue}) {
        // Explaining the statement's own text, placeholders included, gives the plan for exactly
        // the SQL in use.
        const std::string plan = "EXPLAIN QUERY PLAN " + std::string(sqlite3_sql(st));
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(s->db.handle(), plan.c_str(), -1, &q, nullptr), SQLITE_OK);
        std::string details;
        // Column 3 of EXPLAIN QUERY PLAN is the readable detail; its rows are joined so that one
        // search covers the whole plan.
        while (sqlite3_step(q) == SQLITE_ROW)
          details += std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 3))) + ";";
        sqlite3_finalize(q);
        EXPECT_NE(details.find("INDEX items_k (k=?)"), std::string::npos) << name << details;
        EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << name << details;
        EXPECT_EQ(details.find("SCAN"), std::string::npos) << name << details;
      }
      Result<PayloadPool> pool = PayloadPool::make(ValueBytes{8, 8});
      ASSERT_TRUE(pool.has_value());
      int64_t bucket = 0;
      ASSERT_EQ(insertBucket(s->st, 0, bucket), SQLITE_DONE);
      // The pool is passed only when the store was opened with the payload column; otherwise the
      // insert gets null.
      for (const auto& [k, v] : {std::pair{5, 10}, {5, 20}, {5, 30}, {6, 40}})
        ASSERT_EQ(insertItem(s->st, k, v, bucket, payload ? &*pool : nullptr, 0), SQLITE_DONE);
      int64_t value = 0, bytes = 0;
      ASSERT_EQ(readValue(s->st, 5, value, bytes), SQLITE_ROW);
      EXPECT_EQ(value, newest ? 30 : 10) << name;
      ASSERT_EQ(updateValue(s->st, 5), SQLITE_DONE);
      sqlite3_stmt* q = nullptr;
      // Folding the column into one string checks the four rows at once. The update adds 1 to a
      // single row: 10 becomes 11, or 30 becomes 31 for newest. Touching every row of key 5 would
      // give 11,21,31,40.
      ASSERT_EQ(
          sqlite3_prepare_v2(s->db.handle(), "SELECT group_concat(v) FROM items", -1, &q, nullptr),
          SQLITE_OK);
      ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                   newest ? "10,20,31,40" : "11,20,30,40")
          << name;
      sqlite3_finalize(q);
    }
  }
}

}  // namespace
}  // namespace wrenmill
