/*
 * Pins the exact text an Error gives for its engine code, saved errno and message, and how a
 * Status tells success, a missing row and other errors apart.
 */
#include "base/status.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

namespace wrenmill {
namespace {

// The text is the message, or the code's description if that is empty, then a colon and the
// errno's words unless sysErrno is 0. An errno without words of its own is shown by number, as
// 4242 is.
TEST(StoreErrorText, Composition) {
  struct Case {
    int code;
    int sysErrno;
    const char* message;
    const char* want;
  } cases[] = {
      {SQLITE_ERROR, 0, "table buckets already exists", "table buckets already exists"},
      // An empty message falls back to the code's generic description.
      {SQLITE_BUSY, 0, "", "database is locked"},
      {SQLITE_FULL, 0, "", "database or disk is full"},
      {SQLITE_CANTOPEN, ENOENT, "unable to open database file",
       "unable to open database file: no such file or directory"},
      {SQLITE_IOERR, EIO, "disk I/O error", "disk I/O error: input/output error"},
      {SQLITE_CANTOPEN, EACCES, "unable to open database file",
       "unable to open database file: permission denied"},
      {SQLITE_IOERR, ENOSPC, "", "disk I/O error: no space left on device"},
      {SQLITE_IOERR, 4242, "disk I/O error", "disk I/O error: errno 4242"},
  };
  for (const Case& c : cases) {
    Error e;
    e.code = c.code;
    e.sysErrno = c.sysErrno;
    e.message = c.message;
    EXPECT_EQ(e.text(), c.want);
  }
}

TEST(Status, OkAndErrors) {
  Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_FALSE(ok.isNoRow());

  // A missing row is not ok() either, so a caller that accepts one has to ask isNoRow().
  Status none = noRowError();
  EXPECT_FALSE(none.ok());
  EXPECT_TRUE(none.isNoRow());
  EXPECT_EQ(none.text(), "sql: no rows in result set");

  Status bad = layerError("broken");
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(bad.isNoRow());
  EXPECT_EQ(bad.text(), "broken");
}

}  // namespace
}  // namespace wrenmill
