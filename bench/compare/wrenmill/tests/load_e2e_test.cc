// A concurrent run's load options through the real binary: the lines and
// the document they add to, and what they refuse.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "store/schema.h"
#include "testutil.h"

namespace wrenmill {
namespace {

using test::lines;
using test::runWrenmill;

// A role line's leading fields and its named ones, values as text ("yes",
// "-", "20000.5").
struct Line {
  std::vector<std::string> lead;  // the role and its four figures
  std::map<std::string, std::string> fields;
  std::vector<std::string> names;  // the named fields in their order
};

Line parseLine(const std::string& s, size_t leading) {
  Line l;
  std::istringstream in(s);
  std::string word;
  for (size_t i = 0; i < leading && in >> word; ++i) l.lead.push_back(word);
  std::string name, value;
  while (in >> name >> value) {
    l.fields[name] = value;
    l.names.push_back(name);
  }
  return l;
}

TEST(LoadRun, RateFieldsFollowTheRoleLine) {
  test::TempDir d;
  test::Run r = runWrenmill({"--readers", "2", "--reader-rate", "1000", "--writers", "1",
                             "--seconds", "0.3", "--warmup", "0.1", "durable", "500", d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ls = lines(r.out);
  ASSERT_GE(ls.size(), 3u) << r.out;
  const Line rd = parseLine(ls[1], 5), wr = parseLine(ls[2], 5);
  ASSERT_EQ(rd.lead[0], "reader");
  EXPECT_EQ(rd.names,
            (std::vector<std::string>{"workers", "busy_waits", "busy_failures", "target_ops_per_s",
                                      "saturated", "service_p50_us", "service_p99_us",
                                      "lateness_p50_us", "lateness_p99_us"}));
  EXPECT_EQ(rd.fields.at("target_ops_per_s"), "1000");
  EXPECT_EQ(rd.fields.at("saturated"), "no");
  // 300 reads due in the window, within 1% and one per reader.
  EXPECT_NEAR(std::stoll(rd.lead[1]), 300, 5) << ls[1];
  EXPECT_LE(std::stoll(rd.fields.at("service_p50_us")), std::stoll(rd.lead[3]));
  // The writer has no rate: its line adds where its time went only.
  ASSERT_EQ(wr.lead[0], "writer");
  EXPECT_EQ(wr.names,
            (std::vector<std::string>{"workers", "batch", "transactions", "rows_inserted",
                                      "busy_waits", "busy_failures", "lock_wait_p50_us",
                                      "lock_wait_p99_us", "statements_p50_us", "statements_p99_us",
                                      "commit_p50_us", "commit_p99_us", "busy_snapshot"}));
}

TEST(LoadRun, ARateFromFewUnitsHasItsDecimalsAndANote) {
  // With no warm-up a worker's first unit is due as the window opens: one
  // transaction of 1000 statements in 0.3 s, two reads in 0.8 s. The
  // figures are those units over the window, with their decimals below
  // 10/s, and a note says they are no measure of the rate kept.
  struct Case {
    std::vector<std::string> args;
    std::string lead, note;
  } cases[] = {
      {{"--writers", "1", "--batch", "1000", "--writer-rate", "100", "--seconds", "0.3"},
       "writer 1000 3333",
       "wrenmill: note: writer ops_per_s 3333.333 rests on 1 unit due in the 0.3 s measured "
       "window (0.03 expected at 100/s, 1000 operations each); fewer than 10 units are no "
       "measure of the rate kept: a longer --seconds is needed\n"},
      {{"--readers", "1", "--reader-rate", "2.5", "--seconds", "0.8"},
       "reader 2 2.5",
       "wrenmill: note: reader ops_per_s 2.5 rests on 2 units due in the 0.8 s measured window "
       "(2 expected at 2.5/s); fewer than 10 units are no measure of the rate kept: a longer "
       "--seconds is needed\n"},
  };
  for (const Case& c : cases) {
    for (bool json : {false, true}) {
      std::vector<std::string> args = c.args;
      if (json) args.insert(args.begin(), "--json");
      for (const char* a : {"--warmup", "0", "ram", "1000"}) args.push_back(a);
      test::Run r = runWrenmill(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, c.note) << c.lead;
      if (!json) {
        std::vector<std::string> ls = lines(r.out);
        ASSERT_GE(ls.size(), 2u) << r.out;
        EXPECT_EQ(ls[1].substr(0, c.lead.size() + 1), c.lead + " ") << ls[1];
        continue;
      }
      // The document's figure is the decimal the note names.
      const std::string ops = c.note.substr(c.note.find("ops_per_s ") + 10);
      EXPECT_EQ(test::jsonGet(r.out, "repr(d['concurrent']['roles'][0]['ops_per_s'])"),
                ops.substr(0, ops.find(' ')))
          << c.lead;
    }
  }
}

TEST(LoadRun, ACommitsTimeIsItsSync) {
  // Every sync of the store sleeps 20 ms first: each transaction's commit
  // takes that long at least, its lock wait and statements a fraction. (A
  // small seed: each of its inserts syncs too.)
  for (const char* begin : {"immediate", "deferred"}) {
    test::TempDir d;
    test::Run r = runWrenmill({"--json", "--writers", "1", "--begin", begin, "--seconds", "0.3",
                               "--warmup", "0", "durable", "10", d.path()},
                              "", test::faultLibEnv({"WRENMILL_FAULT_SYNC_MS=20"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string w = "d['concurrent']['roles'][0]";
    EXPECT_EQ(test::jsonGet(r.out, "d['concurrent']['begin'], " + w + "['busy_snapshot']"),
              std::string("('") + begin + "', 0)");
    EXPECT_EQ(test::jsonGet(r.out, w + "['commit_percentiles_ns']['50'] >= 20000000, " + w +
                                       "['statements_percentiles_ns']['50'] < 5000000, " + w +
                                       "['lock_wait_percentiles_ns']['99'] < 5000000"),
              "(True, True, True)")
        << r.out;
  }
}

TEST(LoadRun, DocumentKeysOfADetailedRun) {
  // Durable: in memory a closed-loop writer can starve the reader of the
  // lock for the whole window; in the write-ahead log it reads all along.
  test::TempDir d;
  test::Run r = runWrenmill({"--json", "--readers", "1", "--reader-rate", "2000.5", "--arrivals",
                             "poisson", "--writers", "1", "--seconds", "0.2", "--warmup", "0",
                             "durable", "500", d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(test::jsonTool(r.out).status, 0) << r.out;
  const std::string roles = "d['concurrent']['roles']";
  EXPECT_EQ(test::jsonGet(r.out, "d['concurrent']['arrivals'], d['concurrent']['begin']"),
            "('poisson', None)");  // implicit transactions
  EXPECT_EQ(test::jsonGet(r.out, "[k for k in " + roles +
                                     "[1] if k.startswith(('lock', 'stat', "
                                     "'commit', 'busy_snap'))]"),
            "['lock_wait_percentiles_ns', 'statements_percentiles_ns', 'commit_percentiles_ns', "
            "'busy_snapshot']");
  EXPECT_EQ(test::jsonGet(r.out,
                          "[(x['role'], x['target_ops_per_s'], x['saturated'] in (True, "
                          "False, None) and type(x['saturated']).__name__) for x in " +
                              roles + "]"),
            "[('reader', 2000.5, 'bool'), ('writer', None, 'NoneType')]");
  EXPECT_EQ(test::jsonGet(r.out, "[sorted(x['service_percentiles_ns']) for x in " + roles + "]"),
            "[['50', '90', '99', '99.9', '99.99', 'max'], ['50', '90', '99', '99.9', '99.99', "
            "'max']]");
  EXPECT_EQ(test::jsonGet(r.out, "[x['lateness_percentiles_ns'] is None for x in " + roles + "]"),
            "[False, True]");
  // Response time is at least service time, quantile by quantile.
  EXPECT_EQ(test::jsonGet(r.out,
                          "all(x['percentiles_ns'][q] >= x['service_percentiles_ns'][q] "
                          "for x in " +
                              roles + " for q in x['percentiles_ns'])"),
            "True");
}

TEST(LoadRun, HelpDescribesTheOptions) {
  test::Run h = runWrenmill({"--help"});
  EXPECT_EQ(h.status, 0);
  for (const char* s :
       {"[--reader-rate R] [--writer-rate W] [--arrivals fixed|poisson]", "  --reader-rate R",
        "  --writer-rate W", "  --arrivals A", "[--begin deferred|immediate]", "  --begin B"})
    EXPECT_NE(h.out.find(s), std::string::npos) << s;
}

TEST(LoadRun, ClientsDrawTheirMix) {
  // Two clients of a mix of every type on a durable store: each type is
  // counted apart and their counts add up to the role's; each type's share
  // of the draws is near its percentage; the store holds exactly the seed
  // and the rows the clients inserted.
  test::TempDir d;
  test::Run r = runWrenmill({"--json", "--clients", "2", "--mix",
                             "read=40,update=10,insert=20,scan=20,rmw=10", "--scan-length", "7",
                             "--seconds", "0.3", "--warmup", "0.1", "durable", "500", d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string c = "d['concurrent']['roles'][0]";
  EXPECT_EQ(test::jsonGet(r.out, c + "['role'], " + c + "['mix'], " + c + "['scan_length'], " + c +
                                     "['target_ops_per_s'], d['concurrent']['begin']"),
            "('client', 'read=40,update=10,insert=20,scan=20,rmw=10', 7, None, 'immediate')");
  EXPECT_EQ(test::jsonGet(r.out, "list(" + c + "['by_type'])"),
            "['read', 'update', 'insert', 'scan', 'rmw']");
  EXPECT_EQ(test::jsonGet(r.out, "sum(t['operations'] for t in " + c +
                                     "['by_type'].values()) == " + c + "['operations'] > 0"),
            "True");
  // Without contention (one client may starve the other of the lock) no
  // busy failure: each type's share of the operations within 5 points.
  EXPECT_EQ(test::jsonGet(r.out, "[abs(100 * t['operations'] / " + c + "['operations'] - p) < 5 " +
                                     "for t, p in zip(" + c +
                                     "['by_type'].values(), (40, 10, 20, 20, 10))] if " + c +
                                     "['busy_failures'] == 0 else [True] * 5"),
            "[True, True, True, True, True]")
      << r.out;
  const long long inserted = std::stoll(test::jsonGet(r.out, c + "['rows_inserted']"));
  EXPECT_GT(inserted, 0);
  test::Db db(d.path() + "/bench.db");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM items"), 500 + inserted);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM items WHERE k >= 1000000000000"), inserted);
}

TEST(LoadRun, TheScanLengthInTheDocument) {
  // A fixed length, 10 unless given; under preset e the most a drawn
  // length can be, 100 unless given.
  struct Case {
    std::vector<std::string> options;
    std::string want;
  } cases[] = {
      {{"--mix", "scan=100"}, "10"},
      {{"--mix", "e"}, "100"},
      {{"--mix", "e", "--scan-length", "30"}, "30"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--json", "--clients", "1", "--seconds",
                                     "0.05",   "--warmup",  "0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"ram", "200"});
    test::Run r = runWrenmill(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::jsonGet(r.out, "d['concurrent']['roles'][0]['scan_length']"), c.want)
        << c.options[1];
  }
}

TEST(LoadRun, ClientLineNamesEachTypeOfItsMix) {
  test::Run r = runWrenmill({"--clients", "1", "--mix", "e", "--client-rate", "2000", "--seconds",
                             "0.2", "--warmup", "0", "ram", "500"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ls = lines(r.out);
  // Seed, client, the rate's one interval: no checkpoints line, no log in memory.
  ASSERT_EQ(ls.size(), 3u) << r.out;
  EXPECT_EQ(ls[2].rfind("interval 0 client ", 0), 0u) << ls[2];
  const Line cl = parseLine(ls[1], 5);
  ASSERT_EQ(cl.lead[0], "client");
  EXPECT_EQ(cl.names,
            (std::vector<std::string>{
                "workers", "mix", "keys", "rows_inserted", "busy_waits", "busy_failures",
                "target_ops_per_s", "saturated", "service_p50_us", "service_p99_us",
                "lateness_p50_us", "lateness_p99_us", "insert_ops", "insert_p50_us",
                "insert_p99_us", "scan_ops", "scan_p50_us", "scan_p99_us", "busy_snapshot"}));
  EXPECT_EQ(cl.fields.at("mix"), "e");
  EXPECT_EQ(cl.fields.at("keys"), "zipfian");  // YCSB e's scans start at zipfian keys
  EXPECT_EQ(std::stoll(cl.fields.at("insert_ops")) + std::stoll(cl.fields.at("scan_ops")),
            std::stoll(cl.lead[1]));
  EXPECT_NEAR(std::stoll(cl.lead[1]), 400, 5) << ls[1];  // 2000/s for 0.2 s
  EXPECT_GT(std::stoll(cl.fields.at("scan_ops")), 8 * std::stoll(cl.fields.at("insert_ops")));
}

TEST(LoadRun, APresetDrawsItsOwnKeysUnlessKeysAreGiven) {
  struct Case {
    std::vector<std::string> options;
    const char* keys;  // the client role's keys, theta and key_seed
  } cases[] = {
      {{"--mix", "a"}, "('zipfian', 0.99, 1)"},
      {{"--mix", "d", "--key-seed", "7"}, "('latest', 0.99, 7)"},
      {{"--mix", "c", "--keys", "uniform"}, "('uniform', None, 1)"},
      {{"--mix", "b", "--keys", "sequence"}, "('sequence', None, None)"},
      {{"--mix", "read=95,insert=5"}, "('sequence', None, None)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--json", "--clients", "1", "--seconds",
                                     "0.1",    "--warmup",  "0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"ram", "500"});
    test::Run r = runWrenmill(args);
    ASSERT_EQ(r.status, 0) << c.options[1] << r.err;
    const std::string role = "d['concurrent']['roles'][0]";
    EXPECT_EQ(
        test::jsonGet(r.out, role + "['keys'], " + role + "['theta'], " + role + "['key_seed']"),
        c.keys)
        << c.options[1];
  }
  // Without a preset the key sequence has no seed to take.
  test::Run r =
      runWrenmill({"--key-seed", "7", "--clients", "1", "--mix", "read=100", "ram", "10"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--key-seed needs"), std::string::npos) << r.err;
}

TEST(LoadRun, ReadersBesideABatchInADetailedRun) {
  // A reader of a detailed run never begins a writer's transaction of its
  // own, whatever the batch: it once stepped a statement it had never
  // prepared and ended the run.
  test::TempDir d;
  test::Run r =
      runWrenmill({"--readers", "1", "--reader-rate", "1000", "--writers", "1", "--batch", "10",
                   "--seconds", "0.2", "--warmup", "0", "durable", "500", d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ls = lines(r.out);
  ASSERT_GE(ls.size(), 3u) << r.out;
  EXPECT_NEAR(std::stoll(parseLine(ls[1], 5).lead[1]), 200, 3) << ls[1];
}

TEST(LoadRun, ALongReaderHoldsTheLogBack) {
  // A writer committing for 1 s writes far more than the 1000 pages
  // after which a checkpoint restarts the log: alone, its log stays near
  // that size; beside a reader holding its snapshot all along, no
  // checkpoint can pass it and the log grows past it. The store is whole
  // either way.
  int64_t wal[2] = {};
  for (bool reader : {false, true}) {
    test::TempDir d;
    std::vector<std::string> args = {"--json", "--writers", "1",  "--seconds",
                                     "0.6",    "--warmup",  "0.1"};
    if (reader) args.insert(args.end(), {"--long-reader", "5"});
    args.insert(args.end(), {"durable", "200", d.path()});
    test::Run r = runWrenmill(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::jsonGet(r.out, "d['concurrent'].get('long_reader', 'absent')"),
              reader ? "5" : "absent");
    wal[reader] = std::stoll(test::jsonGet(r.out, "d['checkpoints']['wal_max_bytes']"));
    const long long inserted =
        std::stoll(test::jsonGet(r.out, "d['concurrent']['roles'][0]['rows_inserted']"));
    // Enough commits to pass 1000 pages (each insert or increment writes
    // two or three), on a loaded machine too.
    ASSERT_GT(inserted, 400) << r.out;
    test::Db db(d.path() + "/bench.db");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM items"), 200 + inserted);
  }
  EXPECT_LT(wal[0], 6'000'000);
  EXPECT_GT(wal[1], wal[0] + 1'000'000);
}

TEST(LoadRun, TheCheckpointerRunsTheCheckpoints) {
  // A passive checkpoint every 0.1 s in a 0.55 s window, the writers' own
  // off: five or six of them (the first 0.1 s after the release, 0.1 s of
  // warm-up), each copying frames; the store whole after.
  test::TempDir d;
  test::Run r = runWrenmill({"--json", "--writers", "1", "--checkpointer", "passive:0.1",
                             "--seconds", "0.55", "--warmup", "0.1", "durable", "200", d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::jsonGet(r.out, "d['concurrent']['checkpointer']"), "passive:0.1");
  const std::string c = "d['checkpoints']";
  EXPECT_EQ(test::jsonGet(r.out, "list(" + c + ")"),
            "['count', 'total_ns', 'max_ns', 'wal_max_bytes', 'frames_copied', 'incomplete']");
  const long long count = std::stoll(test::jsonGet(r.out, c + "['count']"));
  EXPECT_GE(count, 4);
  EXPECT_LE(count, 6);
  EXPECT_EQ(test::jsonGet(
                r.out, c + "['frames_copied'] > 0, " + c + "['incomplete'] <= " + c + "['count']"),
            "(True, True)");
  const long long inserted =
      std::stoll(test::jsonGet(r.out, "d['concurrent']['roles'][0]['rows_inserted']"));
  test::Db db(d.path() + "/bench.db");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM items"), 200 + inserted);
  // The line adds the two, last.
  test::TempDir d2;
  test::Run t = runWrenmill({"--writers", "1", "--checkpointer", "truncate:0.1", "--seconds", "0.3",
                             "--warmup", "0", "durable", "200", d2.path()});
  ASSERT_EQ(t.status, 0) << t.err;
  const std::vector<std::string> ls = lines(t.out);
  ASSERT_EQ(ls.size(), 3u) << t.out;
  const Line cl = parseLine(ls[2], 2);
  EXPECT_EQ(cl.names, (std::vector<std::string>{"total_us", "max_us", "wal_max_bytes",
                                                "frames_copied", "incomplete"}));
}

TEST(LoadRun, EveryCheckpointModeCountsTheFramesItCopied) {
  // A writer commits 500 times a second, each commit adding frames, so
  // each checkpoint every 0.1 s finds frames to copy: a truncate (which
  // leaves an empty log and reports none) as much as the others, and a
  // log the writer restarted once it was all copied from its start.
  for (const char* mode : {"passive", "full", "restart", "truncate"}) {
    SCOPED_TRACE(mode);
    test::TempDir d;
    test::Run r = runWrenmill({"--json", "--writers", "1", "--writer-rate", "500", "--checkpointer",
                               std::string(mode) + ":0.1", "--seconds", "0.55", "--warmup", "0.1",
                               "durable", "200", d.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string c = "d['checkpoints']";
    // An engine before 3.51.0 cannot read the log without a checkpoint:
    // its counts stand against the checkpoint before (docs/reference.md).
    if (sqlite3_libversion_number() < kWalPeekVersion) {
      EXPECT_EQ(test::jsonGet(r.out, c + "['count'] >= 3"), "True") << r.out;
      continue;
    }
    // Each committed transaction wrote one frame or more (an insert two:
    // its table's page and its index's; most of them are inserts), and
    // all but the last 0.05 s of the window's are copied in it: more
    // frames than transactions.
    EXPECT_EQ(test::jsonGet(r.out, c + "['count'] >= 3, " + c + "['frames_copied'] >= " + c +
                                       "['count'], " + c +
                                       "['frames_copied'] >= "
                                       "d['concurrent']['roles'][0]['transactions']"),
              "(True, True, True)")
        << r.out;
  }
}

TEST(LoadRun, RefusedBeforeAnythingIsCreated) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--readers", "1", "--reader-rate", "0"},
       "wrenmill: --reader-rate \"0\": not a number of operations per second above 0 (at most "
       "1000000000)\n"},
      {{"--readers", "1", "--writer-rate", "10"},
       "wrenmill: --writer-rate needs --writers above 0\n"},
      {{"--readers", "1", "--reader-rate", "10", "--arrivals", "burst"},
       "wrenmill: --arrivals \"burst\": not fixed or poisson\n"},
      {{"--writers", "1", "--begin", "later"},
       "wrenmill: --begin \"later\": not immediate or deferred\n"},
      {{"--readers", "1", "--begin", "deferred"},
       "wrenmill: --begin needs --writers or --clients above 0\n"},
      {{"--clients", "1", "--mix", "read=90,scan=5"},
       "wrenmill: --mix \"read=90,scan=5\": the percentages add up to 95, not 100\n"},
      {{"--clients", "1", "--mix", "read=50,write=50"},
       "wrenmill: --mix \"read=50,write=50\": unknown operation type \"write\" (read, update, "
       "insert, scan, rmw)\n"},
      {{"--readers", "1", "--long-reader", "2"},
       "wrenmill: --long-reader needs --writers or --clients above 0: without writes no log "
       "grows\n"},
      {{"--writers", "1", "--long-reader", "0"},
       "wrenmill: --long-reader \"0\": not a number of seconds above 0 (at most 1000000000)\n"},
      {{"--writers", "1", "--checkpointer", "full"},
       "wrenmill: --checkpointer \"full\": not MODE:SECONDS, MODE passive, full, restart or "
       "truncate, SECONDS above 0\n"},
      {{"--writers", "1", "--checkpointer", "eager:1"},
       "wrenmill: --checkpointer \"eager:1\": not MODE:SECONDS, MODE passive, full, restart or "
       "truncate, SECONDS above 0\n"},
      {{"--readers", "1", "--checkpointer", "passive:1"},
       "wrenmill: --checkpointer needs --writers or --clients above 0: without writes no log "
       "grows\n"},
      {{"--readers", "1", "--interval", "0"},
       "wrenmill: --interval \"0\": not a number of seconds above 0 (at most 1000000000)\n"},
      {{"--readers", "1", "--interval", "-1"},
       "wrenmill: --interval \"-1\": not a number of seconds above 0 (at most 1000000000)\n"},
      {{"--readers", "1", "--seconds", "2", "--interval", "2.5"},
       "wrenmill: --interval 2.5: longer than --seconds 2\n"},
      {{"--interval", "1"},
       "wrenmill: --interval needs --readers, --writers or --clients above 0\n"},
      // Seconds of every option alike: finer than a nanosecond.
      {{"--writers", "1", "--long-reader", "1.0000000001"},
       "wrenmill: --long-reader \"1.0000000001\": at most 9 decimals\n"},
      {{"--readers", "64", "--seconds", "100", "--interval", "0.001"},
       "wrenmill: 100000 intervals of 64 workers need 47217 MiB of records, above 256 MiB: use "
       "a longer --interval\n"},
      {{"--clients", "1", "--mix", "a", "--client-rate", "-5"},
       "wrenmill: --client-rate \"-5\": not a number of operations per second above 0 (at most "
       "1000000000)\n"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    std::vector<std::string> args = c.args;
    for (const char* a : {"durable", "100"}) args.push_back(a);
    args.push_back(d.path());
    test::Run r = runWrenmill(args, d.path());
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(d.entries(), std::vector<std::string>{}) << c.err;
  }
}

}  // namespace
}  // namespace wrenmill
