// A durable store's settings, chosen with WRENMILL_SETTINGS: checked before
// anything is created, applied, read back, and left in the file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "store/store.h"
#include "store/target.h"
#include "testutil.h"

namespace wrenmill {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Runs the durable mode in `d` with `settings` added to the caller's environment entries. `env` is
// taken by value because it is extended here. `n` is text because it is passed on as a
// command-line argument.
test::Run durableRun(const test::TempDir& d, const std::string& settings, const char* n = "200",
                     std::vector<std::string> env = {}) {
  env.push_back("WRENMILL_SETTINGS=" + settings);
  return test::runWrenmill({"durable", n, d.path()}, "", env);
}

TEST(Settings, AppliedAndReadBack) {
  test::TempDir d;
  Result<StoreConn> c = test::openTarget(
      d.file("bench.db") +
      "?_page_size=8192&_journal_mode=WAL&_synchronous=NORMAL&_locking_mode=EXCLUSIVE"
      "&_cache_size=-4000&_mmap_size=1048576&_wal_autocheckpoint=100");
  ASSERT_TRUE(c.has_value()) << c.error().text();
  auto rows = [&](const char* sql) { return test::queryRows(c->handle(), sql); };
  EXPECT_EQ(rows("PRAGMA page_size"), (Rows{{"8192"}}));
  EXPECT_EQ(rows("PRAGMA journal_mode"), (Rows{{"wal"}}));
  // SQLite reports the level as a number: 1 is NORMAL.
  EXPECT_EQ(rows("PRAGMA synchronous"), (Rows{{"1"}}));
  EXPECT_EQ(rows("PRAGMA locking_mode"), (Rows{{"exclusive"}}));
  EXPECT_EQ(rows("PRAGMA cache_size"), (Rows{{"-4000"}}));
  EXPECT_EQ(rows("PRAGMA mmap_size"), (Rows{{"1048576"}}));
  EXPECT_EQ(rows("PRAGMA wal_autocheckpoint"), (Rows{{"100"}}));
  // Not among the settings given above, so this is what a store has without being asked.
  EXPECT_EQ(rows("PRAGMA busy_timeout"), (Rows{{"5000"}}));
}

TEST(Settings, ThatDoNotTakeAreErrors) {
  test::TempDir d;
  // The engine caps the mapping at its build's maximum and says nothing.
  const int64_t want = int64_t(1) << 40;
  Result<StoreConn> c = test::openTarget(d.file("a.db") + "?_mmap_size=" + std::to_string(want));
  ASSERT_FALSE(c.has_value());
  // Only the start is compared, because the size that follows depends on how SQLite was built.
  EXPECT_TRUE(c.error().text().starts_with("_mmap_size 1099511627776 not applied: the store has "))
      << c.error().text();
  // A page size is fixed once the store has been written.
  {
    // Switching to WAL writes the file's header, which fixes the page size at the 4096 named in
    // the message below. `w` is destroyed at the end of this block, before the file is opened
    // again.
    Result<StoreConn> w = test::openTarget(d.file("b.db") + "?_journal_mode=WAL");
    ASSERT_TRUE(w.has_value());
  }
  Result<StoreConn> p = test::openTarget(d.file("b.db") + "?_page_size=16384&_journal_mode=WAL");
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().text(), "_page_size 16384 not applied: the store has 4096");
}

// A refused setting has to end the run with status 1 and one line on stderr, with nothing on
// stdout and the directory still empty.
TEST(Settings, BadValuesRefusedBeforeAnythingIsCreated) {
  // The settings are decoded like a URL query before they are checked, so "%3B" and "%2B" appear
  // in the messages as ";" and "+". "WAL" without "=" is taken as the name of a setting. An
  // unknown name is refused even when its value is empty, as with "_jornal_mode=".
  struct Case {
    const char* settings;
    const char* err;
  } cases[] = {
      {"_synchronous=BOGUS", "invalid _synchronous setting \"BOGUS\""},
      {"_journal_mode=WAL;_synchronous=FULL", "invalid semicolon separator in query"},
      {"_journal_mode=%zz", "invalid URL escape \"%zz\""},
      {"_journal_mode=WAL2", "invalid _journal_mode setting \"WAL2\""},
      {"_locking_mode=SHARED", "invalid _locking_mode setting \"SHARED\""},
      {"_page_size=1000", "invalid _page_size setting \"1000\": a power of two from 512 to 65536"},
      {"_page_size=131072",
       "invalid _page_size setting \"131072\": a power of two from 512 to 65536"},
      {"_cache_size=2000%3B",
       "invalid _cache_size setting \"2000;\": an integer from -2147483648 to 2147483647"},
      {"_cache_size=%2B5",
       "invalid _cache_size setting \"+5\": an integer from -2147483648 to 2147483647"},
      {"_cache_size=99999999999",
       "invalid _cache_size setting \"99999999999\": an integer from -2147483648 to 2147483647"},
      {"_mmap_size=-1",
       "invalid _mmap_size setting \"-1\": an integer from 0 to 9223372036854775807"},
      {"_wal_autocheckpoint=1e3",
       "invalid _wal_autocheckpoint setting \"1e3\": an integer from 0 to 2147483647"},
      {"_journal=WAL",
       "unknown setting \"_journal\" (known: _journal_mode, _synchronous, "
       "_locking_mode, _cache_size, _page_size, _mmap_size, _wal_autocheckpoint)"},
      {"WAL",
       "unknown setting \"WAL\" (known: _journal_mode, _synchronous, "
       "_locking_mode, _cache_size, _page_size, _mmap_size, _wal_autocheckpoint)"},
      {"_jornal_mode=&_synchronous=FULL",
       "unknown setting \"_jornal_mode\" (known: _journal_mode, _synchronous, "
       "_locking_mode, _cache_size, _page_size, _mmap_size, _wal_autocheckpoint)"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    // The samples file is placed in the same directory, so creating it too early would show up in
    // entries().
    test::Run r = durableRun(d, c.settings, "200", {"WRENMILL_SAMPLES=" + d.file("s.csv")});
    EXPECT_EQ(r.status, 1) << c.settings;
    EXPECT_EQ(r.err, std::string("wrenmill: WRENMILL_SETTINGS: ") + c.err + "\n") << c.settings;
    EXPECT_EQ(r.out, "") << c.settings;
    EXPECT_EQ(d.entries(), std::vector<std::string>{}) << c.settings;  // not even the samples
  }
}

// Uses a value that makes a durable run fail, so status 0 and an empty stderr show that the
// in-memory mode does not check the settings.
TEST(Settings, InMemoryRunIgnoresThem) {
  test::Run r = test::runWrenmill({"ram", "100"}, "", {"WRENMILL_SETTINGS=_synchronous=BOGUS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::lines(r.out).size(), 5u);
}

// The store is opened again after the program has ended, so only what the file itself keeps can be
// seen. The page size is kept there; the synchronous level is not, so it is not asked for.
TEST(Settings, RollbackJournalAndPageSizeStayInTheFile) {
  test::TempDir d;
  test::Run r = durableRun(d, "_journal_mode=DELETE&_synchronous=FULL&_page_size=8192");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::lines(r.out).size(), 5u);
  // In DELETE mode SQLite removes the journal when a transaction ends, so the store is the only
  // file left.
  EXPECT_EQ(d.entries(), std::vector<std::string>{"bench.db"});
  test::Db db(d.file("bench.db"));
  // A write-ahead-log store says so in its header; this one does not.
  EXPECT_EQ(db.rows("PRAGMA journal_mode"), (Rows{{"delete"}}));
  EXPECT_EQ(db.rows("PRAGMA page_size"), (Rows{{"8192"}}));
  EXPECT_EQ(db.rows("PRAGMA integrity_check"), (Rows{{"ok"}}));
  EXPECT_EQ(db.scalar("SELECT count(*) FROM items"), 250);  // 200 seeded, 50 inserted
}

TEST(Settings, SynchronousOffMakesNoSyncs) {
  struct Case {
    const char* settings;
    // Both bounds are inclusive. The 302 below is 2 + 200 + 50 + 50, one sync for each commit, and
    // 340 leaves room for 38 more from checkpoints.
    long minSyncs, maxSyncs;
  } cases[] = {
      // Every commit syncs the log: 2 bucket and 200 item inserts, 50
      // inserts and 50 updates; checkpoints add a few.
      {"_journal_mode=WAL&_synchronous=FULL", 302, 340},
      // The switch to the log happens before the level applies, and the
      // last close checkpoints: a handful, never one per commit.
      {"_journal_mode=WAL&_synchronous=OFF", 0, 5},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    test::Run r = durableRun(d, c.settings, "200",
                             test::faultLibEnv({"WRENMILL_FAULT_COUNT=" + d.file("syncs")}));
    ASSERT_EQ(r.status, 0) << c.settings << ": " << r.err;
    // std::stol throws when the text holds no number, which fails the test. Without that, a count
    // that was never written could pass as 0, which the OFF case allows.
    const long syncs = std::stol(test::readFile(d.file("syncs")));
    EXPECT_GE(syncs, c.minSyncs) << c.settings;
    EXPECT_LE(syncs, c.maxSyncs) << c.settings;
  }
}

}  // namespace
}  // namespace wrenmill
