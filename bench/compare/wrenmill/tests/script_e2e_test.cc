// The user's scripts run as a user would run them: --script, --init, --db
// and --statements through the real binary, against real SQLite files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace wrenmill {
namespace {

using test::runWrenmill;

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A directory holding the scripts the cases name.
struct Scripts {
  test::TempDir d;
  Scripts() {
    write(d.file("init.sql"),
          "CREATE TABLE items(k INTEGER, v INTEGER);\n"
          "CREATE INDEX items_k ON items(k);\n"
          "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < :n - 1)\n"
          "INSERT INTO items SELECT i % (:n / 10), i FROM c;\n");
    write(d.file("reads.sql"),
          "\\set k random(0, :n / 10 - 1)\nSELECT v FROM items WHERE k = :k LIMIT 1;\n");
    write(d.file("bumps.sql"),
          "\\set k random(0, :n / 10 - 1)\nBEGIN;\nUPDATE items SET v = v + 1 WHERE k = :k;\n"
          "-- the end\nCOMMIT;\n");
    write(d.file("orders.sql"), "SELECT 1;\n\\set k rnd(1, 2)\n");
    write(d.file("nosuch.sql"), "SELECT v FROM nosuch;\n");
    write(d.file("unique.sql"), "INSERT INTO u VALUES (1);\n");
    write(d.file("uinit.sql"), "CREATE TABLE u(x PRIMARY KEY);\n");
    write(d.file("open.sql"), "BEGIN;\nSELECT 1;\n");
    write(d.file("div.sql"), "\\set x 1 / (:n - :n)\nSELECT :x;\n");
    write(d.file("bounds.sql"), "SELECT 1;\n\\set x random(5, 1)\nSELECT :x;\n");
    write(d.file("early.sql"), "SELECT :y;\n\\set y 1\n");
    write(d.file("long.sql"), "\\set x 9223372036854775807\n\\sleep :x us\n");
  }
  std::string f(const std::string& name) const { return d.file(name); }
};

// Every refusal: one line, status 2, nothing created.
TEST(ScriptRun, RefusesWhatCannotGoWithScripts) {
  Scripts s;
  test::TempDir run;
  const std::string r = s.f("reads.sql");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--script", r, "--keys", "uniform"},
       "--keys cannot go with --script: the script says what each unit runs"},
      {{"--script", r, "--value-bytes", "10"},
       "--value-bytes cannot go with --script: the script says what each unit runs"},
      {{"--script", r, "--workloads", "read"},
       "--workloads cannot go with --script: the script says what each unit runs"},
      {{"--script", r, "--readers", "1"},
       "--readers cannot go with --script: the script says what each unit runs"},
      {{"--script", r, "--writers", "1"},
       "--writers cannot go with --script: the script says what each unit runs"},
      {{"--script", r, "--begin", "deferred"},
       "--begin cannot go with --script: the script says what each unit runs"},
      {{"--script", r, "--clients", "2", "--mix", "c"},
       "--mix cannot go with --script: the script says what each unit runs"},
      {{"--script", r, "--scan-length", "3"},
       "--scan-length cannot go with --script: the script says what each unit runs"},
      {{"--script", r, "--clients", "2"},
       "--clients cannot go with --script: scripts run in a single run only, not yet with "
       "clients"},
      {{"--init", s.f("init.sql")},
       "--init needs --script (or --check): the built-in workloads make their own store"},
      {{"--db", s.f("init.sql")},
       "--db needs --script (or --check): the built-in workloads make their own store"},
      {{"--statements"}, "--statements needs --script: each statement's line follows its script's"},
      {{"--script", s.f("orders.sql")}, s.f("orders.sql") + ":2: unknown function \"rnd\""},
      {{"--script", s.f("reads.sql@0")},
       "--script " + s.f("reads.sql@0") +
           ": the weight must be a whole number from 1 to 1000000000"},
      {{"--script", r, "--init", s.f("orders.sql")},
       s.f("orders.sql") + ":2: unknown function \"rnd\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"durable", "100", run.path()});
    const test::Run got = runWrenmill(args);
    EXPECT_EQ(got.status, 2) << c.err;
    EXPECT_EQ(got.err, "wrenmill: " + c.err + "\n");
    EXPECT_EQ(run.entries(), std::vector<std::string>{}) << c.err;
  }
}

// The init, then one line per script and one per statement, in both
// flavours; the store holds the init's schema only, and the scripts'
// writes; --key-seed decides every draw.
TEST(ScriptRun, RunsTheInitThenTheScripts) {
  Scripts s;
  for (const std::string flavour : {"ram", "durable"}) {
    test::TempDir run;
    const test::Run got = runWrenmill({"--init", s.f("init.sql"), "--script", s.f("reads.sql@3"),
                                       "--script", s.f("bumps.sql"), "--statements", "--key-seed",
                                       "5", flavour, "1000", run.path()});
    ASSERT_EQ(got.status, 0) << got.err;
    const std::vector<std::string> out = test::lines(got.out);
    ASSERT_EQ(out.size(), 7u) << got.out;
    EXPECT_EQ(out[0].substr(0, 7), "init 3 ");
    const test::ResultLine reads = test::parseResultLine(out[1]);
    const test::ResultLine bumps = test::parseResultLine(out[3]);
    EXPECT_EQ(reads.op, "reads");
    EXPECT_EQ(bumps.op, "bumps");
    EXPECT_EQ(reads.n + bumps.n, 1000);
    EXPECT_GT(reads.n, bumps.n);  // weights 3 and 1
    const std::string a = std::to_string(reads.n) + " ";
    EXPECT_EQ(out[2].substr(0, 18 + a.size()), "statement reads:2 " + a);
    const std::string b = std::to_string(bumps.n) + " ";
    EXPECT_EQ(out[4].substr(0, 18 + b.size()), "statement bumps:2 " + b);
    EXPECT_EQ(out[5].substr(0, 18 + b.size()), "statement bumps:3 " + b);
    EXPECT_EQ(out[6].substr(0, 18 + b.size()), "statement bumps:5 " + b);
    if (flavour == "durable") {
      test::Db db(run.file("bench.db"));
      EXPECT_EQ(test::queryRows(db.get(), "SELECT group_concat(name) FROM sqlite_schema"),
                (std::vector<std::vector<std::string>>{{"items,items_k"}}));
      // Each bump adds 1 to the 10 items of its key.
      EXPECT_EQ(test::queryRows(db.get(), "SELECT sum(v) - 999 * 1000 / 2 FROM items"),
                (std::vector<std::vector<std::string>>{{std::to_string(bumps.n * 10)}}));
    }
  }
}

// The same seed, the same draws: the same counts per script.
TEST(ScriptRun, TheSameSeedTheSameUnits) {
  Scripts s;
  auto counts = [&](const std::string& seed) {
    const test::Run got =
        runWrenmill({"--init", s.f("init.sql"), "--script", s.f("reads.sql"), "--script",
                     s.f("bumps.sql"), "--key-seed", seed, "ram", "1000"});
    EXPECT_EQ(got.status, 0) << got.err;
    const std::vector<std::string> out = test::lines(got.out);
    return std::to_string(test::parseResultLine(out.at(1)).n) + "/" +
           std::to_string(test::parseResultLine(out.at(2)).n);
  };
  EXPECT_EQ(counts("9"), counts("9"));
  EXPECT_NE(counts("9") + counts("10") + counts("11"), counts("9") + counts("9") + counts("9"));
}

// Faults the engine finds: status 1, one line naming the file and line.
TEST(ScriptRun, FaultsNameTheFileAndLine) {
  Scripts s;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--script", s.f("nosuch.sql")},
       s.f("nosuch.sql") + ":1: no such table: nosuch (a script's schema belongs in --init)"},
      {{"--init", s.f("uinit.sql"), "--script", s.f("unique.sql")},
       s.f("unique.sql") + ":1: UNIQUE constraint failed: u.x"},
      {{"--script", s.f("open.sql")},
       s.f("open.sql") + ":2: the unit ends inside an open transaction"},
      {{"--script", s.f("div.sql")}, s.f("div.sql") + ":1: division by zero"},
      {{"--script", s.f("bounds.sql")},
       s.f("bounds.sql") + ":2: random: lower bound above upper bound"},
      // A parameter read before its \set, in the expressions' words; a
      // \sleep variable bounded as a literal count is.
      {{"--script", s.f("early.sql")},
       s.f("early.sql") + ":1: variable \"y\" used before it is set"},
      {{"--script", s.f("long.sql")},
       s.f("long.sql") + ":2: \\sleep: variable \"x\" is too long (at most 1000000000000)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"ram", "10"});
    const test::Run got = runWrenmill(args);
    EXPECT_EQ(got.status, 1) << c.err;
    EXPECT_EQ(got.err, "wrenmill: " + c.err + "\n");
  }
}

// --db: a copy of the user's database, its log's content included; the
// original's files unchanged, byte for byte, and no side file left.
TEST(ScriptRun, StartsFromACopyOfADatabase) {
  Scripts s;
  test::TempDir src;
  const std::string db = src.file("mine.db");
  // A writer left open keeps its last commit in the log.
  sqlite3* w = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &w), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(w,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "CREATE TABLE items(k INTEGER, v INTEGER);"
                         "INSERT INTO items VALUES (0, 5), (1, 6);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const std::string mainBefore = test::readFile(db), walBefore = test::readFile(db + "-wal");
  ASSERT_FALSE(walBefore.empty());
  const std::vector<std::string> before = src.entries();
  for (const std::string flavour : {"ram", "durable"}) {
    test::TempDir run;
    const test::Run got =
        runWrenmill({"--db", db, "--script", s.f("bumps.sql"), flavour, "20", run.path()});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(test::readFile(db), mainBefore);
    EXPECT_EQ(test::readFile(db + "-wal"), walBefore);
    EXPECT_EQ(src.entries(), before);
    if (flavour == "durable") {
      test::Db copy(run.file("bench.db"));
      // The 20 bumps all fall on key 0 or 1 (:n / 10 - 1 = 1).
      EXPECT_EQ(test::queryRows(copy.get(), "SELECT sum(v) FROM items"),
                (std::vector<std::vector<std::string>>{{"31"}}));
    }
  }
  sqlite3_close(w);
  // Not a database: one line, status 1, nothing created.
  test::TempDir run;
  const test::Run bad = runWrenmill(
      {"--db", s.f("reads.sql"), "--script", s.f("reads.sql"), "durable", "10", run.path()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "wrenmill: --db " + s.f("reads.sql") + ": file is not a database\n");
  EXPECT_EQ(run.entries(), std::vector<std::string>{});
  // --check refuses it the same way, in memory too; a FIFO or a directory
  // is refused before it is opened.
  for (const std::vector<std::string>& flavour :
       {std::vector<std::string>{"durable", "10", run.path()}, {"ram", "10"}}) {
    std::vector<std::string> args = {"--check", "--db", s.f("reads.sql"), "--script",
                                     s.f("reads.sql")};
    args.insert(args.end(), flavour.begin(), flavour.end());
    const test::Run checked = runWrenmill(args);
    EXPECT_EQ(checked.status, 1) << flavour[0];
    EXPECT_EQ(checked.err, "wrenmill: --db " + s.f("reads.sql") + ": file is not a database\n");
    EXPECT_EQ(checked.out, "");
  }
  const std::string fifo = s.f("pipe.db");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& odd : {fifo, run.path()}) {
    const test::Run r = runWrenmill({"--db", odd, "--script", s.f("reads.sql"), "ram", "10"});
    EXPECT_EQ(r.status, 1) << odd;
    EXPECT_EQ(r.err, "wrenmill: --db " + odd + ": " +
                         (odd == fifo ? "not a regular file" : "is a directory") + "\n");
  }
  EXPECT_EQ(run.entries(), std::vector<std::string>{});
}

// --check names each script with its share of N, after the init.
TEST(ScriptRun, CheckNamesTheScripts) {
  Scripts s;
  const test::Run got =
      runWrenmill({"--check", "--init", s.f("init.sql"), "--script", s.f("reads.sql@3"), "--script",
                   s.f("bumps.sql"), "ram", "1000"});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(test::jsonGet(got.out, "d['workloads']"),
            "[{'name': 'init', 'operations': None}, {'name': 'reads', 'operations': 750}, "
            "{'name': 'bumps', 'operations': 250}]");
}

// The examples in workloads/, each with its init, end to end in both
// flavours: the init's line, the script's, one per statement, and the
// writes they make in the durable store.
TEST(ScriptRun, TheExamplesRun) {
  struct Example {
    std::string name;
    size_t statements;  // lines after the script's
    std::string count;  // a query on the durable store after 300 units
    std::string expect;
  };
  const std::vector<Example> examples = {
      {"tpcb", 7, "SELECT count(*) FROM history", "300"},
      {"kv", 2, "SELECT count(*), min(length(v)) FROM kv", "300|1024"},
      {"orders", 2, "SELECT count(*) FROM orders", "600"},
      {"documents", 3, "SELECT count(*) FROM docs WHERE body ->> '$.seen' IS NOT NULL",
       ""},  // 300 draws of 300 ids: some twice
  };
  const std::string dir = WRENMILL_EXAMPLES;
  for (const Example& e : examples) {
    for (const std::string flavour : {"ram", "durable"}) {
      test::TempDir run;
      const test::Run got =
          runWrenmill({"--init", dir + "/" + e.name + "-init.sql", "--script",
                       dir + "/" + e.name + ".sql", "--statements", flavour, "300", run.path()});
      ASSERT_EQ(got.status, 0) << e.name << " " << flavour << ": " << got.err;
      const std::vector<std::string> out = test::lines(got.out);
      ASSERT_EQ(out.size(), 2 + e.statements) << got.out;
      EXPECT_EQ(out[0].substr(0, 5), "init ");
      EXPECT_EQ(test::parseResultLine(out[1]).op, e.name);
      EXPECT_EQ(test::parseResultLine(out[1]).n, 300);
      for (size_t i = 2; i < out.size(); ++i)
        EXPECT_EQ(out[i].substr(0, 10 + e.name.size()), "statement " + e.name) << out[i];
      if (flavour != "durable") continue;
      test::Db db(run.file("bench.db"));
      const auto rows = test::queryRows(db.get(), e.count);
      ASSERT_EQ(rows.size(), 1u);
      std::string joined;
      for (const std::string& c : rows[0]) joined += (joined.empty() ? "" : "|") + c;
      if (!e.expect.empty()) {
        EXPECT_EQ(joined, e.expect) << e.name;
      } else {
        EXPECT_GT(std::stoll(joined), 150) << e.name;  // about 300 (1 - 1/e)
        EXPECT_LE(std::stoll(joined), 300) << e.name;
      }
    }
  }
}

}  // namespace
}  // namespace wrenmill
