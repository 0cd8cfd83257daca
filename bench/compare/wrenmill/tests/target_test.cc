#include "store/target.h"

#include <gtest/gtest.h>

namespace wrenmill {
namespace {

TEST(ParseTarget, Settings) {
  struct Case {
    const char* dsn;
    const char* file;
    const char* journal;
    const char* sync;
  } cases[] = {
      {":memory:", ":memory:", "", "NORMAL"},
      {"bench.db?_journal_mode=WAL&_synchronous=FULL", "bench.db", "WAL", "FULL"},
      {"b.db?_journal_mode=wal&_synchronous=full", "b.db", "WAL", "FULL"},  // upper-cased
      {"b.db", "b.db", "", "NORMAL"},
      {"?x=1", "?x=1", "", "NORMAL"},  // "?" first: all of it is the name
      {"b.db?", "b.db", "", "NORMAL"},
      {"b.db?_synchronous=", "b.db", "", "NORMAL"},  // empty value counts as absent
      {"b.db?_synchronous=OFF&_synchronous=FULL", "b.db", "", "OFF"},  // first value counts
      {"b.db?_synchronous=&_synchronous=FULL", "b.db", "", "NORMAL"},
      {"b.db?_journal_mode=%57AL", "b.db", "WAL", "NORMAL"},  // percent-escape
      {"b.db?%5Fsynchronous=full", "b.db", "", "FULL"},       // escaped key
      {"b.db?&&_synchronous=FULL&", "b.db", "", "FULL"},      // empty pieces skipped
      {"b.db?other=1&_synchronous", "b.db", "", "NORMAL"},    // key without "="
      // A "?" inside the directory cuts the name there; the rest is settings.
      {"/tmp/a?b/bench.db?_journal_mode=WAL&_synchronous=FULL", "/tmp/a", "", "FULL"},
      {"file:b.db?mode=rwc", "file:b.db", "", "NORMAL"},
  };
  for (const Case& c : cases) {
    Result<StoreTarget> t = parseTarget(c.dsn);
    ASSERT_TRUE(t.has_value()) << c.dsn << ": " << t.error().text();
    EXPECT_EQ(t->file, c.file) << c.dsn;
    const StoreSettings& s = t->settings;
    EXPECT_EQ(s.journalMode ? modeName(*s.journalMode) : "", c.journal) << c.dsn;
    EXPECT_EQ(modeName(s.synchronous), c.sync) << c.dsn;
  }
}

TEST(ParseTarget, PlusReadsAsBlank) {
  // The value is read as "a b", which names no journal mode.
  Result<StoreTarget> t = parseTarget("b.db?_journal_mode=a+b");
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().text(), "invalid _journal_mode setting \"A B\"");
}

TEST(ParseTarget, Errors) {
  struct Case {
    const char* dsn;
    const char* text;
  } cases[] = {
      {"b.db?a=1;b=2", "invalid semicolon separator in query"},
      {"b.db?_synchronous=FULL&x;", "invalid semicolon separator in query"},
      {"b.db?_synchronous=%zz", "invalid URL escape \"%zz\""},
      {"b.db?_synchronous=%4", "invalid URL escape \"%4\""},
      {"b.db?_synchronous=%", "invalid URL escape \"%\""},
      {"b.db?%g1=x", "invalid URL escape \"%g1\""},
      {"b.db?_synchronous=%2x1", "invalid URL escape \"%2x\""},
      // The first bad piece decides.
      {"b.db?a=%zz&b;c", "invalid URL escape \"%zz\""},
      {"b.db?b;c&a=%zz", "invalid semicolon separator in query"},
  };
  for (const Case& c : cases) {
    Result<StoreTarget> t = parseTarget(c.dsn);
    ASSERT_FALSE(t.has_value()) << c.dsn;
    EXPECT_EQ(t.error().text(), c.text) << c.dsn;
  }
}

}  // namespace
}  // namespace wrenmill
