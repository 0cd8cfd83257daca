#include "store/store.h"

#include <gtest/gtest.h>

#include "store/schema.h"
#include "store/target.h"
#include "testutil.h"

namespace wrenmill {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Reads through the raw handle, so these checks do not depend on the wrapper's own query calls.
// Each value comes back as text, numbers included.
Rows rows(const StoreConn& c, const std::string& sql) { return test::queryRows(c.handle(), sql); }

// ASSERT macros need a void function, so a failed open is recorded with EXPECT and an empty
// StoreConn is returned; the calling test carries on with it.
StoreConn openOk(const std::string& dsn) {
  Result<StoreConn> c = test::openTarget(dsn);
  EXPECT_TRUE(c.has_value()) << dsn << ": " << (c ? "" : c.error().text());
  return c ? std::move(*c) : StoreConn();
}

// The name carries no settings, so these are the values every plain open ends with. The 5,000 ms
// busy wait has to be set by the open, as the engine's own default is not to wait.
TEST(StoreOpen, MemorySettings) {
  StoreConn c = openOk(":memory:");
  EXPECT_EQ(rows(c, "PRAGMA busy_timeout"), (Rows{{"5000"}}));
  EXPECT_EQ(rows(c, "PRAGMA synchronous"), (Rows{{"1"}}));  // NORMAL
  EXPECT_EQ(rows(c, "PRAGMA locking_mode"), (Rows{{"normal"}}));
  EXPECT_EQ(rows(c, "PRAGMA journal_mode"), (Rows{{"memory"}}));  // never set
}

TEST(StoreOpen, DurableSettings) {
  test::TempDir d;
  StoreConn c = openOk(d.file("bench.db") + "?_journal_mode=WAL&_synchronous=FULL");
  EXPECT_EQ(rows(c, "PRAGMA journal_mode"), (Rows{{"wal"}}));
  EXPECT_EQ(rows(c, "PRAGMA synchronous"), (Rows{{"2"}}));  // FULL
  EXPECT_EQ(rows(c, "PRAGMA busy_timeout"), (Rows{{"5000"}}));
  EXPECT_TRUE(test::exists(d.file("bench.db")));
}

TEST(StoreOpen, QuestionMarkInDirectoryCutsTheName) {
  test::TempDir d;
  // The name ends at the first "?": the rest is read as settings, so the
  // journal mode is lost while the synchronous level still applies.
  StoreConn c = openOk(d.file("a?b/bench.db?_journal_mode=WAL&_synchronous=FULL"));
  // What follows the first "?" is split at "&": the first key is "b/bench.db?_journal_mode", which
  // is no setting's name and is passed over, and the second is _synchronous. The file made is
  // therefore "a", in the engine's default mode, delete.
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(rows(c, "PRAGMA journal_mode"), (Rows{{"delete"}}));
  EXPECT_EQ(rows(c, "PRAGMA synchronous"), (Rows{{"2"}}));
}

TEST(StoreOpen, Failures) {
  test::TempDir d;
  // A code of 0 marks an error found in the target's text; only the missing directory gets as far
  // as the engine and carries its code. Values are unescaped and upper-cased before the check, so
  // "%20t" is reported as " T".
  struct Case {
    std::string dsn;
    std::string text;
    int code;
  } cases[] = {
      {d.file("missing/bench.db?_journal_mode=WAL&_synchronous=FULL"),
       "unable to open database file: no such file or directory", SQLITE_CANTOPEN},
      {d.file("x.db?a=1;b=2"), "invalid semicolon separator in query", 0},
      {d.file("x.db?_synchronous=%zz"), "invalid URL escape \"%zz\"", 0},
      // Setting values are formatted into PRAGMA texts: only keywords pass.
      {d.file("x.db?_synchronous=FULL%3B%20DROP%20TABLE%20t"),
       "invalid _synchronous setting \"FULL; DROP TABLE T\"", 0},
      {d.file("x.db?_journal_mode=WAL2"), "invalid _journal_mode setting \"WAL2\"", 0},
  };
  for (const Case& c : cases) {
    Result<StoreConn> r = test::openTarget(c.dsn);
    ASSERT_FALSE(r.has_value()) << c.dsn;
    EXPECT_EQ(r.error().text(), c.text) << c.dsn;
    EXPECT_EQ(r.error().code, c.code) << c.dsn;
  }
  // Settings are checked before anything is opened.
  EXPECT_EQ(d.entries(), std::vector<std::string>{});
}

TEST(StoreOpen, JournalModeThatDoesNotTakeIsAnError) {
  // An in-memory store cannot use a write-ahead log; the engine keeps its
  // own mode without complaint.
  Result<StoreConn> r = test::openTarget(":memory:?_journal_mode=WAL");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "journal mode WAL not applied: the store is in MEMORY mode");
}

TEST(StoreExec, ScriptStopsAtTheFailingStatement) {
  StoreConn c = openOk(":memory:");
  Status s =
      c.exec("CREATE TABLE a(x); CREATE TABLE b(y);\n CREATE TABLE a(z); CREATE TABLE c(w);");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.text(), "table a already exists");
  // The script is not undone as a whole: a and b were each committed before the failure and stay,
  // while c, after it, is never made.
  EXPECT_EQ(rows(c, "SELECT name FROM sqlite_master ORDER BY name"), (Rows{{"a"}, {"b"}}));
}

TEST(StoreExec, SchemaOnAStoreThatHasItFailsFirst) {
  StoreConn c = openOk(":memory:");
  // Only the table's name has to clash; this one has no tag column, and the schema's CREATE TABLE
  // fails all the same.
  ASSERT_TRUE(c.exec("CREATE TABLE buckets (id INTEGER PRIMARY KEY);").ok());
  Status s = c.exec(kSchema);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.text(), "table buckets already exists");
  // Nothing after the first statement ran: no items table, no foreign keys.
  EXPECT_EQ(rows(c, "SELECT name FROM sqlite_master"), (Rows{{"buckets"}}));
  EXPECT_EQ(rows(c, "PRAGMA foreign_keys"), (Rows{{"0"}}));
}

// Text that holds no statement counts as success here, also after a last real statement; prepare()
// treats blank text as an error instead.
TEST(StoreExec, EmptyAndBlankScripts) {
  StoreConn c = openOk(":memory:");
  EXPECT_TRUE(c.exec("").ok());
  EXPECT_TRUE(c.exec(" \n\t ").ok());
  EXPECT_TRUE(c.exec("CREATE TABLE t(x); -- trailing comment").ok());
  EXPECT_EQ(rows(c, "SELECT name FROM sqlite_master"), (Rows{{"t"}}));
}

// A fresh in-memory store with the benchmark schema and its two inserts.
class Schema : public ::testing::Test {
 protected:
  // The schema must be in place first, because the engine resolves table names when it compiles a
  // statement. The ASSERT stops the set-up before the prepared results are dereferenced, which is
  // done unchecked.
  void SetUp() override {
    c = openOk(":memory:");
    ASSERT_TRUE(c.exec(kSchema).ok());
    insertBucket = *c.prepare(kInsertBucket);
    insertItem = *c.prepare(kInsertItem);
  }
  StoreConn c;
  Stmt insertBucket, insertItem;
};

TEST_F(Schema, StatementsAreReused) {
  for (int i = 0; i < 3; ++i) {
    Result<ExecResult> b = c.exec(insertBucket, std::string("b").append(std::to_string(i)));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->lastInsertId, i + 1);
    EXPECT_EQ(b->changes, 1);
  }
  // Arguments bind in the order k, v, bucket: i = 1 gives 1, 10, 3. Bucket 3 exists only because
  // the loop above made ids 1 to 3; with fewer, the foreign key would refuse these rows.
  for (int64_t i = 1; i <= 5; ++i) {
    Result<ExecResult> r = c.exec(insertItem, i % 2, i * 10, int64_t{3});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->lastInsertId, i);
  }
  EXPECT_EQ(rows(c, "SELECT tag FROM buckets ORDER BY id"), (Rows{{"b0"}, {"b1"}, {"b2"}}));
  EXPECT_EQ(rows(c, "SELECT k, v, bucket FROM items ORDER BY id"), (Rows{{"1", "10", "3"},
                                                                         {"0", "20", "3"},
                                                                         {"1", "30", "3"},
                                                                         {"0", "40", "3"},
                                                                         {"1", "50", "3"}}));
}

TEST_F(Schema, ConstraintErrorsAndRecovery) {
  ASSERT_TRUE(c.exec(insertBucket, std::string_view("b0")).has_value());
  Result<ExecResult> fk = c.exec(insertItem, 1, 1, 99);  // no bucket 99
  ASSERT_FALSE(fk.has_value());
  EXPECT_EQ(fk.error().text(), "FOREIGN KEY constraint failed");
  // The primary code and the extended one are kept apart, so callers can test for any constraint
  // or for this kind. No system call failed, hence errno 0.
  EXPECT_EQ(fk.error().code, SQLITE_CONSTRAINT);
  EXPECT_EQ(fk.error().extended, SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_EQ(fk.error().sysErrno, 0);

  Result<ExecResult> dup = c.exec(insertBucket, std::string_view("b0"));
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().text(), "UNIQUE constraint failed: buckets.tag");

  // The connection and the statements stay usable after a failure.
  ASSERT_TRUE(c.exec(insertItem, 1, 1, 1).has_value());
  EXPECT_EQ(rows(c, "SELECT count(*) FROM items"), (Rows{{"1"}}));
}

TEST_F(Schema, TextArgumentsAreCopied) {
  std::string tag = "b7";
  ASSERT_TRUE(c.exec(insertBucket, std::string_view(tag)).has_value());
  tag = "zz";  // the engine holds its own copy
  EXPECT_EQ(rows(c, "SELECT tag FROM buckets"), (Rows{{"b7"}}));
}

TEST_F(Schema, SingleRowRead) {
  ASSERT_TRUE(c.exec(insertBucket, std::string_view("b0")).has_value());
  ASSERT_TRUE(c.exec(insertItem, 4, 77, 1).has_value());
  Stmt readValue = *c.prepare(kReadValue);
  // A value no row holds, so that an untouched output can be told from one that was written.
  int64_t v = -5;
  EXPECT_TRUE(c.queryRow(readValue, v, 4).ok());
  EXPECT_EQ(v, 77);
  v = -5;
  Status none = c.queryRow(readValue, v, 5);
  EXPECT_TRUE(none.isNoRow());
  EXPECT_EQ(none.text(), "sql: no rows in result set");
  EXPECT_EQ(v, -5);                                  // left as it was
  EXPECT_FALSE(sqlite3_stmt_busy(readValue.get()));  // finished either way
}

TEST_F(Schema, MultiRowReadAndCursorClose) {
  ASSERT_TRUE(c.exec(insertBucket, std::string_view("b0")).has_value());
  for (int64_t i = 0; i < 6; ++i) ASSERT_TRUE(c.exec(insertItem, i % 2, i, 1).has_value());
  Stmt queryValues = *c.prepare(kQueryValues);

  Result<Cursor> all = c.query(queryValues, 1);
  ASSERT_TRUE(all.has_value());
  std::vector<int64_t> got;
  while (all->next()) got.push_back(all->value());
  EXPECT_EQ(got, (std::vector<int64_t>{1, 3, 5}));
  EXPECT_TRUE(all->err().ok());
  EXPECT_FALSE(all->next());                           // stays finished
  EXPECT_FALSE(sqlite3_stmt_busy(queryValues.get()));  // reset at the end of the rows

  Result<Cursor> part = c.query(queryValues, 0);
  // Key 0 has the values 0, 2 and 4: after one next() two rows remain and the statement is still
  // running, which would keep its read transaction open.
  ASSERT_TRUE(part->next());
  EXPECT_TRUE(sqlite3_stmt_busy(queryValues.get()));
  part->close();  // unfinished: reset now
  EXPECT_FALSE(sqlite3_stmt_busy(queryValues.get()));
}

// A nonzero return from a progress handler makes the engine abandon the running statement with
// SQLITE_INTERRUPT.
int interruptAll(void*) { return 1; }

TEST_F(Schema, FailedFetchEndsTheRowsWithAnError) {
  ASSERT_TRUE(c.exec(insertBucket, std::string_view("b0")).has_value());
  ASSERT_TRUE(c.exec(insertItem, 1, 1, 1).has_value());
  Stmt queryValues = *c.prepare(kQueryValues);
  // Installed after the inserts and the prepare, which it would otherwise interrupt; an interval
  // of 1 stops a statement almost at once, before its first row.
  sqlite3_progress_handler(c.handle(), 1, interruptAll, nullptr);
  Result<Cursor> cur = c.query(queryValues, 1);
  ASSERT_TRUE(cur.has_value());
  // next() returns false for a failure just as for the end of the rows, so a caller must look at
  // err() after its loop.
  EXPECT_FALSE(cur->next());
  EXPECT_EQ(cur->err().text(), "interrupted");
  int64_t v = 3;
  Status s = c.queryRow(queryValues, v, 1);
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.isNoRow());
  EXPECT_EQ(v, 3);
}

// An extended code keeps its primary code in the low 8 bits: SQLITE_BUSY_SNAPSHOT is 517, and 517
// & 255 is 5, SQLITE_BUSY.
TEST(StepCodes, DoneAndBusy) {
  struct Case {
    int rc;
    bool ok, busy;
  } cases[] = {
      {SQLITE_OK, true, false},
      {SQLITE_ROW, true, false},
      {SQLITE_DONE, true, false},
      {SQLITE_BUSY, false, true},
      {SQLITE_BUSY_SNAPSHOT, false, true},  // extended codes by their primary code
      {SQLITE_LOCKED, false, true},
      {SQLITE_LOCKED_SHAREDCACHE, false, true},
      {SQLITE_ERROR, false, false},
      {SQLITE_CONSTRAINT_FOREIGNKEY, false, false},
      {SQLITE_IOERR_FSYNC, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stepOk(c.rc), c.ok) << c.rc;
    EXPECT_EQ(stepBusy(c.rc), c.busy) << c.rc;
  }
}

TEST_F(Schema, StepWithResetsBindsAndSteps) {
  sqlite3_stmt* b = insertBucket.get();
  EXPECT_EQ(stepWith(b, std::string_view("b0")), SQLITE_DONE);
  EXPECT_EQ(stepWith(b, std::string_view("b1")), SQLITE_DONE);  // reset first: reusable
  // A failed step leaves the connection's error, allocating nothing.
  EXPECT_EQ(stepWith(b, std::string_view("b1")), SQLITE_CONSTRAINT);
  // The error lives on the connection, so it has to be read before the next call there replaces
  // it.
  EXPECT_EQ(connError(c.handle()).text(), "UNIQUE constraint failed: buckets.tag");
  // A failed bind is returned before anything is stepped.
  EXPECT_EQ(stepWith(b, std::string_view("b2"), int64_t{1}), SQLITE_RANGE);
  // The insert has one parameter, so the second argument was out of range and b2 was never
  // stepped. That call also followed a failed step, whose code the engine's reset returns again;
  // it did not hide the bind's own result.
  EXPECT_EQ(rows(c, "SELECT tag FROM buckets ORDER BY id"), (Rows{{"b0"}, {"b1"}}));
}

TEST(StoreClose, DurableCloseLeavesOnlyTheDatabase) {
  test::TempDir d;
  {
    StoreConn c = openOk(d.file("bench.db") + "?_journal_mode=WAL&_synchronous=FULL");
    ASSERT_TRUE(c.exec(kSchema).ok());
    Stmt insertBucket = *c.prepare(kInsertBucket);
    ASSERT_TRUE(c.exec(insertBucket, std::string_view("b0")).has_value());
    ASSERT_TRUE(c.prepare(kReadValue).has_value());  // left to close() to finalize
    EXPECT_TRUE(test::exists(d.file("bench.db-wal")));
    // insertBucket is still in scope, yet its statement is finalized too, as one left open would
    // hold the close off. It must not be used from here on.
    c.close();
    // Every statement was finalized, so the close went through and folded
    // the log back into the database.
    EXPECT_EQ(d.entries(), (std::vector<std::string>{"bench.db"}));
    c.close();  // a second close does nothing
  }
  // With the log gone, a new connection can find the row only in the database file itself.
  test::Db db(d.file("bench.db"));
  EXPECT_EQ(db.rows("SELECT tag FROM buckets"), (Rows{{"b0"}}));
}

TEST(StorePrepare, Errors) {
  StoreConn c = openOk(":memory:");
  Result<Stmt> bad = c.prepare("SELECT nope FROM nowhere");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "no such table: nowhere");
  // The engine compiles blank text without complaint to no statement at all, so prepare() has to
  // turn that into an error itself.
  Result<Stmt> empty = c.prepare("  ");
  ASSERT_FALSE(empty.has_value());
}

}  // namespace
}  // namespace wrenmill
