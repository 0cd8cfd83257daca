// The data's shape asked for on the command line (--keys, --key-seed), run
// by the real binary; what each run did, read back from the store it left.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rules.h"
#include "testutil.h"

namespace wrenmill {
namespace {

using test::runWrenmill;

// A durable run of n with `options` before the flavour, in `dir`; its
// commits not synchronised, since only what it leaves is read.
test::Run durableRun(const std::vector<std::string>& options, int64_t n, const std::string& dir) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"durable", std::to_string(n), dir});
  return runWrenmill(args, "", {"WRENMILL_SETTINGS=_journal_mode=WAL&_synchronous=OFF"});
}

// The keys of the seed items the write workload's increments reached:
// each increment adds 1 to the first item of its key, so an item's value
// above itemValue of its number marks its key.
std::set<int64_t> incrementedSeedKeys(const std::string& db, int64_t n) {
  test::Db d(db);
  std::set<int64_t> keys;
  for (const auto& row :
       d.rows("SELECT id, k, v FROM items WHERE id <= " + std::to_string(n) + " ORDER BY id")) {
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
  ASSERT_GT(keys.size(), 10u);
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
  EXPECT_GT(uniform, 300u);
  EXPECT_LT(zipfian, uniform * 2 / 3) << uniform;
  test::Db db(z.file("bench.db"));
  EXPECT_GT(db.scalar("SELECT max(v - id * 37 % 1000) FROM items WHERE id <= 10000"), 20);
}

TEST(Keys, LatestIncrementsTheWritesOwnInserts) {
  // Under the sequence an increment only ever reaches seed keys; under
  // latest the write workload's newest inserts are its hottest keys.
  for (const char* keys : {"sequence", "latest"}) {
    test::TempDir d;
    ASSERT_EQ(durableRun({"--keys", keys}, 2000, d.path()).status, 0) << keys;
    test::Db db(d.file("bench.db"));
    const long long own = db.scalar(
        "SELECT count(*) FROM items WHERE k >= 2000000 AND v != (k - 2000000) * 37 % 1000");
    if (std::string(keys) == "sequence")
      EXPECT_EQ(own, 0);
    else
      EXPECT_GT(own, 50);
  }
}

TEST(Keys, TheSeedDecidesTheWork) {
  auto items = [](const std::vector<std::string>& options) {
    test::TempDir d;
    EXPECT_EQ(durableRun(options, 1000, d.path()).status, 0);
    return test::Db(d.file("bench.db")).rows("SELECT id, k, v FROM items ORDER BY id");
  };
  const auto a = items({"--keys", "zipfian", "--key-seed", "7"});
  EXPECT_EQ(a, items({"--key-seed", "7", "--keys", "zipfian"}));
  EXPECT_NE(a, items({"--keys", "zipfian", "--key-seed", "8"}));
  // The default seed is 1.
  EXPECT_EQ(items({"--keys", "uniform"}), items({"--keys", "uniform", "--key-seed", "1"}));
}

TEST(Keys, NamedInTheDocument) {
  struct Case {
    std::vector<std::string> options;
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
    EXPECT_EQ(test::jsonGet(r.out,
                            "' '.join(str(d['workload'][k]) for k in "
                            "('keys', 'theta', 'key_seed', 'hotspot'))"),
              c.want);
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
  ASSERT_GT(keys.size(), 5u);
  EXPECT_LT(*keys.rbegin(), 20);
}

TEST(Keys, BadValuesRefusedBeforeAnythingIsCreated) {
  struct Case {
    std::vector<std::string> args;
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
       "wrenmill: --key-seed needs --keys other than sequence: the key sequence has its fixed "
       "seeds\n"},
      {{"--keys", "uniform", "--keys", "zipfian"}, "wrenmill: --keys given twice\n"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    test::Run r = durableRun(c.args, 100, d.path());
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(d.entries().empty()) << c.err;
  }
}

}  // namespace
}  // namespace wrenmill
