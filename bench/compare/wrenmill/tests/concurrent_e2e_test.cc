// The concurrent run and --json through the real binary, with the store it
// leaves read back with SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shape/rules.h"
#include "testutil.h"

namespace wrenmill {
namespace {

using test::lines;
using test::runWrenmill;
using Rows = std::vector<std::vector<std::string>>;

// A role line: its name, its four leading figures, and its named fields.
struct RoleLine {
  std::string role;
  int64_t ops = -1, perSec = -1, p50 = -1, p99 = -1;  // perSec: the rate's whole part
  std::string rate;         // the rate as printed: with its decimals below 10/s ("3.333")
  bool percentiles = true;  // false: "- -", a role that completed no operation
  std::map<std::string, int64_t> fields;
};

RoleLine parseRoleLine(const std::string& s) {
  RoleLine r;
  std::istringstream in(s);
  std::string p50, p99;
  in >> r.role >> r.ops >> r.rate >> p50 >> p99;
  EXPECT_FALSE(in.fail()) << s;
  r.perSec = std::stoll(r.rate);
  r.percentiles = p50 != "-";
  if (r.percentiles) {
    r.p50 = std::stoll(p50);
    r.p99 = std::stoll(p99);
  } else {
    EXPECT_EQ(p99, "-") << s;
    EXPECT_EQ(r.ops, 0) << s;
  }
  std::string name;
  int64_t v = 0;
  while (in >> name >> v) r.fields[name] = v;
  EXPECT_TRUE(in.eof()) << s;
  return r;
}

std::vector<std::string> keysOf(const RoleLine& r) {
  std::vector<std::string> k;
  for (const auto& [name, v] : r.fields) k.push_back(name);
  return k;
}

// What a concurrent run's output holds.
struct ConcurrentOutput {
  test::ResultLine seed;
  std::vector<RoleLine> roles;  // reader, writer, checkpoints, as printed
};

ConcurrentOutput parseConcurrent(const std::string& out) {
  ConcurrentOutput o;
  std::vector<std::string> ls = lines(out);
  if (ls.empty()) {
    ADD_FAILURE() << "no output";
    return o;
  }
  o.seed = test::parseResultLine(ls[0]);
  for (size_t i = 1; i < ls.size(); ++i) {
    // The checkpoints line has one leading figure, then named fields.
    if (ls[i].starts_with("checkpoints ")) {
      RoleLine c;
      std::istringstream in(ls[i]);
      in >> c.role >> c.ops;
      std::string name;
      int64_t v = 0;
      while (in >> name >> v) c.fields[name] = v;
      o.roles.push_back(c);
    } else {
      o.roles.push_back(parseRoleLine(ls[i]));
    }
  }
  return o;
}

// The note for `idle` of `workers` workers of a role that completed no
// operation in a window of `seconds`. Writers committing back to back can
// starve one another of the write lock for a whole short window.
std::string idleNote(int idle, int workers, const std::string& role, const std::string& seconds) {
  return "wrenmill: note: " + std::to_string(idle) + " of " + std::to_string(workers) + " " + role +
         (workers == 1 ? "" : "s") + " completed no operation in the " + seconds +
         " s measured window; a longer --seconds is needed, unless they were starved\n";
}

const std::vector<std::string> kReaderFields = {"busy_failures", "busy_waits", "workers"};
const std::vector<std::string> kWriterFields = {"batch",         "busy_failures", "busy_waits",
                                                "rows_inserted", "transactions",  "workers"};

// A durable store after a concurrent run: sound, the seed whole, and
// exactly the rows the writers reported beyond it, each key once.
void expectStoreHolds(const std::string& path, int64_t n, int64_t inserted) {
  test::Db db(path);
  EXPECT_EQ(db.rows("PRAGMA integrity_check"), (Rows{{"ok"}}));
  EXPECT_EQ(db.scalar("SELECT count(*) FROM items"), n + inserted);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM items WHERE k < 2000000"), n);
  EXPECT_EQ(db.scalar("SELECT count(DISTINCT k) FROM items WHERE k >= 2000000"), inserted);
}

TEST(ConcurrentRun, DurableThreadsAndProcesses) {
  const int64_t n = 2000;
  for (const char* mode : {"threads", "processes"}) {
    test::TempDir d;
    std::vector<std::string> args = {"--readers", "2",        "--writers", "2",       "--seconds",
                                     "0.6",       "--warmup", "0.2",       "--batch", "4"};
    if (std::string(mode) == "processes") args.push_back("--processes");
    for (const char* a : {"durable", "2000"}) args.push_back(a);
    args.push_back(d.path());
    test::Run r = runWrenmill(args);
    ASSERT_EQ(r.status, 0) << mode << ": " << r.err;
    EXPECT_TRUE(r.err == "" || r.err == idleNote(1, 2, "writer", "0.6")) << mode << ": " << r.err;
    ConcurrentOutput o = parseConcurrent(r.out);
    EXPECT_EQ(o.seed.op, "seed");
    EXPECT_EQ(o.seed.n, n);
    ASSERT_EQ(o.roles.size(), 3u) << r.out;
    const RoleLine& rd = o.roles[0];
    const RoleLine& wr = o.roles[1];
    const RoleLine& cp = o.roles[2];
    EXPECT_EQ(rd.role, "reader");
    EXPECT_EQ(keysOf(rd), kReaderFields);
    EXPECT_EQ(rd.fields.at("workers"), 2);
    EXPECT_GT(rd.ops, 0);
    EXPECT_GT(rd.perSec, 0);
    EXPECT_LE(rd.p50, rd.p99);
    EXPECT_EQ(wr.role, "writer");
    EXPECT_EQ(keysOf(wr), kWriterFields);
    EXPECT_EQ(wr.fields.at("workers"), 2);
    EXPECT_EQ(wr.fields.at("batch"), 4);
    EXPECT_GT(wr.fields.at("transactions"), 0);
    EXPECT_EQ(wr.ops, 4 * wr.fields.at("transactions"));  // statements, counted apart
    EXPECT_EQ(wr.fields.at("busy_failures"), 0);
    EXPECT_LE(wr.p50, wr.p99);
    EXPECT_EQ(cp.role, "checkpoints");
    EXPECT_EQ(keysOf(cp), (std::vector<std::string>{"max_us", "total_us", "wal_max_bytes"}));
    EXPECT_GT(cp.fields.at("wal_max_bytes"), 0);
    EXPECT_LE(cp.fields.at("max_us"), cp.fields.at("total_us"));
    // Every connection closed: the log is folded back in.
    EXPECT_EQ(d.entries(), (std::vector<std::string>{"bench.db"})) << mode;
    expectStoreHolds(d.file("bench.db"), n, wr.fields.at("rows_inserted"));
  }
}

TEST(ConcurrentRun, ReaderProcessesEndingTogetherLeaveNoLog) {
  // Several reader processes close their connections at the same moment;
  // none of them alone can fold the log back in.
  for (const char* readers : {"2", "4"}) {
    test::TempDir d;
    test::Run r = runWrenmill({"--processes", "--readers", readers, "--seconds", "0.2", "--warmup",
                               "0", "durable", "300", d.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.entries(), (std::vector<std::string>{"bench.db"})) << readers;
    expectStoreHolds(d.file("bench.db"), 300, 0);
  }
}

TEST(ConcurrentRun, InMemoryRolesApartAndTogether) {
  // One role at a time: readers beside a writer on the in-memory store are
  // starved by its whole-store lock, so together only the shape is checked
  // (and a starved reader's note allowed). Rates are over exactly 0.3 s.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> roles;
    std::string starved;  // the note allowed besides none
  } cases[] = {
      {{"--readers", "3", "--seconds", "0.3", "--warmup", "0", "ram", "1000"}, {"reader"}, ""},
      {{"--writers", "2", "--seconds", "0.3", "--warmup", "0.1", "ram", "1000"},
       {"writer"},
       idleNote(1, 2, "writer", "0.3")},
      {{"--readers", "1", "--writers", "1", "--seconds", "0.3", "--warmup", "0", "ram", "1000"},
       {"reader", "writer"},
       idleNote(1, 1, "reader", "0.3")},
  };
  for (const Case& c : cases) {
    test::Run r = runWrenmill(c.args);
    ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_TRUE(r.err == "" || r.err == c.starved) << r.err;
    ConcurrentOutput o = parseConcurrent(r.out);
    EXPECT_EQ(o.seed.n, 1000);
    std::vector<std::string> roles;
    for (const RoleLine& l : o.roles) {
      roles.push_back(l.role);
      EXPECT_EQ(l.perSec, l.ops * 1000000 / 300000) << r.out;
      // A starved role's few operations keep their decimals below 10/s.
      const char* fewRates[] = {"0", "3.333", "6.666"};
      if (l.ops < 3) {
        EXPECT_EQ(l.rate, fewRates[l.ops]) << r.out;
      }
      EXPECT_EQ(l.percentiles, l.ops > 0) << r.out;
    }
    EXPECT_EQ(roles, c.roles) << r.out;
    if (c.roles.size() == 1) {
      EXPECT_GT(o.roles[0].ops, 0) << r.out;
      EXPECT_EQ(o.roles[0].fields.at("busy_failures"), 0) << r.out;
    }
  }
}

TEST(ConcurrentRun, OnlyWorkCompletedInTheWindowCounts) {
  // One transaction of 300,000 statements takes far longer than the
  // 0.05 s window: it counts for nothing (before, it was 300,000 statements
  // "in 0.05 s"), a note says why, and its 150,000 committed inserts are
  // still counted as inserted and are in the store.
  test::TempDir d;
  test::Run r = runWrenmill({"--writers", "1", "--batch", "300000", "--seconds", "0.05", "--warmup",
                             "0", "durable", "1000", d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, idleNote(1, 1, "writer", "0.05"));
  std::vector<std::string> ls = lines(r.out);
  ASSERT_EQ(ls.size(), 3u) << r.out;
  EXPECT_EQ(
      ls[1],
      "writer 0 0 - - workers 1 batch 300000 transactions 0 rows_inserted 150000 busy_waits 0 "
      "busy_failures 0");
  EXPECT_EQ(ls[2],
            "checkpoints 0 total_us 0 max_us 0 wal_max_bytes 0");  // its checkpoint came after
  expectStoreHolds(d.file("bench.db"), 1000, 150000);
}

TEST(ConcurrentRun, SamplesFileHoldsTheSeedAndSaysSo) {
  test::TempDir d;
  test::Run r = runWrenmill({"--readers", "1", "--seconds", "0.1", "--warmup", "0", "ram", "100"},
                            "", {"WRENMILL_SAMPLES=" + d.file("s.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "wrenmill: note: WRENMILL_SAMPLES receives the seed's samples only: a concurrent run's "
            "workers keep their latencies as histograms, given in the result\n");
  const std::vector<std::string> rows = lines(test::readFile(d.file("s.csv")));
  ASSERT_EQ(rows.size(), 101u);
  EXPECT_EQ(rows[0], "phase,op,ns");
  EXPECT_TRUE(rows[100].starts_with("seed,99,")) << rows[100];
}

TEST(ConcurrentRun, StopSignalLeavesNoSamplesFile) {
  // During the window, as threads and as processes: the run dies by the
  // signal, no worker outlives it, and the kept seed samples go with it.
  for (const char* mode : {"threads", "processes"}) {
    test::TempDir d, store;
    std::vector<std::string> args = {"--readers", "2", "--seconds", "30", "--warmup", "0"};
    if (std::string(mode) == "processes") args.push_back("--processes");
    for (std::string a : {std::string("durable"), std::string("300"), store.path()})
      args.push_back(a);
    test::Child c(WRENMILL_BIN, args, "", {"WRENMILL_SAMPLES=" + d.file("s.csv")});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!c.outSoFar().starts_with("seed ") && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.signal(SIGTERM);
    test::Run r = c.wait();
    EXPECT_EQ(r.status, 128 + SIGTERM) << mode;
    EXPECT_EQ(lines(r.out).size(), 1u) << mode;  // the seed line
    EXPECT_EQ(d.entries(), std::vector<std::string>{}) << mode;
  }
}

TEST(ConcurrentRun, RefusedBeforeAnythingIsCreated) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--readers", "lots", "durable", "100"},
       "wrenmill: --readers \"lots\": not a whole number from 0 to 1024\n"},
      {{"--writers", "-2", "durable", "100"},
       "wrenmill: --writers \"-2\": not a whole number from 0 to 1024\n"},
      {{"--readers", "1000", "--writers", "100", "durable", "100"},
       "wrenmill: --readers 1000 and --writers 100: at most 1024 workers in all\n"},
      {{"--readers", "1", "--seconds", "0", "durable", "100"},
       "wrenmill: --seconds \"0\": not a number of seconds above 0 (at most 1000000000)\n"},
      {{"--readers", "1", "--processes", "ram", "100"},
       "wrenmill: --processes needs a durable store: an in-memory store lives in one process\n"},
      {{"--readers", "1", "--batch", "5", "durable", "100"},
       "wrenmill: --batch needs --writers above 0\n"},
      {{"--writers", "1", "durable", "0"},
       "wrenmill: --writers needs N of at least 1: writers insert into the seed's last bucket\n"},
      {{"--readers", "\x1b[2J", "durable", "100"},
       "wrenmill: --readers \"\\x1b[2J\": not a whole number from 0 to 1024\n"},
      {{"--readerz", "1", "durable", "100"},
       "usage: wrenmill <ram|durable> <N> [dir]\nwrenmill: \"--readerz\" is not an option\n"},
      {{"--readers=", "durable", "100"},
       "wrenmill: --readers \"\": not a whole number from 0 to 1024\n"},
      {{"--readers", "1", "--seconds", "1.0000000000", "durable", "100"},
       "wrenmill: --seconds \"1.0000000000\": at most 9 decimals\n"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    std::vector<std::string> args = c.args;
    args.push_back(d.path());
    test::Run r = runWrenmill(args, d.path());
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(d.entries(), std::vector<std::string>{}) << c.args[0];
  }
  // Too few arguments left after the options: the usage line, run in the
  // directory a durable run would use.
  for (std::vector<std::string> args : {std::vector<std::string>{"--readers", "1", "durable"},
                                        {"--json", "--writers"},
                                        {"--json", "durable"},
                                        {"--", "durable"}}) {
    test::TempDir d;
    test::Run r = runWrenmill(args, d.path());
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err, "usage: wrenmill <ram|durable> <N> [dir]\n") << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(d.entries(), std::vector<std::string>{}) << args[0];
  }
}

TEST(ConcurrentRun, ExclusiveLockingRefused) {
  test::TempDir d;
  test::Run r = runWrenmill({"--readers", "2", "durable", "100", d.path()}, "",
                            {"WRENMILL_SETTINGS=_journal_mode=WAL&_locking_mode=EXCLUSIVE"});
  EXPECT_EQ(r.status, 2);  // a refused combination, as --processes in memory
  EXPECT_EQ(r.err,
            "wrenmill: WRENMILL_SETTINGS: _locking_mode EXCLUSIVE: a concurrent run's workers "
            "each need their own connection to the store\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(d.entries(), std::vector<std::string>{});
  // The run of the four workloads takes it as before.
  test::TempDir e;
  test::Run plain = runWrenmill({"durable", "100", e.path()}, "",
                                {"WRENMILL_SETTINGS=_journal_mode=WAL&_locking_mode=EXCLUSIVE"});
  EXPECT_EQ(plain.status, 0) << plain.err;
}

TEST(ConcurrentRun, HelpDescribesTheOptions) {
  test::Run h = runWrenmill({"--help"});
  EXPECT_EQ(h.status, 0);
  for (const char* s :
       {"[--readers R] [--writers W] [--seconds S] [--warmup S] [--batch K] [--processes] [--json]",
        "reader <reads>", "writer <statements>", "checkpoints <count>"})
    EXPECT_NE(h.out.find(s), std::string::npos) << s;
}

// The samples of one workload in a samples file, in the order taken.
std::vector<int64_t> samplesOf(const std::string& csv, const std::string& phase) {
  std::vector<int64_t> v;
  for (const std::string& l : lines(csv)) {
    if (!l.starts_with(phase + ",")) continue;
    v.push_back(std::stoll(l.substr(l.rfind(',') + 1)));
  }
  return v;
}

TEST(JsonOutput, RunOfTheFourWorkloads) {
  test::TempDir d;
  const std::string samples = d.file("samples.csv");
  const int64_t n = 3000;
  test::Run r =
      runWrenmill({"--json", "ram", std::to_string(n)}, "", {"WRENMILL_SAMPLES=" + samples});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(lines(r.out).size(), 1u) << r.out;  // one document, no result lines
  ASSERT_EQ(test::jsonTool(r.out).status, 0) << r.out;
  const std::string& doc = r.out;
  EXPECT_EQ(test::jsonGet(
                doc, "d['flavour'], d['n'], d['query_rows'], d['concurrent'], d['checkpoints']"),
            "('ram', 3000, 3000, None, None)");
  EXPECT_EQ(test::jsonGet(doc, "d['engine']['version']"), sqlite3_libversion());
  EXPECT_EQ(test::jsonGet(doc, "d['settings']['synchronous'], d['settings']['busy_timeout']"),
            "('NORMAL', 5000)");
  EXPECT_EQ(test::jsonGet(doc, "[(p['name'], p['operations']) for p in d['phases']]"),
            "[('seed', 3000), ('read', 1500), ('query', 300), ('write', 1500)]");
  // Each phase's percentiles are exactly those of its samples, sorted,
  // at rank len*q/10000; p50_us and p99_us as on the result lines.
  const std::string csv = test::readFile(samples);
  const char* names[] = {"seed", "read", "query", "write"};
  for (int i = 0; i < 4; ++i) {
    std::vector<int64_t> s = samplesOf(csv, names[i]);
    ASSERT_FALSE(s.empty()) << names[i];
    std::sort(s.begin(), s.end());
    auto at = [&](size_t q) {
      return std::to_string(s[std::min(s.size() * q / 10000, s.size() - 1)]);
    };
    const std::string want = "{'50': " + at(5000) + ", '90': " + at(9000) + ", '99': " + at(9900) +
                             ", '99.9': " + at(9990) + ", '99.99': " + at(9999) +
                             ", 'max': " + std::to_string(s.back()) + "}";
    const std::string p = "d['phases'][" + std::to_string(i) + "]";
    EXPECT_EQ(test::jsonGet(doc, p + "['percentiles_ns']"), want) << names[i];
    std::ostringstream us;
    us << '(' << std::stoll(at(5000)) / 1000 << ", " << std::stoll(at(9900)) / 1000 << ')';
    EXPECT_EQ(test::jsonGet(doc, p + "['p50_us'], " + p + "['p99_us']"), us.str()) << names[i];
    EXPECT_EQ(test::jsonGet(doc, p + "['ops_per_s'] > 0"), "True") << names[i];
  }
}

TEST(JsonOutput, WorkloadsOfNoOperationHaveNoPercentiles) {
  // N = 1: one seed insert; the other workloads do nothing. Their lines
  // keep their zeros; the document has no percentiles for them.
  test::Run r = runWrenmill({"--json", "ram", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(test::jsonTool(r.out).status, 0) << r.out;
  EXPECT_EQ(test::jsonGet(r.out, "[(p['name'], p['percentiles_ns'] is None) for p in d['phases']]"),
            "[('seed', False), ('read', True), ('query', True), ('write', True)]");
  EXPECT_EQ(test::jsonGet(r.out,
                          "[(p['operations'], p['ops_per_s'], p['p50_us'], p['p99_us']) "
                          "for p in d['phases'][1:]]"),
            "[(0, 0, 0, 0), (0, 0, 0, 0), (0, 0, 0, 0)]");
}

TEST(JsonOutput, DurableRunCountsItsCheckpoints) {
  // 3000 seed inserts and 1500 writes, each its own commit of a few log
  // pages: several checkpoints of 1000 pages.
  test::TempDir d;
  test::Run r = runWrenmill({"--json", "durable", "3000", d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(test::jsonTool(r.out).status, 0) << r.out;
  EXPECT_EQ(test::jsonGet(r.out, "d['query_rows'], d['concurrent'], sorted(d['checkpoints'])"),
            "(3000, None, ['count', 'max_ns', 'total_ns', 'wal_max_bytes'])");
  EXPECT_EQ(test::jsonGet(r.out,
                          "d['checkpoints']['count'] >= 2 and "
                          "0 < d['checkpoints']['max_ns'] <= d['checkpoints']['total_ns'] and "
                          "d['checkpoints']['wal_max_bytes'] >= 1000 * 4096"),
            "True");
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"bench.db"}));
  // Not in a journal mode without a log.
  test::TempDir e;
  test::Run del = runWrenmill({"--json", "durable", "100", e.path()}, "",
                              {"WRENMILL_SETTINGS=_journal_mode=DELETE&_synchronous=FULL"});
  ASSERT_EQ(del.status, 0) << del.err;
  EXPECT_EQ(test::jsonGet(del.out, "d['checkpoints'], d['settings']['journal_mode']"),
            "(None, 'DELETE')");
}

TEST(JsonOutput, DurableConcurrentRun) {
  test::TempDir d;
  const int64_t n = 1500;
  test::Run r =
      runWrenmill({"--json", "--readers", "1", "--writers", "1", "--seconds", "0.5", "--warmup",
                   "0.1", "--batch", "10", "durable", std::to_string(n), d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(test::jsonTool(r.out).status, 0) << r.out;
  const std::string& doc = r.out;
  EXPECT_EQ(test::jsonGet(doc, "d['flavour'], d['query_rows'], [p['name'] for p in d['phases']]"),
            "('durable', None, ['seed'])");
  EXPECT_EQ(test::jsonGet(doc,
                          "d['settings']['journal_mode'], d['settings']['synchronous'], "
                          "d['settings']['wal_autocheckpoint']"),
            "('WAL', 'FULL', 1000)");
  EXPECT_EQ(test::jsonGet(doc, "{k: v for k, v in d['concurrent'].items() if k != 'roles'}"),
            "{'seconds': 0.5, 'warmup': 0.1, 'workers': 'threads'}");
  EXPECT_EQ(test::jsonGet(doc, "[sorted(r) for r in d['concurrent']['roles']]"),
            "[['busy_failures', 'busy_waits', 'engine_stats', 'operations', 'ops_per_s', "
            "'percentiles_ns', 'process', 'role', 'workers'], "
            "['batch', 'busy_failures', 'busy_waits', 'engine_stats', 'operations', 'ops_per_s', "
            "'percentiles_ns', 'process', 'role', "
            "'rows_inserted', 'transactions', 'workers']]");
  EXPECT_EQ(test::jsonGet(doc, "[r['role'] for r in d['concurrent']['roles']]"),
            "['reader', 'writer']");
  const std::string w = "d['concurrent']['roles'][1]";
  EXPECT_EQ(test::jsonGet(doc, w + "['operations'] == 10 * " + w + "['transactions'] > 0"), "True");
  EXPECT_EQ(test::jsonGet(doc, w + "['batch'], " + w + "['busy_failures']"), "(10, 0)");
  EXPECT_EQ(
      test::jsonGet(doc,
                    "[list(r['percentiles_ns'].values()) == sorted(r['percentiles_ns'].values()) "
                    "for r in d['concurrent']['roles']]"),
      "[True, True]");
  EXPECT_EQ(test::jsonGet(doc, "sorted(d['checkpoints']), d['checkpoints']['wal_max_bytes'] > 0"),
            "(['count', 'max_ns', 'total_ns', 'wal_max_bytes'], True)");
  expectStoreHolds(d.file("bench.db"), n, std::stoll(test::jsonGet(doc, w + "['rows_inserted']")));
}

}  // namespace
}  // namespace wrenmill
