// The engine's and the process's counters (--stats, the JSON document's
// engine_stats and process) and cold starts (--cold), run by the real
// binary.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace wrenmill {
namespace {

using test::runWrenmill;

// The counters' line's names, in order; each followed by its value.
const std::vector<std::string> kStatNames = {"cache_hit",
                                             "cache_miss",
                                             "cache_write",
                                             "cache_spill",
                                             "cache_used_bytes",
                                             "lookaside_used",
                                             "lookaside_misses",
                                             "fullscan_steps",
                                             "sorts",
                                             "vm_steps",
                                             "cpu_user_s",
                                             "cpu_sys_s",
                                             "read_bytes",
                                             "write_bytes",
                                             "voluntary_switches",
                                             "involuntary_switches",
                                             "file_reads",
                                             "file_read_bytes"};

// Checks `line` is "stats <name>" and the names in order, each with a
// number (or "-" for a byte count); the words.
std::vector<std::string> expectStatsLine(const std::string& line, const std::string& name) {
  std::vector<std::string> words;
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(words.size(), 2 + 2 * kStatNames.size()) << line;
  if (words.size() != 2 + 2 * kStatNames.size()) return words;
  EXPECT_EQ(words[0], "stats") << line;
  EXPECT_EQ(words[1], name) << line;
  for (size_t i = 0; i < kStatNames.size(); ++i) {
    EXPECT_EQ(words[2 + 2 * i], kStatNames[i]) << line;
    const std::string& v = words[3 + 2 * i];
    EXPECT_TRUE((!v.empty() && v.find_first_not_of("0123456789.") == std::string::npos) ||
                (v == "-" && kStatNames[i].ends_with("_bytes")))
        << line;
  }
  return words;
}

TEST(Stats, OneLineAfterEachWorkloadsLines) {
  test::Run r = runWrenmill({"--stats", "ram", "2000"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> got = test::lines(r.out);
  ASSERT_EQ(got.size(), 9u) << r.out;
  const char* kFirst[] = {"seed",  "stats", "read",  "stats", "query",
                          "query", "stats", "write", "stats"};
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(got[i].starts_with(std::string(kFirst[i]) + " ")) << got[i];
  EXPECT_EQ(got[5], "query rows 2000");
  for (const auto& [at, name] : {std::pair{1, "seed"}, {3, "read"}, {6, "query"}, {8, "write"}})
    expectStatsLine(got[size_t(at)], name);
  // Without --stats, the same lines less these.
  test::Run plain = runWrenmill({"ram", "2000"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(test::lines(plain.out).size(), 5u) << plain.out;
  EXPECT_EQ(plain.out.find("stats"), std::string::npos);
  // --help names both options and the line's form.
  test::Run help = runWrenmill({"--help"});
  for (const char* want : {"  --cold ", "  --stats ", "stats <name> cache_hit H cache_miss M"})
    EXPECT_NE(help.out.find(want), std::string::npos) << want;
}

TEST(Stats, EachRoleOfAConcurrentRun) {
  test::TempDir d;
  test::Run r = runWrenmill({"--stats", "--readers", "1", "--writers", "1", "--seconds", "0.2",
                             "--warmup", "0", "durable", "1000", d.path()},
                            "", {"WRENMILL_SETTINGS=_journal_mode=WAL&_synchronous=OFF"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> got = test::lines(r.out);
  ASSERT_GE(got.size(), 6u) << r.out;
  EXPECT_TRUE(got[2].starts_with("reader ")) << r.out;
  expectStatsLine(got[3], "reader");
  EXPECT_TRUE(got[4].starts_with("writer ")) << r.out;
  const std::vector<std::string> w = expectStatsLine(got[5], "writer");
  // The writer's statements ran: virtual machine steps, pages written.
  ASSERT_EQ(w.size(), 38u);
  EXPECT_GT(std::stoll(w[21]), 0) << got[5];  // vm_steps
  EXPECT_GT(std::stoll(w[7]), 0) << got[5];   // cache_write
}

// A client role's virtual machine steps per operation, of a run of `mix`
// (no warm-up: the counters' span is the window, and one unit more).
double clientStepsPerOp(const std::string& mix, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"--json",    "--clients", "1",        "--mix", mix,
                                   "--seconds", "0.2",       "--warmup", "0"};
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"ram", "1000"});
  test::Run r = runWrenmill(args);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string role = "d['concurrent']['roles'][0]";
  return std::stod(
      test::jsonGet(r.out, role + "['engine_stats']['vm_steps'] / " + role + "['operations']"));
}

TEST(Stats, EveryStatementAClientRuns) {
  // The scan's own statement counts: at least a step for each of its rows.
  for (const char* length : {"1", "10", "50"})
    EXPECT_GT(clientStepsPerOp("scan=100", {"--scan-length", length}), std::stod(length)) << length;
  // A read-modify-write is the read, the increment, and its BEGIN and
  // COMMIT, each a step at least.
  const double read = clientStepsPerOp("read=100"), update = clientStepsPerOp("update=100");
  for (const char* begin : {"immediate", "deferred"})
    EXPECT_GE(clientStepsPerOp("rmw=100", {"--begin", begin}), read + update + 2) << begin;
}

// The document's counters of phase `p`, as "hit miss write fullscan sorts vm>0".
std::string phaseCounters(const std::string& doc, int p) {
  const std::string e = "d['phases'][" + std::to_string(p) + "]['engine_stats']";
  return test::jsonGet(doc, e + "['cache_hit'] > 0, " + e + "['cache_miss'], " + e +
                                "['fullscan_steps'], " + e + "['sorts'], " + e +
                                "['vm_steps'] > 0");
}

TEST(Stats, TheDocumentsCountersExplainTheWork) {
  test::Run r = runWrenmill({"--json", "ram", "2000"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A store in the cache: every page a hit; an index lookup, no scan, no sort.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(phaseCounters(r.out, p), "(True, 0, 0, 0, True)") << p;
  EXPECT_EQ(test::jsonGet(r.out, "sorted(d['phases'][1]['process'])"),
            "['cpu_sys_s', 'cpu_user_s', 'involuntary_switches', 'read_bytes', "
            "'voluntary_switches', 'write_bytes']");
  // The seed's few milliseconds of CPU are seen; a phase of one
  // millisecond may fall between the clock's ticks on a loaded machine.
  EXPECT_EQ(test::jsonGet(r.out,
                          "d['phases'][0]['process']['cpu_user_s'] + "
                          "d['phases'][0]['process']['cpu_sys_s'] > 0"),
            "True");

  // A page cache of 10 pages against a store of some hundreds: uniform
  // reads miss, most of them.
  test::TempDir d;
  test::Run small =
      runWrenmill({"--json", "--keys", "uniform", "durable", "20000", d.path()}, "",
                  {"WRENMILL_SETTINGS=_journal_mode=WAL&_synchronous=OFF&_cache_size=10"});
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_EQ(test::jsonGet(small.out, "d['phases'][1]['engine_stats']['cache_miss'] > 5000"), "True")
      << small.out;
}

TEST(Stats, TheFileReadsCountWhatThePageCacheDoesNot) {
  // Values of 4,100 bytes leave each row's last bytes on an overflow page,
  // which the engine reads straight from the file past the page cache: one
  // file read per fetch besides the page cache's misses. A store in memory
  // has no file.
  test::TempDir d;
  test::Run r = runWrenmill({"--json", "--value-bytes", "4100", "durable", "2000", d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string e = "d['phases'][1]['engine_stats']";
  // Without DIRECT_OVERFLOW_READ (Debian's build) the overflow pages come
  // through the page cache: every file read is one of its misses.
  if (sqlite3_compileoption_used("DIRECT_OVERFLOW_READ"))
    EXPECT_EQ(test::jsonGet(r.out, e + "['file_reads'] - " + e +
                                       "['cache_miss'] == d['phases'][1]['operations'], " + e +
                                       "['file_read_bytes'] > " + e + "['cache_miss'] * 4096"),
              "(True, True)")
        << r.out;
  else
    EXPECT_EQ(test::jsonGet(r.out, e + "['file_reads'] == " + e + "['cache_miss'], " + e +
                                       "['file_read_bytes'] == " + e + "['cache_miss'] * 4096"),
              "(True, True)")
        << r.out;
  test::Run m = runWrenmill({"--json", "--value-bytes", "4100", "ram", "2000"});
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(test::jsonGet(m.out,
                          "[(p['engine_stats']['file_reads'], "
                          "p['engine_stats']['file_read_bytes']) for p in d['phases']]"),
            "[(0, 0), (0, 0), (0, 0), (0, 0)]");
  // Each worker's, threads or processes, summed per role: one overflow
  // read per read completed from the release to the stop (those of the
  // window, and at most one under way at its end per worker).
  for (bool processes : {false, true}) {
    SCOPED_TRACE(processes);
    test::TempDir c;
    std::vector<std::string> args = {
        "--json", "--readers", "2", "--seconds", "0.3", "--warmup", "0", "--value-bytes", "4100"};
    if (processes) args.push_back("--processes");
    args.insert(args.end(), {"durable", "2000", c.path()});
    test::Run w = runWrenmill(args);
    ASSERT_EQ(w.status, 0) << w.err;
    const std::string role = "d['concurrent']['roles'][0]";
    const std::string overflow =
        "(" + role + "['engine_stats']['file_reads'] - " + role + "['engine_stats']['cache_miss'])";
    // Without DIRECT_OVERFLOW_READ no read passes the page cache.
    EXPECT_EQ(test::jsonGet(w.out, role + "['operations'] > 0, " +
                                       (sqlite3_compileoption_used("DIRECT_OVERFLOW_READ")
                                            ? role + "['operations'] <= " + overflow +
                                                  " <= " + role + "['operations'] + 2"
                                            : overflow + " == 0")),
              "(True, True)")
        << w.out;
  }
}

// The read phase's page cache misses, and the workload header's cold.
std::string readMisses(const std::vector<std::string>& options, const test::TempDir& d) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--json", "durable", "5000", d.path()});
  test::Run r = runWrenmill(args, "", {"WRENMILL_SETTINGS=_journal_mode=WAL&_synchronous=OFF"});
  EXPECT_EQ(r.status, 0) << r.err;
  return test::jsonGet(r.out,
                       "d['workload']['cold'], d['phases'][1]['engine_stats']['cache_miss'] > 0, "
                       "[p['name'] for p in d['phases']], d['query_rows']");
}

TEST(Cold, EachWorkloadStartsWithAnEmptyCache) {
  test::TempDir warm, cold;
  EXPECT_EQ(readMisses({}, warm), "(False, False, ['seed', 'read', 'query', 'write'], 5000)");
  EXPECT_EQ(readMisses({"--cold"}, cold), "(True, True, ['seed', 'read', 'query', 'write'], 5000)");
  // The reopened connections did all the work: the writes are in the store.
  test::Db db(cold.file("bench.db"));
  EXPECT_EQ(db.scalar("SELECT count(*) FROM items"), 5000 + 5000 / 2 / 2);
  EXPECT_EQ(db.rows("PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
}

TEST(Cold, BeforeTheWorkersToo) {
  // The main connection is reopened before the workers start, as threads
  // or processes; the writers' rows are all in the store.
  for (bool processes : {false, true}) {
    test::TempDir d;
    std::vector<std::string> args = {"--cold", "--json",    "--readers", "1",        "--writers",
                                     "1",      "--seconds", "0.2",       "--warmup", "0"};
    if (processes) args.push_back("--processes");
    args.insert(args.end(), {"durable", "1000", d.path()});
    test::Run r = runWrenmill(args, "", {"WRENMILL_SETTINGS=_journal_mode=WAL&_synchronous=OFF"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::jsonGet(r.out, "d['workload']['cold']"), "True");
    const std::string rows = test::jsonGet(r.out, "d['concurrent']['roles'][1]['rows_inserted']");
    test::Db db(d.file("bench.db"));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM items"), 1000 + std::stoll(rows)) << processes;
  }
}

TEST(Cold, RefusedInMemoryBeforeAnythingIsCreated) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--cold", "ram", "100"},
       2,
       "wrenmill: --cold needs a durable store: an in-memory store has no file to drop from the "
       "OS cache\n"},
      {{"--cold", "--cold", "durable", "100"}, 2, "wrenmill: --cold given twice\n"},
      {{"--stats=1", "ram", "100"}, 2, "usage: wrenmill <ram|durable> <N> [dir]\n"},
      {{"--cold=yes", "durable", "100"}, 2, "usage: wrenmill <ram|durable> <N> [dir]\n"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    std::vector<std::string> args = c.args;
    args.push_back(d.path());
    test::Run r = runWrenmill(args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(d.entries().empty()) << c.err;
  }
}

}  // namespace
}  // namespace wrenmill
