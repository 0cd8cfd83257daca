// The data's shape asked for on the command line (--keys, --key-seed,
// --value-bytes), run by the real binary; what each run did, read back
// from the store it left.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shape/payload.h"
#include "shape/rules.h"
#include "testutil.h"

namespace wrenmill {
namespace {

using test::runWrenmill;
using Rows = std::vector<std::vector<std::string>>;

// A durable run of n with `options` before the flavour, in `dir`; its
// commits not synchronised, since only what it leaves is read.
test::Run durableRun(const std::vector<std::string>& options, int64_t n, const std::string& dir) {
  // Options go in front of the flavour because the program refuses them after it. With {"--keys",
  // "uniform"} and n = 1000 the command line is --keys uniform durable 1000 dir.
  std::vector<std::string> args = options;
  args.insert(args.end(), {"durable", std::to_string(n), dir});
  return runWrenmill(args, "", {"WRENMILL_SETTINGS=_journal_mode=WAL&_synchronous=OFF"});
}

// The keys of the seed items the write workload's increments reached:
// each increment adds 1 to the first item of its key, so an item's value
// above itemValue of its number marks its key.
std::set<int64_t> incrementedSeedKeys(const std::string& db, int64_t n) {
  // The id <= n filter keeps to the seed items, numbered 1 to n; rows the write workload inserted
  // lie above it and are not judged here.
  test::Db d(db);
  std::set<int64_t> keys;
  for (const auto& row :
       d.rows("SELECT id, k, v FROM items WHERE id <= " + std::to_string(n) + " ORDER BY id")) {
    // Item 2 starts at 2 * 37 % 1000 = 74. After two increments it holds 76 and its key enters the
    // set once, so the set's size counts keys reached, not increments made.
    if (std::stoll(row[2]) != itemValue(std::stoll(row[0]))) keys.insert(std::stoll(row[1]));
  }
  return keys;
}

TEST(Keys, HotspotIncrementsOnlyTheHotKeys) {
  // 2000 items, keys 0 .. 199; the first tenth of them gets every operation.
  test::TempDir d;
  test::Run r = durableRun({"--keys", "hotspot:0.1:1"}, 2000, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::set<int64_t> keys = incrementedSeedKeys(d.file("bench.db"), 2000);
  // A run that incremented nothing would satisfy the bound below without proving it, and rbegin of
  // an empty set must not be dereferenced, so this check has to be fatal and come first.
  ASSERT_GT(keys.size(), 10u);
  // The set is ordered, so its last element is the largest key; a tenth of 200 keys is 20, which
  // leaves 0 to 19 as the hot ones.
  EXPECT_LT(*keys.rbegin(), 20);
}

TEST(Keys, ZipfianReachesFewerKeysThanUniform) {
  // 500 increments over 1000 keys: uniform reaches about 390 of them,
  // zipfian 0.99 far fewer, its hottest many times.
  test::TempDir u, z;
  ASSERT_EQ(durableRun({"--keys", "uniform"}, 10000, u.path()).status, 0);
  ASSERT_EQ(durableRun({"--keys", "zipfian:0.99"}, 10000, z.path()).status, 0);
  const size_t uniform = incrementedSeedKeys(u.file("bench.db"), 10000).size();
  const size_t zipfian = incrementedSeedKeys(z.file("bench.db"), 10000).size();
  // A key escapes all 500 uniform draws with probability 0.999^500, about 0.61, so some 390 of the
  // 1000 keys are reached; 300 leaves room for chance.
  EXPECT_GT(uniform, 300u);
  // The bound is relative to the uniform run and in whole numbers: 390 keys there would allow
  // fewer than 260 here.
  EXPECT_LT(zipfian, uniform * 2 / 3) << uniform;
  test::Db db(z.file("bench.db"));
  // SQL applies * and % from left to right before the minus, so this subtracts (id * 37) % 1000,
  // the starting value. What remains is the number of increments the hottest key took; an even
  // spread would give half an increment per key.
  EXPECT_GT(db.scalar("SELECT max(v - id * 37 % 1000) FROM items WHERE id <= 10000"), 20);
}

TEST(Keys, LatestIncrementsTheWritesOwnInsertsAndTheNewestRows) {
  // Under the sequence an increment only ever reaches seed keys, each at
  // its first row (item numbers up to the key modulus, 200); under latest
  // the write workload's newest inserts are its hottest keys, and an
  // increment of a seed key takes its newest row (the last 200 items), the
  // writers' and the clients' as the single run's.
  const std::vector<std::string> workers = {
      "--writers", "1", "--clients", "1", "--mix", "rmw=100", "--seconds", "0.3", "--warmup", "0"};
  struct Case {
    std::vector<std::string> options;
    bool latest;
  } cases[] = {
      {{"--keys", "sequence"}, false},
      {{"--keys", "latest"}, true},
      {{"--keys", "latest", "--value-bytes", "100"}, true},
      {{"--keys", "latest", "--cold"}, true},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const char* keys : {"sequence", "latest"}) {
    std::vector<std::string> options = {"--keys", keys};
    options.insert(options.end(), workers.begin(), workers.end());
    all.push_back({options, std::string(keys) == "latest"});
  }
  for (const Case& c : all) {
    std::string name;
    for (const std::string& o : c.options) name += o + " ";
    test::TempDir d;
    ASSERT_EQ(durableRun(c.options, 2000, d.path()).status, 0) << name;
    test::Db db(d.file("bench.db"));
    const long long own = db.scalar(
        "SELECT count(*) FROM items WHERE k >= 2000000 AND k < 1000000000000 AND "
        "v != (k - 2000000) * 37 % 1000");
    // The single run's counts are fixed; the workers' follow how many
    // inserts the window held on a loaded machine, so any own row tells.
    const bool workers = name.find("--writers") != std::string::npos;
    if (!c.latest)
      EXPECT_EQ(own, 0) << name;
    else
      EXPECT_GT(own, workers ? 0 : 50) << name;
    const auto seedRows = db.rows(
        "SELECT count(*), min(id), max(id) FROM items WHERE id <= 2000 AND v != id * 37 % 1000");
    ASSERT_GT(std::stoll(seedRows[0][0]), 0) << name;
    if (c.latest)
      EXPECT_GT(std::stoll(seedRows[0][1]), 1800) << name;
    else
      EXPECT_LE(std::stoll(seedRows[0][2]), 200) << name;
  }
}

TEST(Keys, TheSeedDecidesTheWork) {
  // Runs once in a fresh directory and returns the whole items table, so two runs compare equal
  // only if every id, key and value agrees. The status check is an EXPECT because a fatal
  // assertion cannot be used in a lambda that returns a value.
  auto items = [](const std::vector<std::string>& options) {
    test::TempDir d;
    EXPECT_EQ(durableRun(options, 1000, d.path()).status, 0);
    return test::Db(d.file("bench.db")).rows("SELECT id, k, v FROM items ORDER BY id");
  };
  const auto a = items({"--keys", "zipfian", "--key-seed", "7"});
  // The same options in the other order: a seed given before the generator it applies to must
  // count just as much.
  EXPECT_EQ(a, items({"--key-seed", "7", "--keys", "zipfian"}));
  EXPECT_NE(a, items({"--keys", "zipfian", "--key-seed", "8"}));
  // The default seed is 1.
  EXPECT_EQ(items({"--keys", "uniform"}), items({"--keys", "uniform", "--key-seed", "1"}));
}

TEST(Keys, NamedInTheDocument) {
  struct Case {
    std::vector<std::string> options;
    // Null fields print as None. The sequence has no key_seed at all, while the other generators
    // report 1 when none was given; zipfian and latest fall back to theta 0.99, hotspot to 0.2 and
    // 0.8. The seed 18446744073709551615 is 2^64 - 1 and must come through the JSON exactly, not
    // rounded to a double.
    std::string want;  // keys, theta, key_seed, hotspot
  } cases[] = {
      {{}, "sequence None None None"},
      {{"--keys", "sequence"}, "sequence None None None"},
      {{"--keys", "zipfian"}, "zipfian 0.99 1 None"},
      {{"--keys", "zipfian:1.5", "--key-seed", "18446744073709551615"},
       "zipfian 1.5 18446744073709551615 None"},
      {{"--keys", "latest"}, "latest 0.99 1 None"},
      {{"--keys", "uniform", "--key-seed", "0"}, "uniform None 0 None"},
      {{"--keys", "hotspot"}, "hotspot None 1 {'fraction': 0.2, 'share': 0.8}"},
      {{"--keys", "hotspot:0.05:0.95"}, "hotspot None 1 {'fraction': 0.05, 'share': 0.95}"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--json", "ram", "200"});
    test::Run r = runWrenmill(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Indexing with d['workload'][k] fails on a missing name, so a field that does not apply must
    // still be present as null.
    EXPECT_EQ(test::jsonGet(r.out,
                            "' '.join(str(d['workload'][k]) for k in "
                            "('keys', 'theta', 'key_seed', 'hotspot'))"),
              c.want);
    // 200 operations make 20 queries over 20 keys of 10 items each. Every key owns the same number
    // of items, so the total is 20 * 10 = 200 whichever keys a generator picks.
    EXPECT_EQ(test::jsonGet(r.out, "d['query_rows']"), "200");
  }
}

TEST(Keys, EveryWorkerDraws) {
  // Readers and writers together under hotspot: the writers' increments
  // stay in the hot keys as the single run's do.
  test::TempDir d;
  test::Run r = durableRun({"--keys", "hotspot:0.1:1", "--readers", "2", "--writers", "2",
                            "--seconds", "0.3", "--warmup", "0"},
                           2000, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::set<int64_t> keys = incrementedSeedKeys(d.file("bench.db"), 2000);
  // How many increments fit into 0.3 s depends on the machine, so this asks for fewer keys than
  // the fixed-count test above does.
  ASSERT_GT(keys.size(), 5u);
  EXPECT_LT(*keys.rbegin(), 20);
}

TEST(Keys, BadValuesRefusedBeforeAnythingIsCreated) {
  struct Case {
    std::vector<std::string> args;
    // The complete standard error. The seeds probe both ends of the unsigned 64-bit range: -1 must
    // not wrap round to the largest value, and 18446744073709551616 is 2^64, one past it. A seed
    // alone is refused since the default sequence would not use it.
    std::string err;
  } cases[] = {
      {{"--keys", "zipfian:abc"},
       "wrenmill: --keys \"zipfian:abc\": THETA must be a number above 0 and at most 10\n"},
      {{"--keys", "zipfian:11"},
       "wrenmill: --keys \"zipfian:11\": THETA must be a number above 0 and at most 10\n"},
      {{"--keys", "gaussian"},
       "wrenmill: --keys \"gaussian\": not sequence, uniform, zipfian[:THETA], latest or "
       "hotspot[:FRACTION:SHARE]\n"},
      {{"--keys", "hotspot:2:0.5"},
       "wrenmill: --keys \"hotspot:2:0.5\": FRACTION must be a number above 0 and below 1\n"},
      {{"--key-seed", "abc", "--keys", "uniform"},
       "wrenmill: --key-seed \"abc\": not a whole number from 0 to 18446744073709551615\n"},
      {{"--key-seed", "-1", "--keys", "uniform"},
       "wrenmill: --key-seed \"-1\": not a whole number from 0 to 18446744073709551615\n"},
      {{"--key-seed", "18446744073709551616", "--keys", "uniform"},
       "wrenmill: --key-seed \"18446744073709551616\": not a whole number from 0 to "
       "18446744073709551615\n"},
      {{"--key-seed", "5"},
       "wrenmill: --key-seed needs --keys other than sequence, or a preset --mix: the key sequence "
       "has its fixed "
       "seeds\n"},
      {{"--keys", "uniform", "--keys", "zipfian"}, "wrenmill: --keys given twice\n"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    test::Run r = durableRun(c.args, 100, d.path());
    // Status 2 marks a command line that was refused; a run that was accepted and then failed ends
    // with 1.
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(d.entries().empty()) << c.err;
  }
}

// A payload as the store holds it.
std::string storedPayload(const test::Db& db, const std::string& where) {
  // Reads the first row matching `where`, so the condition should single out one item.
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.get(), ("SELECT payload FROM items WHERE " + where).c_str(), -1,
                               &s, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_step(s), SQLITE_ROW) << where;
  // The length is passed because a blob may hold zero bytes. SQLite owns the memory behind the
  // pointer until the statement is finalized, so the copy must be made before that.
  std::string out(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                  size_t(sqlite3_column_bytes(s, 0)));
  sqlite3_finalize(s);
  return out;
}

TEST(Payload, TheStoreHoldsEachItemsBytes) {
  test::TempDir d;
  test::Run r = durableRun({"--value-bytes", "100-300"}, 500, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::lines(r.out).size(), 5u);
  test::Db db(d.file("bench.db"));
  EXPECT_EQ(db.rows("PRAGMA integrity_check"), (Rows{{"ok"}}));
  EXPECT_EQ(db.rows("SELECT sql FROM sqlite_master WHERE name = 'items'"),
            (Rows{{"CREATE TABLE items (id INTEGER PRIMARY KEY, k INTEGER NOT NULL,\n"
                   "\t                      v INTEGER NOT NULL,\n"
                   "\t                      bucket INTEGER NOT NULL REFERENCES buckets(id),\n"
                   "\t                      payload BLOB NOT NULL)"}}));
  // The write workload leaves a quarter of n as new rows: 500 / 4 = 125.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM items"), 500 + 125);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM items WHERE length(payload) NOT BETWEEN 100 AND 300"),
            0);
  // 100 to 300 allows 201 different lengths. 625 rows spread over them should show well over 150,
  // which a single size or a handful of sizes would not.
  EXPECT_GT(db.scalar("SELECT count(DISTINCT length(payload)) FROM items"), 150);
  // The bytes are the pool's, by the item's identity: the same in every run.
  Result<PayloadPool> pool = PayloadPool::make(ValueBytes{100, 300});
  // Fatal, because pool-> below needs a pool to point to.
  ASSERT_TRUE(pool.has_value());
  auto bytes = [](const Blob& b) {
    return std::string(static_cast<const char*>(b.data), size_t(b.size));
  };
  // The first, a middle and the last seed item. Seed items are identified by id, inserted ones by
  // key, through separate functions.
  for (int64_t id : {1, 250, 500})
    EXPECT_EQ(storedPayload(db, "id = " + std::to_string(id)), bytes(pool->of(seedPayloadId(id))));
  EXPECT_EQ(storedPayload(db, "k = 2000010"), bytes(pool->of(insertPayloadId(2000010))));
}

TEST(Payload, WorkersWriteAndFetchItToo) {
  test::TempDir d;
  test::Run r = durableRun({"--value-bytes", "2000", "--readers", "1", "--writers", "2",
                            "--seconds", "0.3", "--warmup", "0", "--json"},
                           300, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::jsonGet(r.out, "[x['operations'] > 0 for x in d['concurrent']['roles']]"),
            "[True, True]");
  test::Db db(d.file("bench.db"));
  // Without enough inserts the length check below would say little about the writers, and the key
  // looked up at the end might not exist.
  EXPECT_GT(db.scalar("SELECT count(*) FROM items WHERE k >= 2000000"), 10);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM items WHERE length(payload) != 2000"), 0);
  // A single size is a range whose two ends are equal.
  Result<PayloadPool> pool = PayloadPool::make(ValueBytes{2000, 2000});
  ASSERT_TRUE(pool.has_value());
  const Blob b = pool->of(insertPayloadId(2000001));  // writer 1's first insert
  EXPECT_EQ(storedPayload(db, "k = 2000001"),
            std::string(static_cast<const char*>(b.data), size_t(b.size)));
}

TEST(Payload, NamedInTheDocumentAndTheHelp) {
  struct Case {
    std::vector<std::string> options;
    // A size of 0 differs from no size: the column exists and holds empty payloads. A range is
    // reported as a list of its two ends.
    std::string want;  // value_bytes, payload_column
  } cases[] = {
      {{}, "(None, False)"},
      {{"--value-bytes", "1000"}, "(1000, True)"},
      {{"--value-bytes", "0"}, "(0, True)"},
      {{"--value-bytes", "100-300"}, "([100, 300], True)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--json", "ram", "200"});
    test::Run r = runWrenmill(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::jsonGet(r.out, "d['workload']['value_bytes'], d['workload']['payload_column']"),
              c.want);
  }
  EXPECT_NE(runWrenmill({"--help"}).out.find("column payload BLOB the schema has only then"),
            std::string::npos);
}

TEST(Payload, BadValuesRefusedBeforeAnythingIsCreated) {
  // The limit is asked of the code, not written out, because the messages speak of this engine's
  // own limit.
  const std::string limit = std::to_string(payloadLimit());
  const std::string form = "not B or B1-B2, whole numbers of bytes from 0 to " + limit + "\n";
  struct Case {
    // The last value does not fit 64 bits, yet it is reported as above the limit and not as
    // malformed. One byte over the limit gets the same message.
    std::string value, err;
  } cases[] = {
      {"-5", form},
      {"abc", form},
      {"100-", form},
      {"300-100", "B1 must not be above B2\n"},
      {std::to_string(payloadLimit() + 1),
       "above this engine's limit of " + limit + " bytes for a payload\n"},
      {"1-99999999999999999999",
       "above this engine's limit of " + limit + " bytes for a payload\n"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    test::Run r = durableRun({"--value-bytes", c.value}, 100, d.path());
    EXPECT_EQ(r.status, 2) << c.value;
    EXPECT_EQ(r.err, "wrenmill: --value-bytes \"" + c.value + "\": " + c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(d.entries().empty()) << c.value;
  }
}

TEST(Payload, TheMemoryCheckCountsIt) {
  // Ten million operations of a megabyte each: about 12 TiB of payloads,
  // refused before anything runs.
  test::Run r = runWrenmill({"--value-bytes", "1000000", "ram", "10000000"});
  // The command line is well formed and only the run is impossible, hence 1 and not 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string head =
      "wrenmill: cannot run 10000000 operations in memory: the store and its latency samples "
      "would need about ";
  // Fatal, since the number is parsed from right behind this text.
  ASSERT_EQ(r.err.substr(0, head.size()), head) << r.err;
  const int64_t mib = std::stoll(r.err.substr(head.size()));
  // n seed payloads and n / 4 inserted ones give the factor 5 / 4: 10^13 bytes are 9536743 MiB,
  // and with the factor 11920928. The estimate must exceed this, as samples and the other columns
  // need room too.
  EXPECT_GT(mib, int64_t(10000000) * 1000000 / (1024 * 1024) * 5 / 4);
}

}  // namespace
}  // namespace wrenmill
