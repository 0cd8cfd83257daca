// The real binary, run as a user would, and the files it leaves read back
// with SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shape/rules.h"
#include "testutil.h"
#include "workload_model.h"

namespace wrenmill {
namespace {

using test::expectedItems;
using test::lines;
using test::runWrenmill;
using Rows = std::vector<std::vector<std::string>>;

// Both the whole standard error of a usage error and the first line of the help, so the newline
// belongs to it.
const std::string kUsageLine = "usage: wrenmill <ram|durable> <N> [dir]\n";

using Line = test::ResultLine;

// The five result lines of a run, or a test failure.
struct Output {
  // The members follow the printed order except rowsLine, which is printed between query and
  // write.
  Line seed, read, query, write;
  std::string rowsLine;
};
Output parseOutput(const std::string& out) {
  Output o;
  std::vector<std::string> ls = lines(out);
  EXPECT_EQ(ls.size(), 5u) << out;
  // An EXPECT does not stop the function, so this return keeps the indexing below within bounds;
  // the caller gets default lines.
  if (ls.size() != 5) return o;
  o.seed = test::parseResultLine(ls[0]);
  o.read = test::parseResultLine(ls[1]);
  o.query = test::parseResultLine(ls[2]);
  o.rowsLine = ls[3];
  o.write = test::parseResultLine(ls[4]);
  return o;
}

// Rows the query phase fetches for `n`: for each of its keys, the seed
// items having that key.
int64_t expectedQueryRows(int64_t n) {
  // Counts by brute force, in n / 10 passes over all n items, so that the result does not lean on
  // the program's own query. For n = 4321 that is 432 * 4321, about 1.9 million steps. Below 10
  // items there are no queries and the result is 0.
  const int64_t kmod = keyModulus(n);
  int64_t s = 7, rows = 0;
  for (int64_t q = 0; q < n / 10; ++q) {
    // The generator steps before its value is used: the first key comes from lcgNext(7), not from
    // 7 itself. The start value and this order must match the query phase or the totals differ.
    s = lcgNext(s);
    const int64_t key = s % kmod;
    for (int64_t i = 1; i <= n; ++i) rows += i % kmod == key;
  }
  return rows;
}

TEST(Binary, UsageErrors) {
  // The first element is spelled out because the list's element type is deduced from it; the bare
  // braces after it could not supply one. The negative count with /nonexistent must draw the usage
  // line, not an error about the directory.
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"ram"},
                                        {"durable"},
                                        {"ram", "-1"},
                                        {"durable", "-20", "/nonexistent"}}) {
    test::Run r = runWrenmill(args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.err, kUsageLine);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Binary, VersionAndHelp) {
  test::Run v = runWrenmill({"--version"});
  EXPECT_EQ(v.status, 0);
  // The version is that of the SQLite this test is linked with, so the comparison holds only while
  // the binary uses the same one.
  EXPECT_EQ(v.out,
            std::string("wrenmill " WRENMILL_VERSION " (SQLite ") + sqlite3_libversion() + ")\n");
  EXPECT_EQ(v.err, "");
  for (const char* flag : {"--help", "-h"}) {
    // A flavour and a count follow the flag, yet the help must win and start no run.
    test::Run h = runWrenmill({flag, "durable", "10"});
    EXPECT_EQ(h.status, 0) << flag;
    EXPECT_TRUE(h.out.starts_with(kUsageLine)) << h.out;
    EXPECT_NE(h.out.find("<p99 us>"), std::string::npos);
    EXPECT_EQ(h.err, "");
  }
  EXPECT_FALSE(test::exists("bench.db"));  // nothing ran
}

TEST(Binary, ZeroOperations) {
  test::Run r = runWrenmill({"ram", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // All five lines appear even when no phase has work, so a reader of the output can rely on their
  // number.
  EXPECT_EQ(r.out, "seed 0 0 0 0\nread 0 0 0 0\nquery 0 0 0 0\nquery rows 0\nwrite 0 0 0 0\n");
}

TEST(Binary, CountsForSeveralN) {
  // The small counts exercise the rounding down: 1 gives no reads, queries or writes, 5 gives 2
  // reads and no query, 4321 gives 2160 reads and 432 queries.
  for (int64_t n : {1, 5, 20, 100, 250, 1000, 4321}) {
    test::Run r = runWrenmill({"ram", std::to_string(n)});
    ASSERT_EQ(r.status, 0) << n << r.err;
    EXPECT_EQ(r.err, "");
    Output o = parseOutput(r.out);
    EXPECT_EQ(o.seed.op, "seed");
    EXPECT_EQ(o.read.op, "read");
    EXPECT_EQ(o.query.op, "query");
    EXPECT_EQ(o.write.op, "write");
    EXPECT_EQ(o.seed.n, n);
    EXPECT_EQ(o.read.n, n / 2);
    EXPECT_EQ(o.query.n, n / 10);
    EXPECT_EQ(o.write.n, n / 2);
    EXPECT_EQ(o.rowsLine, "query rows " + std::to_string(expectedQueryRows(n))) << n;
    for (const Line& l : {o.seed, o.read, o.query, o.write}) {
      // Both sides are truth values: throughput is above zero exactly when the phase had
      // operations, so an empty phase prints 0.
      EXPECT_EQ(l.tput > 0, l.n > 0) << l.op << " " << n;
      EXPECT_GE(l.p50, 0);
      EXPECT_LE(l.p50, l.p99) << l.op << " " << n;
    }
  }
}

TEST(Binary, EachLineAppearsWhenItsPhaseEnds) {
  // The seed line must be out while the other phases still run, not held
  // back until the end of the run.
  test::Child c(WRENMILL_BIN, {"ram", "300000"});
  // A ceiling for a child that prints nothing and does not end; normally the loop stops at the
  // first newline.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string out;
  while ((out = c.outSoFar()).find('\n') == std::string::npos && c.running() &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(out.starts_with("seed 300000 ")) << out;
  // `out` is the snapshot that ended the loop. One line in it, with the child still running, shows
  // the seed line was not held back; the run must be long enough for the read phase to outlast a 2
  // ms pause.
  EXPECT_EQ(lines(out).size(), 1u) << out;
  EXPECT_TRUE(c.running());
  test::Run r = c.wait();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines(r.out).size(), 5u);
}

TEST(Binary, QueryRowTotals) {
  // With 10 or more items, each key owns N/kmod items.
  EXPECT_EQ(parseOutput(runWrenmill({"ram", "100"}).out).rowsLine, "query rows 100");
  // 1000 items make 100 queries of 10 rows each. As all keys own equally many items, the total
  // does not depend on which keys are drawn.
  EXPECT_EQ(parseOutput(runWrenmill({"ram", "1000"}).out).rowsLine, "query rows 1000");
}

TEST(Binary, CountArgumentForms) {
  // Reading stops at the first character that does not belong to the number: 0x10 is 0, 1e3 is 1,
  // 1,000 is 1. A leading space or plus sign is accepted without a note, a leading newline is not.
  // A number too large for 64 bits becomes 0, not the largest count. None of these is an error.
  struct Case {
    const char* arg;
    int64_t n;
    bool note;  // the count is not a plain integer: a note says how it was read
  } cases[] = {
      {"12abc", 12, true}, {"abc", 0, true},    {" 7", 7, false},
      {"0x10", 0, true},   {"+30", 30, false},  {"1e3", 1, true},
      {"1,000", 1, true},  {"100k", 100, true}, {"99999999999999999999", 0, true},
      {"", 0, true},       {"\n5", 0, true},    {"0", 0, false},
  };
  for (const Case& c : cases) {
    test::Run r = runWrenmill({"ram", c.arg});
    EXPECT_EQ(r.status, 0) << c.arg;
    EXPECT_EQ(parseOutput(r.out).seed.n, c.n) << '"' << c.arg << '"';
    // Control characters are shown escaped: the note stays one line.
    const std::string shown = c.arg == std::string("\n5") ? "\\n5" : c.arg;
    EXPECT_EQ(r.err, c.note ? "wrenmill: note: count \"" + shown + "\" read as " +
                                  std::to_string(c.n) + "\n"
                            : "")
        << '"' << c.arg << '"';
  }
}

TEST(Binary, OptionsAfterTheFlavourRefused) {
  // Read as N or dir they would run something else than was asked for.
  struct Case {
    std::vector<std::string> args;  // "@" stands for the directory
    // The complete command to type instead, with an option's separate value moved along with it:
    // --readers 4 stays together.
    std::string hint;
  } cases[] = {
      {{"ram", "10000", "--json"}, "wrenmill --json ram 10000"},
      {{"ram", "10000", "--readers", "4"}, "wrenmill --readers 4 ram 10000"},
      {{"durable", "1000", "--json"}, "wrenmill --json durable 1000"},
      {{"durable", "1000", "@", "--writers=2"}, "wrenmill --writers=2 durable 1000 @"},
      {{"ram", "--help"}, "wrenmill --help ram"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "@" ? d.path() : a);
    std::string hint = c.hint;
    // The hint names the same directory as the arguments, so its "@" needs the same replacement;
    // hints without one are left as they are.
    if (size_t at = hint.find('@'); at != std::string::npos) hint.replace(at, 1, d.path());
    // Run inside d, so that a store created in the default place would show up in the listing
    // below as well.
    test::Run r = runWrenmill(args, d.path());
    EXPECT_EQ(r.status, 2) << c.hint;
    EXPECT_EQ(r.err, kUsageLine + "wrenmill: options go before the flavour: " + hint + "\n");
    EXPECT_EQ(r.out, "") << c.hint;
    EXPECT_EQ(d.entries(), std::vector<std::string>{}) << c.hint;  // nothing created
  }
}

TEST(Binary, WordsThatAreNoOptionRefused) {
  // Named, with the usage line, before anything is created: not a
  // directory named --jsn, not a run that ignores it.
  const std::vector<std::string> cases[] = {
      {"ram", "1000", "--jsn"},          {"durable", "1000", "--jsn"},
      {"durable", "1000", "@", "--jsn"}, {"durable", "--jsn", "@"},
      {"--jsn", "durable", "1000", "@"}, {"--json", "durable", "1000", "@", "--jsn=1"},
  };
  for (const std::vector<std::string>& c : cases) {
    test::TempDir d;
    std::vector<std::string> args;
    for (const std::string& a : c) args.push_back(a == "@" ? d.path() : a);
    test::Run r = runWrenmill(args, d.path());
    EXPECT_EQ(r.status, 2) << c[1];
    EXPECT_EQ(r.err, kUsageLine + "wrenmill: \"--jsn\" is not an option\n");
    EXPECT_EQ(r.out, "") << c[1];
    EXPECT_EQ(d.entries(), std::vector<std::string>{}) << c[1];  // nothing created
  }
}

TEST(Durable, DirectoryBeginningWithADash) {
  // "./-x" or "--" first: the store goes into the directory -x.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"durable", "30", "./-x"}, {"--", "durable", "30", "-x"}}) {
    test::TempDir d;
    ASSERT_EQ(::mkdir(d.file("-x").c_str(), 0755), 0);
    test::Run r = runWrenmill(args, d.path());
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(test::exists(d.file("-x/bench.db"))) << args[0];
  }
}

TEST(Binary, ArgumentsAfterTheDirectoryDrawANote) {
  test::TempDir d;
  struct Case {
    std::vector<std::string> args;  // "@" stands for the directory
    // The whole standard error: each ignored argument has a note of its own, in the order given.
    // For ram a third argument is accepted silently if it is a directory and noted if it is not,
    // as 500 is here.
    std::string err;
  } cases[] = {
      {{"durable", "100", "@", "extra"},
       "wrenmill: note: \"extra\" ignored: nothing after the directory is read\n"},
      {{"ram", "100", "@", "1", "2"},
       "wrenmill: note: \"1\" ignored: nothing after the directory is read\n"
       "wrenmill: note: \"2\" ignored: nothing after the directory is read\n"},
      {{"ram", "100", "500"},
       "wrenmill: note: \"500\" ignored: an in-memory run has no directory\n"},
      {{"ram", "100", "@"}, ""},  // a directory, as a durable run would take it
  };
  for (const Case& c : cases) {
    // A new directory for each case, apart from the working directory d, since a durable run needs
    // one without a store.
    test::TempDir run;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "@" ? run.path() : a);
    test::Run r = runWrenmill(args, d.path());
    EXPECT_EQ(r.status, 0) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(lines(r.out).size(), 5u) << c.err;
  }
}

TEST(Binary, OtherFlavoursRunInMemory) {
  test::TempDir d;
  // Names are matched exactly, case included, so "Durable" runs in memory just as a misspelling
  // does. That is worth a note but does not fail the run.
  for (const char* flavour : {"ram", "Durable", "DURABLE", "durabel", "disk"}) {
    // The directory is both argument and working directory, so a file written by either route
    // would be found at the end.
    test::Run r = runWrenmill({flavour, "50", d.path()}, d.path());
    EXPECT_EQ(r.status, 0) << flavour;
    EXPECT_EQ(parseOutput(r.out).seed.n, 50);
    EXPECT_EQ(r.err, flavour == std::string("ram")
                         ? ""
                         : "wrenmill: note: \"" + std::string(flavour) +
                               "\" is not a store flavour (ram, durable); running in memory\n");
  }
  EXPECT_EQ(d.entries(), std::vector<std::string>{});
}

TEST(Durable, MemoryFilesystemDrawsANote) {
  // stat -f reports on the filesystem and not the file, and %T prints its type by name. Where
  // /dev/shm is something else there is nothing to test.
  if (test::runProgram("/usr/bin/stat", {"-f", "-c", "%T", "/dev/shm"}).out != "tmpfs\n")
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  // An array and not a string literal, because mkdtemp writes the final name into it.
  char tmpl[] = "/dev/shm/wrenmill-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  test::Run r = runWrenmill({"durable", "50", dir});
  // Cleaned up before the checks, so a failing one leaves nothing behind in memory. The store goes
  // first because rmdir removes only empty directories.
  std::remove((dir + "/bench.db").c_str());
  rmdir(dir.c_str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "wrenmill: note: " + dir +
                       " is on tmpfs: a durable run there measures memory, not a disk\n");
  EXPECT_EQ(lines(r.out).size(), 5u);
}

TEST(Binary, DeterministicWork) {
  // Latencies differ between runs; the work does not.
  auto work = [](const std::string& out) {
    Output o = parseOutput(out);
    // 777 / 2 = 388 and 777 / 10 = 77, both rounded down. With the counts right, the returned rows
    // line stands for the work done.
    return std::vector<int64_t>{o.seed.n, o.read.n, o.query.n, o.write.n} ==
                   std::vector<int64_t>{777, 388, 77, 388}
               ? o.rowsLine
               : std::string("wrong counts");
  };
  EXPECT_EQ(work(runWrenmill({"ram", "777"}).out), work(runWrenmill({"ram", "777"}).out));
}

TEST(Durable, RunLeavesTheExactStore) {
  test::TempDir d;
  const int64_t n = 1000;
  test::Run r = runWrenmill({"durable", std::to_string(n), d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(parseOutput(r.out).rowsLine, "query rows 1000");
  // The log was folded back in on close.
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"bench.db"}));

  test::Db db(d.file("bench.db"));
  // WAL mode is recorded in the database file, so this new connection sees what the run had set.
  EXPECT_EQ(db.rows("PRAGMA journal_mode"), (Rows{{"wal"}}));
  EXPECT_EQ(db.rows("PRAGMA integrity_check"), (Rows{{"ok"}}));
  // Ordered by rowid, the schema lists its objects in order of creation. The automatic index comes
  // from the UNIQUE on tag and has no SQL text. SQLite keeps the text as it was written, so even
  // the tabs inside a statement must match.
  EXPECT_EQ(
      db.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid"),
      (Rows{{"table", "buckets", "buckets",
             "CREATE TABLE buckets (id INTEGER PRIMARY KEY, tag TEXT NOT NULL UNIQUE)"},
            {"index", "sqlite_autoindex_buckets_1", "buckets", "NULL"},
            {"table", "items", "items",
             "CREATE TABLE items (id INTEGER PRIMARY KEY, k INTEGER NOT NULL,\n"
             "\t                      v INTEGER NOT NULL,\n"
             "\t                      bucket INTEGER NOT NULL REFERENCES buckets(id))"},
            {"index", "items_k", "items", "CREATE INDEX items_k ON items(k)"},
            {"index", "items_bucket", "items", "CREATE INDEX items_bucket ON items(bucket)"}}));
  Rows buckets;
  // Ids start at 1 and tags at 0: bucket 1 is b0 and bucket 10 is b9.
  for (int b = 0; b < 10; ++b)
    buckets.push_back({std::to_string(b + 1), std::string("b").append(std::to_string(b))});
  EXPECT_EQ(db.rows("SELECT id, tag FROM buckets ORDER BY id"), buckets);
  EXPECT_EQ(db.rows("SELECT id, k, v, bucket FROM items ORDER BY id"), expectedItems(n));
}

TEST(Durable, DefaultDirectoryAndSecondRunRefused) {
  test::TempDir d;
  test::Run first = runWrenmill({"durable", "30"}, d.path());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"bench.db"}));
  const std::string stored = test::readFile(d.file("bench.db"));

  // The same line whether dir is the default or given, however spelled;
  // the store is not opened, let alone its schema run again.
  struct Case {
    std::vector<std::string> args;
    std::string path;  // as the line names it
  } cases[] = {
      {{"durable", "30"}, "bench.db"},
      {{"durable", "30", "."}, "bench.db"},
      {{"durable", "30", "./"}, "bench.db"},
      {{"durable", "30", d.path()}, d.file("bench.db")},
  };
  for (const Case& c : cases) {
    test::Run second = runWrenmill(c.args, d.path());
    EXPECT_EQ(second.status, 1) << c.args.size();
    EXPECT_EQ(second.err,
              "wrenmill: " + c.path + " already exists: a durable run needs a fresh directory\n");
    EXPECT_EQ(second.out, "");
    // The first run's store is untouched, byte for byte, and alone.
    EXPECT_EQ(test::readFile(d.file("bench.db")), stored) << c.path;
    EXPECT_EQ(d.entries(), (std::vector<std::string>{"bench.db"})) << c.path;
  }
  test::Db db(d.file("bench.db"));
  EXPECT_EQ(db.rows("SELECT id, k, v, bucket FROM items ORDER BY id"), expectedItems(30));
}

TEST(Durable, MissingDirectory) {
  test::TempDir d;
  test::Run r = runWrenmill({"durable", "10", d.file("missing")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wrenmill: unable to open database file: no such file or directory\n");
  EXPECT_EQ(r.out, "");
  // The missing directory is not created on the way to the error.
  EXPECT_EQ(d.entries(), std::vector<std::string>{});
}

TEST(Durable, DirectoryPathIsCleaned) {
  test::TempDir d;
  ASSERT_EQ(::mkdir(d.file("runs").c_str(), 0700), 0);
  // runs/x does not exist, so handing this path to the system as it stands would fail. Success
  // shows that x/.. is dropped from the text first, which leaves d/runs.
  test::Run r = runWrenmill({"durable", "10", d.path() + "//runs/x/../"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::exists(d.file("runs/bench.db")));
}

TEST(Durable, FilePrefixIsAPlainDirectory) {
  // "file:..." must not be read as a URI that could put the store elsewhere.
  test::TempDir d;
  ASSERT_EQ(::mkdir(d.file("file:x").c_str(), 0700), 0);
  // A relative name, resolved against the working directory d.
  test::Run r = runWrenmill({"durable", "10", "file:x"}, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"file:x"}));
  EXPECT_TRUE(test::exists(d.file("file:x/bench.db")));
}

TEST(Durable, QuestionMarkInDirectoryRefused) {
  test::TempDir d;
  // In an SQLite URI a "?" ends the file name and starts the parameters, so such a path could be
  // cut short and the store end up in a file named "a". The listing below would show that file.
  ASSERT_EQ(::mkdir(d.file("a?b").c_str(), 0700), 0);
  test::Run r = runWrenmill({"durable", "10", d.file("a?b")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wrenmill: store directory must not contain \"?\"\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"a?b"}));  // nothing created beside it
  EXPECT_FALSE(test::exists(d.file("a?b/bench.db")));
}

TEST(Durable, CountTooLargeForMemory) {
  test::TempDir d;
  // 9223372036854775807 is 2^63 - 1, the largest signed 64-bit count, so multiplying it by a
  // sample size of more than one byte no longer fits that type. It must get the same message as a
  // count that is merely too big.
  for (const char* n : {"4000000000000000000", "9223372036854775807", "1000000000000"}) {
    test::Run r = runWrenmill({"durable", n, d.path()});
    EXPECT_EQ(r.status, 1) << n;
    EXPECT_TRUE(r.err.starts_with(std::string("wrenmill: cannot reserve memory for ") + n +
                                  " latency samples"))
        << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u);
    EXPECT_EQ(r.out, "");
  }
  // One directory serves all three counts: memory is reserved before the store is opened, so none
  // of them may leave a file.
  EXPECT_EQ(d.entries(), std::vector<std::string>{});
}

TEST(Binary, UnwritableOutputIsFatal) {
  struct Case {
    // Writing to /dev/full fails as if the disk were full; >&- starts the program with standard
    // output closed.
    const char* redirect;
    const char* err;
  } cases[] = {
      {">/dev/full", "wrenmill: write error: no space left on device\n"},
      {">&-", "wrenmill: write error: bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    // The binary's path is passed as $0, which keeps it out of the quoted script. Through exec the
    // program replaces the shell, so the status is its own.
    test::Run r = test::runProgram(
        "/bin/sh", {"-c", std::string("exec \"$0\" ram 100 ") + c.redirect, WRENMILL_BIN});
    EXPECT_EQ(r.status, 1) << c.redirect;
    EXPECT_EQ(r.err, c.err) << c.redirect;
  }
}

// Waits until the child's standard output holds a line starting with
// `prefix`, or it ends, or 60 s pass.
void waitForLine(const test::Child& c, const std::string& prefix) {
  // The function does not say which of the three ended the wait, so a caller that needs the child
  // alive has to check for it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto seen = [&] {
    for (const std::string& l : lines(c.outSoFar()))
      if (l.starts_with(prefix)) return true;
    return false;
  };
  while (!seen() && c.running() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(Binary, StopSignalsLeaveNoPartialSamplesFile) {
  // Killed by the signal, as without a handler, and nothing left of the
  // samples file: neither before the first workload's rows are out, nor
  // after (when a fatal line would keep and name it).
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // The empty string means as soon as the samples file appears in d; "seed " means once the
    // first workload's result line is out.
    for (const char* after : {"", "seed "}) {
      test::TempDir d;
      test::Child c(WRENMILL_BIN, {"ram", "200000"}, "", {"WRENMILL_SAMPLES=" + d.file("s.csv")});
      if (*after != '\0') {
        waitForLine(c, after);
      } else {
        while (d.entries().empty() && c.running())
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // A child that had already finished would leave a complete samples file and an ordinary
      // status, and the checks below would blame the signal handling.
      ASSERT_TRUE(c.running()) << sig << " " << after;
      c.signal(sig);
      test::Run r = c.wait();
      // A death by signal is reported as 128 plus its number, as a shell does: SIGTERM, 15, gives
      // 143.
      EXPECT_EQ(r.status, 128 + sig) << after;
      EXPECT_EQ(r.err, "") << sig << " " << after;
      EXPECT_EQ(d.entries(), std::vector<std::string>{}) << sig << " " << after;
    }
  }
  // A signal the caller ignores stays ignored: the run completes.
  test::TempDir d;
  // An ignored signal stays ignored across exec, whereas a handler set by the shell would be
  // reset, so the program starts with SIGINT ignored.
  test::Child c("/bin/sh", {"-c", "trap '' INT; exec \"$0\" ram 200000", WRENMILL_BIN}, "",
                {"WRENMILL_SAMPLES=" + d.file("s.csv")});
  // With the seed line out, the program is past its start-up and the signal arrives in the middle
  // of its work.
  waitForLine(c, "seed ");
  c.signal(SIGINT);
  test::Run r = c.wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out).size(), 5u);
  EXPECT_EQ(d.entries(), std::vector<std::string>{"s.csv"});
}

TEST(Binary, ClosedStandardDescriptorsTakeNoFile) {
  // A standard descriptor closed by the caller must not become the samples
  // file, where result or fatal lines would land among the rows. With
  // standard error closed, the write workload's first commit fails after
  // three workloads' samples are kept, and the fatal line goes nowhere.
  struct Case {
    const char* what;
    const char* redirect;
    std::vector<std::string> args;  // "@" stands for the directory
    std::vector<std::string> env;
    std::string err;  // standard error, when it is open
    // In the first case the first result line already fails, so no file is kept. In the second one
    // file holds the samples of seed, read and query together.
    size_t kept;      // samples files kept of finished workloads
  } cases[] = {
      {"standard output closed",
       ">&-",
       {"ram", "1000"},
       {},
       "wrenmill: write error: bad file descriptor\n",
       0},
      {"standard error closed",
       "2>&-",
       {"durable", "1000", "@"},
       test::faultLibEnv({"WRENMILL_FAULT_CALL=sync", "WRENMILL_FAULT_ERRNO=5",
                          "WRENMILL_FAULT_SKIP=0", "WRENMILL_FAULT_ARM=query rows"}),
       "",
       1},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    // The redirection is added after the arguments and takes effect before exec, so the program
    // starts with the descriptor already closed.
    std::string cmd = "exec \"$0\"";
    for (const std::string& a : c.args) cmd += " '" + (a == "@" ? d.path() : a) + "'";
    std::vector<std::string> env = c.env;
    env.push_back("WRENMILL_SAMPLES=" + d.file("s.csv"));
    test::Run r =
        test::runProgram("/bin/sh", {"-c", cmd + " " + c.redirect, WRENMILL_BIN}, "", env);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    size_t kept = 0;
    for (const std::string& name : d.entries()) {
      // The durable case leaves its store, perhaps with side files named after it; only the other
      // names can be samples.
      if (name.starts_with("bench.db")) continue;
      ++kept;
      // Only the kept samples of finished workloads: a header and rows.
      EXPECT_TRUE(name.starts_with("s.csv.partial-")) << c.what << ": " << name;
      const std::vector<std::string> rows = lines(test::readFile(d.file(name)));
      ASSERT_FALSE(rows.empty()) << c.what;
      EXPECT_EQ(rows[0], "phase,op,ns") << c.what;
      // The comma matters: a result line such as "seed 1000 ..." has a space after the name and
      // would be caught here, as would a line starting with "wrenmill:". Rows of the failed write
      // workload are not accepted either.
      for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i].starts_with("seed,") || rows[i].starts_with("read,") ||
                    rows[i].starts_with("query,"))
            << c.what << ": " << rows[i];
      }
    }
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

}  // namespace
}  // namespace wrenmill
