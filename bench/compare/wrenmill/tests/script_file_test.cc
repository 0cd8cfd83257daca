/*
 * Follows a script from its command-line text to values bound in SQLite: the argument is split
 * into path and weight, the names are checked, the file is read and then parsed into commands that
 * an evaluator runs. Each stage is tested for its result and for the exact text of its refusals,
 * so a reworded message fails here. A VarTable is filled while scripts are parsed and gives
 * variables the slot numbers that ScriptEval, bindVariables and the fault texts share. The
 * evaluator is sized from that table and therefore has to be made after loading.
 */
#include "script/script_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "script/script_bind.h"

namespace wrenmill {
namespace {

namespace fs = std::filesystem;

// An "@" counts as the start of a weight only when digits alone follow it up to the end; otherwise
// it stays in the path and the weight is 1. So "filen@me@1" splits at its last "@", while
// "x.sql@-2" and "x.sql@" are whole file names. Leading zeros do not mean octal: "007" is 7.
TEST(ScriptArg, FileAndWeight) {
  struct Case {
    const char* text;
    const char* path;
    int64_t weight;
  } cases[] = {
      {"orders.sql", "orders.sql", 1},
      {"orders.sql@3", "orders.sql", 3},
      {"filen@me@1", "filen@me", 1},
      {"a@b", "a@b", 1},
      {"x.sql@", "x.sql@", 1},
      {"x.sql@-2", "x.sql@-2", 1},
      {"x.sql@007", "x.sql", 7},
      {"dir@2/x.sql", "dir@2/x.sql", 1},
      {"x.sql@1000000000", "x.sql", 1000000000},
  };
  for (const Case& c : cases) {
    auto a = parseScriptArg(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->path, c.path) << c.text;
    EXPECT_EQ(a->weight, c.weight) << c.text;
  }
  // Once the tail is all digits it has to be a valid weight: 0, 1000000001 and a number too long
  // for 64 bits are refused with the same message instead of falling back to being part of the
  // path. "@5" has a valid weight but nothing before it, so the missing name is reported.
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"x.sql@0", "--script x.sql@0: the weight must be a whole number from 1 to 1000000000"},
      {"x.sql@1000000001",
       "--script x.sql@1000000001: the weight must be a whole number from 1 to 1000000000"},
      {"x.sql@99999999999999999999999",
       "--script x.sql@99999999999999999999999: the weight must be a whole number from 1 to "
       "1000000000"},
      {"@5", "--script @5: no file name"},
      {"", "--script : no file name"},
  };
  for (const Bad& b : bad) {
    auto a = parseScriptArg(b.text);
    ASSERT_FALSE(a) << b.text;
    EXPECT_EQ(a.error(), b.message) << b.text;
  }
}

// A script's name is the last component of its path without the final extension, so "a.b.sql"
// keeps its inner dot and becomes "a.b".
TEST(ScriptArg, Names) {
  EXPECT_EQ(scriptName("sql/orders.sql"), "orders");
  EXPECT_EQ(scriptName("orders"), "orders");
  EXPECT_EQ(scriptName("a.b.sql"), "a.b");
  // The weight plays no part in the name check, so each path simply gets 1.
  auto check = [](std::vector<std::string> paths) {
    std::vector<ScriptArg> args;
    for (auto& p : paths) args.push_back({p, 1});
    return checkScriptNames(args);
  };
  EXPECT_TRUE(check({"a.sql", "b.sql", "x/c-d_1.sql"}));
  // Only the stem is compared, so neither another directory nor another extension keeps two
  // scripts apart. The later script of a pair is the one refused, and the message cites the
  // earlier one.
  struct Bad {
    std::vector<std::string> paths;
    const char* message;
  } bad[] = {
      {{"a/orders.sql", "b/orders.sql"},
       "--script b/orders.sql: the name \"orders\" is also the name of --script a/orders.sql"},
      {{"orders.sql", "orders.txt"},
       "--script orders.txt: the name \"orders\" is also the name of --script orders.sql"},
      {{"my file.sql"},
       "--script my file.sql: the name \"my file\" (the file's stem) must be letters, digits, "
       "\"_\", \"-\" or \".\""},
      {{"a:b.sql"},
       "--script a:b.sql: the name \"a:b\" (the file's stem) must be letters, digits, \"_\", "
       "\"-\" or \".\""},
  };
  for (const Bad& b : bad) {
    auto r = check(b.paths);
    ASSERT_FALSE(r) << b.message;
    EXPECT_EQ(r.error(), b.message);
  }
  // These words are reserved because output lines begin with them. The "x/" in front shows that
  // the stem is compared and not the whole argument.
  for (const char* word : {"seed", "read", "query", "write", "reader", "writer", "client",
                           "statement", "stats", "interval", "init"}) {
    auto r = check({std::string("x/") + word + ".sql"});
    ASSERT_FALSE(r) << word;
    EXPECT_EQ(r.error(), std::string("--script x/") + word + ".sql: the name \"" + word +
                             "\" (the file's stem) is a word output lines begin with");
  }
}

// Gives each test a directory under the system's temporary one. The process id in the name keeps
// test processes that run at the same time apart. Tests within one process reuse the name one
// after another, which works because TearDown removes the directory with its contents.
class ScriptFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("wrenmill_script_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes `text` byte for byte (binary mode) and returns the full path. The stream is a
  // temporary, closed at the end of its statement, so the file is complete before the caller gets
  // the path.
  std::string write(const std::string& name, const std::string& text) {
    const std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir_;
};

// The bytes come back unchanged except for a byte order mark at the start, which is dropped.
// Refusals begin with the path, followed by the line when the content is at fault.
TEST_F(ScriptFiles, Text) {
  const std::string ok = write("ok.sql", "SELECT 'é';\n");
  auto t = readScriptText(ok);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(*t, "SELECT 'é';\n");
  auto bom = readScriptText(write("bom.sql", "\xEF\xBB\xBFSELECT 1;"));
  ASSERT_TRUE(bom);
  EXPECT_EQ(*bom, "SELECT 1;");
  struct Bad {
    const char* name;
    std::string text;
    const char* problem;
  } bad[] = {
      {"nul.sql", std::string("SELECT 1;\nSELECT '\0';", 21), ":2: not a text file (a NUL byte)"},
      {"overlong.sql", "SELECT '\xC0\x80';", ":1: not a text file (bytes that are not UTF-8)"},
      {"latin1.sql", "\n\nSELECT 'caf\xE9';", ":3: not a text file (bytes that are not UTF-8)"},
      {"surrogate.sql", "SELECT '\xED\xA0\x80';", ":1: not a text file (bytes that are not UTF-8)"},
      {"cut.sql", "SELECT 1; -- \xE2\x82", ":1: not a text file (bytes that are not UTF-8)"},
      {"beyond.sql", "SELECT '\xF4\x90\x80\x80';",
       ":1: not a text file (bytes that are not UTF-8)"},
  };
  for (const Bad& b : bad) {
    const std::string p = write(b.name, b.text);
    auto r = readScriptText(p);
    ASSERT_FALSE(r) << b.name;
    EXPECT_EQ(r.error(), p + b.problem);
  }
  const std::string missing = (dir_ / "missing.sql").string();
  auto r = readScriptText(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), missing + ": cannot read: no such file or directory");
  auto d = readScriptText(dir_.string());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), dir_.string() + ": cannot read: is a directory");
  // A device never ends and a FIFO would hold the run: only regular files.
  for (const std::string& odd : {std::string("/dev/zero"), (dir_ / "fifo.sql").string()}) {
    // /dev/zero is there already, while the FIFO has to be made. Nothing opens it for writing, so
    // a reader that opened it in blocking mode before looking at the file's type would hang the
    // test.
    if (odd != "/dev/zero") {
      ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    }
    auto f = readScriptText(odd);
    ASSERT_FALSE(f) << odd;
    EXPECT_EQ(f.error(), odd + ": cannot read: not a regular file");
  }
  // A file larger than a script can be is refused by its size.
  const std::string big = (dir_ / "big.sql").string();
  {
    // Created empty and stretched by truncate below, so the test need not write 16 MiB.
    std::FILE* f = std::fopen(big.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // One byte more than kMaxScriptBytes. The added part reads as zero bytes, so a reader that
  // looked at the content first would report a NUL byte and not the size.
  ASSERT_EQ(::truncate(big.c_str(), kMaxScriptBytes + 1), 0);
  auto b = readScriptText(big);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), big + ": cannot read: larger than 16 MiB");
}

TEST_F(ScriptFiles, Commands) {
  const std::string p = write("orders.sql",
                              "-- an order\n"
                              "\\set a random(1, :n)\n"
                              "\\sleep 10 ms\n"
                              "\\sleep :a\n"
                              "\\sleep 5 us\n"
                              "SELECT :a,\n  2;\n");
  VarTable vars;
  auto s = loadScript({p, 4}, vars);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->name, "orders");
  EXPECT_EQ(s->weight, 4);
  using K = ScriptCommand::Kind;
  ASSERT_EQ(s->commands.size(), 5u);
  const int a = vars.find("a");
  // A script's own variable gets slot 2 or higher; `n` and `client` have fixed slots, VarTable::kN
  // and VarTable::kClient.
  ASSERT_GE(a, 2);
  // isSet says that some \set in the scripts names the variable, not that it has a value yet: the
  // first sleep below still faults on it.
  EXPECT_TRUE(vars.isSet(a));
  EXPECT_EQ(s->commands[0].kind, K::kSet);
  EXPECT_EQ(s->commands[0].line, 2);
  EXPECT_EQ(s->commands[0].slot, a);
  EXPECT_EQ(s->commands[4].kind, K::kSql);
  EXPECT_EQ(s->commands[4].line, 6);
  EXPECT_EQ(s->commands[4].sql, "SELECT :a,\n  2;");
  EXPECT_EQ(s->where(6), p + ":6");
  // The sleeps, in microseconds.
  ScriptEval e(vars.size(), evalDepth(std::span(&*s, 1)), 100, 0, 1);
  FaultInfo fault;
  int64_t us = 0;
  // commands[2] is "\sleep :a". The \set before it has not been run in this evaluator, so the
  // fault comes at run time although the script loaded without complaint.
  ASSERT_FALSE(sleepMicros(s->commands[2], e, us, fault));
  EXPECT_EQ(faultText(fault, vars), "variable \"a\" used before it is set");
  // Runs the \set: its expression is evaluated and the result stored in slot a. The evaluator was
  // given 100 for N, so random(1, :n) has to land in 1 .. 100.
  ASSERT_TRUE(e.assign(s->commands[0].expr, a, fault));
  const int64_t drawn = e.vars()[size_t(a)].i;
  EXPECT_GE(drawn, 1);
  EXPECT_LE(drawn, 100);
  // A \sleep without a unit is in seconds: if a was drawn as 7, "\sleep :a" is 7000000 us, while
  // "10 ms" is 10000 us.
  struct Sleep {
    size_t command;
    int64_t us;
  } sleeps[] = {{1, 10000}, {2, drawn * 1000000}, {3, 5}};
  for (const Sleep& z : sleeps) {
    ASSERT_TRUE(sleepMicros(s->commands[z.command], e, us, fault));
    EXPECT_EQ(us, z.us) << z.command;
  }
  // A variable's value is known only at run time, so sleepMicros has to check it there. A literal
  // such as "\sleep -1" is already refused by the parser.
  e.vars()[size_t(a)] = Value::ofInt(-1);
  ASSERT_FALSE(sleepMicros(s->commands[2], e, us, fault));
  EXPECT_EQ(faultText(fault, vars),
            "\\sleep: variable \"a\" is not a duration (a whole number from 0)");
}

// Variables belong to the whole set of scripts and not to one file: orders reads total, which
// totals sets, and totals reads k, which orders sets. A variable can therefore be called never set
// only after all the scripts have been seen.
TEST_F(ScriptFiles, LoadScripts) {
  const std::string orders = write("orders.sql",
                                   "\\set k random(0, :n / 10 - 1)\n"
                                   "\\set r :k / 0\n"
                                   "SELECT :k, :total;\n");
  const std::string totals = write("totals.sql", "\\set total :k + 1\nSELECT :total;\n");
  const std::string stray = write("stray.sql", "\n\\set a :nowhere\n");
  VarTable vars;
  // N is passed by pointer and may be left out, as the refusals further down do.
  const int64_t n = 1000;
  const ScriptArg two[] = {{orders, 1}, {totals, 3}};
  auto s = loadScripts(two, vars, &n);
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->size(), 2u);
  EXPECT_EQ((*s)[1].name, "totals");
  // Running sums of the weights 1 and 3, so the last entry is the total weight.
  EXPECT_EQ(cumulativeWeights(*s), (std::vector<uint64_t>{1, 4}));
  // N is a literal in the expressions: :n / 10 - 1 is 99.
  const Program& draw = (*s)[0].commands[0].expr;
  // The bound has become a single step, with no division or subtraction left to run.
  ASSERT_EQ(draw.code.size(), 4u);
  EXPECT_EQ(draw.code[1].i, 99);
  // A fault as its one line.
  ScriptEval e(vars.size(), evalDepth(*s), n, 0, 1);
  FaultInfo f;
  const ScriptCommand& set = (*s)[0].commands[0];
  // k has to be drawn first: the division reads it, and the fault wanted below is the one for the
  // zero, not one for a variable without a value.
  ASSERT_TRUE(e.assign(set.expr, set.slot, f));
  const ScriptCommand& divide = (*s)[0].commands[1];
  ASSERT_FALSE(e.assign(divide.expr, divide.slot, f));
  EXPECT_EQ(faultLine((*s)[0], divide, f, vars), orders + ":2: division by zero");

  struct Bad {
    std::vector<ScriptArg> args;
    std::string message;
  } bad[] = {
      {{{orders, 1}, {stray, 1}}, stray + ":2: variable \"nowhere\" is never set"},
      {{{totals, 1}}, totals + ":1: variable \"k\" is never set"},
      {{{orders, 1}, {orders, 1}},
       "--script " + orders + ": the name \"orders\" is also the name of --script " + orders},
      {{{(dir_ / "none.sql").string(), 1}},
       (dir_ / "none.sql").string() + ": cannot read: no such file or directory"},
  };
  for (const Bad& b : bad) {
    // A fresh table for each case, since a variable noted as set by an earlier load could hide one
    // that this set of scripts never sets.
    VarTable v;
    auto r = loadScripts(b.args, v);
    ASSERT_FALSE(r) << b.message;
    EXPECT_EQ(r.error(), b.message);
  }
}

// parseScript gets the text itself; "f.sql" is just the name put in front of its messages. The
// last case shows that a refusal made while splitting the text comes through unchanged.
TEST(ParseScript, Refusals) {
  // The command word is compared whole, so "\setx" is unknown and not a \set. The long sleep has
  // no unit and so means seconds: 99999999999999 s is about 10^20 us, more than an int64_t can
  // hold.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"SELECT 1;\n\\foo 1\n", "f.sql:2: unknown meta-command \"\\foo\""},
      {"\\setx a 1", "f.sql:1: unknown meta-command \"\\setx\""},
      {"\\", "f.sql:1: unknown meta-command \"\\\""},
      {"\\set", "f.sql:1: \\set takes a variable name and an expression"},
      {"\\set a", "f.sql:1: \\set takes a variable name and an expression"},
      {"\\set 1x 2", "f.sql:1: \\set: \"1x\" is not a variable name"},
      {"\\set :a 2", "f.sql:1: \\set: \":a\" is not a variable name"},
      {"\\set n 1", "f.sql:1: \\set: \"n\" is a built-in variable"},
      {"\\set client 1", "f.sql:1: \\set: \"client\" is a built-in variable"},
      {"\n\n\\set a rnd(1)", "f.sql:3: unknown function \"rnd\""},
      {"\\set a 1 +", "f.sql:1: expected an operand, found the end of the expression"},
      {"\\sleep", "f.sql:1: \\sleep takes N [us|ms|s], N a whole number or a :variable"},
      {"\\sleep 1 ms 2", "f.sql:1: \\sleep takes N [us|ms|s], N a whole number or a :variable"},
      {"\\sleep -1", "f.sql:1: \\sleep takes N [us|ms|s], N a whole number or a :variable"},
      {"\\sleep 1.5", "f.sql:1: \\sleep takes N [us|ms|s], N a whole number or a :variable"},
      {"\\sleep 1 min", "f.sql:1: \\sleep: unknown unit \"min\" (us, ms or s)"},
      {"\\sleep 99999999999999", "f.sql:1: \\sleep: 99999999999999 is too long"},
      {"SELECT 'x", "f.sql:1: \"'\" opened here is not closed"},
  };
  for (const Case& c : cases) {
    VarTable vars;
    auto s = parseScript(c.text, "f.sql", vars);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error(), c.message) << c.text;
  }
}

// A statement's parameters bound from the variables by the engine.
TEST(ScriptBind, ParametersFromVariables) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  VarTable vars;
  const int a = vars.slot("a");
  const int x = vars.slot("x");
  // Having a slot is not enough: parameterSlots refuses a name that was never noted as set, which
  // is what the "SELECT :never" case below relies on.
  vars.noteSet(a);
  vars.noteSet(x);
  const int never = vars.slot("never");  // used somewhere, set nowhere
  (void)never;
  // EXPECT is used because googletest's ASSERT macros cannot return from a function that has a
  // result.
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
    return s;
  };
  sqlite3_stmt* s = prepare("SELECT :a, :x, :a + 1, :n, :client, typeof(:x)");
  auto slots = parameterSlots(s, vars, "f.sql:4");
  ASSERT_TRUE(slots) << slots.error();
  // SQLite gives a repeated named parameter one index, so :a and :x appear once each and the list
  // has four entries, in the order of first use.
  EXPECT_EQ(*slots, (std::vector<int>{a, x, VarTable::kN, VarTable::kClient}));
  ScriptEval e(vars.size(), 1, 1000, 2, 1);
  int unset = -1;
  // Neither a nor x has a value yet. The first in parameter order is reported, and `unset`
  // receives its slot.
  EXPECT_EQ(bindVariables(s, *slots, e.vars(), unset), kUnsetVariable);
  EXPECT_EQ(unset, a);
  e.vars()[size_t(a)] = Value::ofInt(7);
  e.vars()[size_t(x)] = Value::ofDouble(2.5);
  // Binding a second time works because the statement has not been stepped yet; SQLite refuses to
  // bind to one that is running.
  ASSERT_EQ(bindVariables(s, *slots, e.vars(), unset), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(s, 0), 7);
  EXPECT_EQ(sqlite3_column_double(s, 1), 2.5);
  EXPECT_EQ(sqlite3_column_int64(s, 2), 8);
  EXPECT_EQ(sqlite3_column_int64(s, 3), 1000);
  EXPECT_EQ(sqlite3_column_int64(s, 4), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 5)), "real");
  sqlite3_finalize(s);

  // SQLite itself accepts all of these forms, but only ":name" is matched to a variable, so $a and
  // @a fail although a exists. The "?" after :a takes index 2. "?3" makes SQLite count three
  // parameters, and the check stops at the first, ?1, which the text never mentions.
  struct Bad {
    const char* sql;
    const char* message;
  } bad[] = {
      {"SELECT :nope", "f.sql:4: parameter :nope has no variable"},
      {"SELECT :never", "f.sql:4: parameter :never has no variable"},
      {"SELECT :a, ?", "f.sql:4: parameter ?2 has no variable (parameters are written :name)"},
      {"SELECT ?3", "f.sql:4: parameter ?1 has no variable (parameters are written :name)"},
      {"SELECT $a", "f.sql:4: parameter $a has no variable (parameters are written :name)"},
      {"SELECT @a", "f.sql:4: parameter @a has no variable (parameters are written :name)"},
  };
  for (const Bad& b : bad) {
    sqlite3_stmt* t = prepare(b.sql);
    auto r = parameterSlots(t, vars, "f.sql:4");
    ASSERT_FALSE(r) << b.sql;
    EXPECT_EQ(r.error(), b.message);
    // sqlite3_close returns SQLITE_BUSY while a statement is still open, so each one is finalized
    // in its own round.
    sqlite3_finalize(t);
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace wrenmill
