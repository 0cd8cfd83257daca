// --check, run as a user would: the run a command line asks for as one
// JSON document, checked as the run checks it, with nothing created; and
// --workloads, which chooses the workloads after the seed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace wrenmill {
namespace {

using test::runWrenmill;

// The option goes to the front because options are refused after the flavour. The arguments are
// taken by value, so the caller's list stays as it was for the run that follows.
std::vector<std::string> withCheck(std::vector<std::string> args) {
  args.insert(args.begin(), "--check");
  return args;
}

// The first line of a text, newline included ("" for none).
std::string firstLine(const std::string& s) {
  // Keeping the newline makes a line that was cut short differ from the same text properly ended.
  const size_t nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl + 1);
}

TEST(Check, PrintsTheRunAndCreatesNothing) {
  test::TempDir d;
  // The two extra slashes are there to be dropped: the document must show the directory in its
  // cleaned form, as the run would use it.
  test::Run r = runWrenmill({"--check", "durable", "1000", d.path() + "//"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole text is compared, so key order, spacing and the final newline count too. With N at
  // 1000 the seed has 1000 operations, read and write half of that, and query a tenth. A null
  // setting is one the run does not ask for.
  EXPECT_EQ(r.out,
            "{\"flavour\": \"durable\", \"n\": 1000, \"dir\": \"" + d.path() +
                "\", \"settings\": {\"journal_mode\": \"WAL\", \"synchronous\": \"FULL\", "
                "\"locking_mode\": \"NORMAL\", \"busy_timeout\": 5000, \"cache_size\": null, "
                "\"page_size\": null, \"mmap_size\": null, \"wal_autocheckpoint\": null}, "
                "\"workload\": {\"keys\": \"sequence\", \"theta\": null, \"key_seed\": null, "
                "\"value_bytes\": null, \"hotspot\": null, \"payload_column\": false, \"cold\": "
                "false}, \"load\": null, \"workloads\": [{\"name\": \"seed\", \"operations\": "
                "1000}, {\"name\": \"read\", \"operations\": 500}, {\"name\": \"query\", "
                "\"operations\": 100}, {\"name\": \"write\", \"operations\": 500}]}\n");
  // Not the store, not the samples file, nothing.
  test::Run s = runWrenmill({"--check", "durable", "10", d.path()}, "",
                            {"WRENMILL_SAMPLES=" + d.file("s.csv")});
  EXPECT_EQ(s.status, 0) << s.err;
  // Both checks above were given this directory, so one look at the end covers the two of them.
  EXPECT_EQ(d.entries(), std::vector<std::string>{});
}

// The document against the run's own for the same arguments: the data's
// shape and the workloads' counts are the run's, and every setting the
// check says the run asks for is what the store then answers.
TEST(Check, AgreesWithTheRun) {
  // Each case must end with the flavour and the count, because the loop below finds the flavour by
  // its place and adds the directory after the count.
  const std::vector<std::vector<std::string>> cases = {
      {"ram", "1000"},
      {"--keys", "zipfian:1.2", "--key-seed", "7", "ram", "500"},
      {"--keys", "hotspot:0.1:0.9", "--value-bytes", "100-200", "ram", "300"},
      {"--workloads", "write,query", "ram", "200"},
      {"--cold", "--value-bytes", "50", "durable", "200"},
      {"durable", "100"},
  };
  // The empty text counts as unset and leaves the durable defaults. The second one changes four
  // settings, which the check must then report; in-memory runs ignore it.
  const std::vector<std::string> settings = {
      "", "_journal_mode=DELETE&_synchronous=OFF&_cache_size=-4000&_page_size=8192"};
  for (const std::vector<std::string>& args : cases) {
    for (const std::string& s : settings) {
      const std::vector<std::string> env = {"WRENMILL_SETTINGS=" + s};
      test::TempDir d;
      std::vector<std::string> run = args, check = withCheck(args);
      // Next to last is the flavour. Only a durable run gets the directory as a third argument,
      // the same one for the check and the run.
      if (args[args.size() - 2] == "durable") {
        run.push_back(d.path());
        check.push_back(d.path());
      }
      run.insert(run.begin(), "--json");
      // The check has to come first: the directory must still be empty after it, and a durable run
      // is refused where a store already stands.
      test::Run c = runWrenmill(check, d.path(), env);
      ASSERT_EQ(c.status, 0) << args[0] << " " << c.err;
      EXPECT_EQ(d.entries(), std::vector<std::string>{}) << args[0];
      test::Run r = runWrenmill(run, d.path(), env);
      ASSERT_EQ(r.status, 0) << args[0] << " " << r.err;
      // Joining the two documents in one array lets a single expression compare them: d[0] is the
      // check's and d[1] the run's.
      const std::string both = "[" + c.out + "," + r.out + "]";
      EXPECT_EQ(test::jsonGet(both, "d[0]['workload'] == d[1]['workload']"), "True") << args[0];
      // The check lists its planned work under workloads, the run its results under phases.
      // Comparing lists of pairs also checks the order, which matters for the write,query case.
      EXPECT_EQ(test::jsonGet(both,
                              "[(w['name'], w['operations']) for w in d[0]['workloads']] == "
                              "[(p['name'], p['operations']) for p in d[1]['phases']]"),
                "True")
          << args[0];
      // Collects the names of the settings that differ, so a failure shows which ones. Nulls are
      // skipped, because the run reports the store's own value where the check has none to give.
      EXPECT_EQ(test::jsonGet(both,
                              "[k for k, v in d[0]['settings'].items() "
                              "if v is not None and d[1]['settings'][k] != v]"),
                "[]")
          << args[0] << " " << s;
      // Turning the settings into lists of keys compares their order as well as their names.
      EXPECT_EQ(test::jsonGet(both, "list(d[0]['settings']) == list(d[1]['settings'])"), "True");
      EXPECT_EQ(test::jsonGet(both, "(d[0]['flavour'], d[0]['n']) == (d[1]['flavour'], d[1]['n'])"),
                "True");
    }
  }
}

TEST(Check, ConcurrentRun) {
  // Each role's operations are null: it runs for a time.
  test::Run r =
      runWrenmill({"--check", "--readers", "2", "--clients", "3", "--mix", "update=50,read=50",
                   "--client-rate", "1000.5", "--seconds", "3", "ram", "1000"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The mix was given as update first and comes back as read first, in one fixed order. Options
  // not given show their defaults, such as a warmup of 1 and a batch of 1, or None where there is
  // no value to show.
  EXPECT_EQ(test::jsonGet(r.out, "d['load']"),
            "{'readers': 2, 'writers': 0, 'clients': 3, 'seconds': 3, 'warmup': 1, 'batch': 1, "
            "'processes': False, 'reader_rate': None, 'writer_rate': None, 'client_rate': 1000.5, "
            "'arrivals': 'fixed', 'begin': None, 'mix': 'read=50,update=50', 'scan_length': 10, "
            "'long_reader': None, 'checkpointer': None, 'interval': 1}");
  // The roles stand in place of read, query and write, and a role with no workers is left out:
  // writers is 0, so there is no writer entry.
  EXPECT_EQ(test::jsonGet(r.out, "d['workloads']"),
            "[{'name': 'seed', 'operations': 1000}, {'name': 'reader', 'operations': None}, "
            "{'name': 'client', 'operations': None}]");
  EXPECT_EQ(test::jsonGet(r.out, "d['dir'], d['settings']['journal_mode']"), "(None, None)");

  // Equal mixes, one text; the load as a detailed run's document has it.
  test::TempDir d;
  // The values differ from the defaults where they can, such as a warmup of 0 and a batch of 4, so
  // a field that was dropped on its way into the document would show up.
  const std::vector<std::string> args = {
      "--writers",     "1",    "--clients", "1",        "--mix",          "rmw=20,read=80",
      "--batch",       "4",    "--begin",   "deferred", "--checkpointer", "full:0.1",
      "--long-reader", "0.05", "--seconds", "0.3",      "--warmup",       "0",
      "durable",       "300"};
  // The check and the run share d, which works only because the check leaves no store behind to
  // get the run refused.
  test::Run c = runWrenmill(withCheck(args), d.path());
  ASSERT_EQ(c.status, 0) << c.err;
  std::vector<std::string> run = args;
  run.insert(run.begin(), "--json");
  test::Run full = runWrenmill(run, d.path());
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string both = "[" + c.out + "," + full.out + "]";
  EXPECT_EQ(test::jsonGet(both, "d[0]['load']['mix']"), "read=80,rmw=20");
  // The expressions are run one by one and printed on failure, so the field that disagrees is
  // named. roles[1] is taken as the client's entry, the one with the mix; which entry that is
  // depends on the roles args asks for, so changing them can move it.
  for (const char* same :
       {"d[0]['load']['seconds'] == d[1]['concurrent']['seconds']",
        "d[0]['load']['warmup'] == d[1]['concurrent']['warmup']",
        "d[0]['load']['begin'] == d[1]['concurrent']['begin']",
        "d[0]['load']['checkpointer'] == d[1]['concurrent']['checkpointer']",
        "d[0]['load']['long_reader'] == d[1]['concurrent']['long_reader']",
        "d[0]['load']['arrivals'] == d[1]['concurrent']['arrivals']",
        "d[0]['load']['mix'] == d[1]['concurrent']['roles'][1]['mix']",
        "d[0]['load']['scan_length'] == d[1]['concurrent']['roles'][1]['scan_length']",
        "[w['name'] for w in d[0]['workloads']] == "
        "['seed'] + [r['role'] for r in d[1]['concurrent']['roles']]",
        "d[0]['workload'] == d[1]['workload']"})
    EXPECT_EQ(test::jsonGet(both, same), "True") << same;
}

// --check refuses exactly what the run refuses: the same first line on
// standard error and the same status, with nothing created.
TEST(Check, RefusesWhatTheRunRefuses) {
  // A real run fills this directory first, so the case that names it below is refused for the
  // store it already holds.
  test::TempDir taken;
  ASSERT_EQ(runWrenmill({"durable", "10", taken.path()}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    // Status 2 is for a command line that cannot be accepted, 1 for a run that cannot be set up.
    // Exclusive locking with workers comes from the environment but still gives 2, as it is
    // refused like a bad option value.
    int status;
  } cases[] = {
      {{"ram"}, {}, 2},
      {{"ram", "-5"}, {}, 2},
      {{"--readers", "x", "ram", "5"}, {}, 2},
      {{"--jsn", "ram", "5"}, {}, 2},
      {{"ram", "5", "--json"}, {}, 2},
      {{"--seconds", "2", "ram", "5"}, {}, 2},
      {{"--cold", "ram", "5"}, {}, 2},
      {{"--clients", "2", "ram", "5"}, {}, 2},
      {{"--writers", "1", "--reader-rate", "5", "ram", "5"}, {}, 2},
      {{"--readers", "64", "--seconds", "100", "--interval", "0.001", "ram", "5"}, {}, 2},
      {{"--workloads", "read,read", "ram", "5"}, {}, 2},
      {{"--workloads", "read", "--readers", "1", "ram", "5"}, {}, 2},
      {{"durable", "5", "a?b"}, {}, 1},
      {{"durable", "5", "/nonexistent/dir"}, {}, 1},
      {{"durable", "5", "/etc/hostname"}, {}, 1},
      {{"durable", "5", taken.path()}, {}, 1},
      {{"DURABLE", "99999999999999"}, {}, 1},  // a note, then the memory check
      {{"durable", "5", "."}, {"WRENMILL_SETTINGS=_synchronous=BOGUS"}, 1},
      {{"--readers", "1", "durable", "5", "."},
       {"WRENMILL_SETTINGS=_journal_mode=WAL&_locking_mode=EXCLUSIVE"},
       2},
      {{"durable", "5", "."}, {"WRENMILL_SAMPLES=bench.db-wal"}, 1},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    test::Run checked = runWrenmill(withCheck(c.args), d.path(), c.env);
    // Looked at before the real run starts, so that whatever is found here can only come from the
    // check.
    EXPECT_EQ(d.entries(), std::vector<std::string>{}) << c.args[0];
    test::Run run = runWrenmill(c.args, d.path(), c.env);
    // The run's status is held to the table first; comparing only the two with each other would
    // let them be wrong together.
    EXPECT_EQ(run.status, c.status) << c.args[0] << " " << run.err;
    EXPECT_EQ(checked.status, run.status) << c.args[0] << " " << checked.err;
    EXPECT_EQ(firstLine(checked.err), firstLine(run.err)) << c.args[0];
    // Two empty texts would pass the comparison above, so the refusal must also say something.
    EXPECT_NE(run.err, "") << c.args[0];
    // A refused check prints no part of a document, so a reader of standard output never gets half
    // a JSON text.
    EXPECT_EQ(checked.out, "") << c.args[0];
  }
}

TEST(Workloads, ChosenOnesRunInTheirOrder) {
  struct Case {
    std::string list;
    // Seed comes first in each list although it is never named in the option. Query stands twice
    // because it prints two lines that begin with that word.
    std::vector<std::string> phases;  // the result lines' first words
  } cases[] = {
      {"read,query,write", {"seed", "read", "query", "query", "write"}},
      {"write,read", {"seed", "read", "write"}},
      {"query", {"seed", "query", "query"}},  // its rows line with it
      {"write", {"seed", "write"}},
  };
  for (const Case& c : cases) {
    test::Run r = runWrenmill({"--workloads", c.list, "ram", "1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Cutting at the first blank leaves the workload's name; a line without a blank is kept whole,
    // as find then returns npos.
    std::vector<std::string> words;
    for (const std::string& line : test::lines(r.out))
      words.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(words, c.phases) << c.list;
    // The document: the same phases, and query_rows only with the query.
    test::Run j = runWrenmill({"--json", "--workloads", c.list, "ram", "1000"});
    ASSERT_EQ(j.status, 0) << j.err;
    // A plain substring search is enough, since no other workload's name contains query.
    const bool query = c.list.find("query") != std::string::npos;
    EXPECT_EQ(test::jsonGet(j.out, "d['query_rows'] is None"), query ? "False" : "True");
  }
}

TEST(Workloads, Refusals) {
  struct Case {
    std::vector<std::string> args;
    // The whole of standard error, newline included, so nothing such as a usage text may follow
    // the line.
    std::string err;
  } cases[] = {
      {{"--workloads", "read,read"}, "wrenmill: --workloads \"read,read\": \"read\" given twice\n"},
      {{"--workloads", "read,scan"},
       "wrenmill: --workloads \"read,scan\": unknown workload \"scan\" (read, query, write)\n"},
      {{"--workloads", "read,"},
       "wrenmill: --workloads \"read,\": unknown workload \"\" (read, query, write)\n"},
      {{"--workloads", ""}, "wrenmill: --workloads \"\": names no workload (read, query, write)\n"},
      {{"--workloads", "seed,read"},
       "wrenmill: --workloads \"seed,read\": \"seed\" always runs first and is not named\n"},
      {{"--workloads", "read", "--workloads", "write"}, "wrenmill: --workloads given twice\n"},
      {{"--workloads", "read", "--clients", "1", "--mix", "c"},
       "wrenmill: --workloads cannot go with --readers, --writers or --clients above 0: their "
       "workers replace the read, query and write workloads\n"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    std::vector<std::string> args = c.args;
    // The durable flavour and a fresh directory are used so that a refusal that came too late
    // would leave a store file to be seen; an in-memory run would leave no trace. They go last
    // because options must stand before the flavour.
    args.insert(args.end(), {"durable", "100", d.path()});
    test::Run r = runWrenmill(args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(d.entries(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace wrenmill
