/*
 * Checks how a benchmark chooses its keys, from the option text to the stream a worker reads.
 * parseKeys turns text into a KeyChoice, KeyDraw::make builds a distribution from that choice and
 * a key count, and a KeySource draws one worker's keys from it. The distributions are tested
 * twice: their probabilities against figures worked out apart, then the observed shares of many
 * draws against those probabilities. Generators start from fixed seeds and the limits are several
 * standard deviations wide, so the statistical checks give repeatable results.
 */
#include "shape/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "shape/rules.h"

namespace wrenmill {
namespace {

TEST(ParseKeys, Accepted) {
  struct Case {
    const char* text;
    KeyKind kind;
    // Parameters missing from the text must end up as 0.99, 0.2 and 0.8, including those that
    // belong to another kind: "hotspot:0.5:0" still leaves theta at 0.99.
    double theta, fraction, share;
  } cases[] = {
      {"sequence", KeyKind::kSequence, 0.99, 0.2, 0.8},
      {"uniform", KeyKind::kUniform, 0.99, 0.2, 0.8},
      {"zipfian", KeyKind::kZipfian, 0.99, 0.2, 0.8},
      {"zipfian:0.5", KeyKind::kZipfian, 0.5, 0.2, 0.8},
      {"zipfian:1", KeyKind::kZipfian, 1, 0.2, 0.8},
      {"zipfian:10", KeyKind::kZipfian, 10, 0.2, 0.8},
      {"zipfian:0.001", KeyKind::kZipfian, 0.001, 0.2, 0.8},
      {"latest", KeyKind::kLatest, 0.99, 0.2, 0.8},
      {"hotspot", KeyKind::kHotspot, 0.99, 0.2, 0.8},
      {"hotspot:0.01:0.99", KeyKind::kHotspot, 0.99, 0.01, 0.99},
      {"hotspot:0.5:0", KeyKind::kHotspot, 0.99, 0.5, 0},
      {"hotspot:0.5:1", KeyKind::kHotspot, 0.99, 0.5, 1},
  };
  for (const Case& c : cases) {
    KeyChoice k;
    k.seed = 77;
    std::string problem;
    ASSERT_TRUE(parseKeys(c.text, k, problem)) << c.text << ": " << problem;
    EXPECT_EQ(k.kind, c.kind) << c.text;
    EXPECT_EQ(k.theta, c.theta) << c.text;
    EXPECT_EQ(k.hotFraction, c.fraction) << c.text;
    EXPECT_EQ(k.hotShare, c.share) << c.text;
    EXPECT_EQ(k.seed, 77u) << c.text;  // --key-seed stays whatever its order
    // The kind's name must be the start of the text it was parsed from: for "zipfian:0.5" the
    // first seven characters are compared.
    EXPECT_EQ(keyKindName(k.kind), std::string_view(c.text).substr(0, keyKindName(k.kind).size()));
  }
}

TEST(ParseKeys, Refused) {
  const std::string kinds =
      "not sequence, uniform, zipfian[:THETA], latest or hotspot[:FRACTION:SHARE]";
  const std::string theta = "THETA must be a number above 0 and at most 10";
  const std::string fraction = "FRACTION must be a number above 0 and below 1";
  const std::string share = "SHARE must be a number from 0 to 1";
  // The expected message shows which parameter gets the blame. A surplus part counts against the
  // last one: "zipfian:0.99:1" is a bad THETA and "hotspot:0.2:0.8:1" a bad SHARE. ".5" and "5."
  // lie within range but are refused for their form, as digits are needed on both sides of the
  // point.
  struct Case {
    const char* text;
    std::string problem;
  } cases[] = {
      {"", kinds},
      {"zipf", kinds},
      {"Zipfian", kinds},
      {"uniform:2", kinds},  // takes no parameter
      {"latest:0.5", kinds},
      {"sequence:", kinds},
      {"zipfian:abc", theta},
      {"zipfian:", theta},
      {"zipfian:0", theta},  // no skew: that is uniform
      {"zipfian:-1", theta},
      {"zipfian:10.5", theta},
      {"zipfian:1e2", theta},
      {"zipfian:.5", theta},
      {"zipfian:5.", theta},
      {"zipfian:inf", theta},
      {"zipfian:nan", theta},
      {"zipfian:0.99:1", theta},
      {"hotspot:0.2", "hotspot takes FRACTION and SHARE together (hotspot:0.2:0.8)"},
      {"hotspot:0:0.5", fraction},
      {"hotspot:1:0.5", fraction},
      {"hotspot:x:0.5", fraction},
      {"hotspot:0.2:1.5", share},
      {"hotspot:0.2:-0.1", share},
      {"hotspot:0.2:", share},
      {"hotspot:0.2:0.8:1", share},
  };
  for (const Case& c : cases) {
    KeyChoice k;
    // Set beforehand so that the last check can tell whether a refused text has changed the
    // choice.
    k.kind = KeyKind::kUniform;
    std::string problem;
    EXPECT_FALSE(parseKeys(c.text, k, problem)) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
    EXPECT_EQ(k.kind, KeyKind::kUniform) << c.text << ": left as it was";
  }
}

// Builds a distribution with the hotspot parameters left at their defaults; the Hotspot test calls
// KeyDraw::make itself because it has to set them.
KeyDraw made(KeyKind kind, int64_t keys, double theta = 0.99, uint64_t seed = 1) {
  KeyChoice c;
  c.kind = kind;
  c.theta = theta;
  c.seed = seed;
  Result<KeyDraw> d = KeyDraw::make(c, keys);
  EXPECT_TRUE(d.has_value());
  return std::move(*d);
}

// Every key's probability from the table, most likely first.
std::vector<double> sortedProbabilities(const KeyDraw& d) {
  std::vector<double> p;
  for (int64_t k = 0; k < d.keys(); ++k) p.push_back(d.probability(k));
  std::sort(p.begin(), p.end(), std::greater<>());
  return p;
}

// Share of the draws that fall on the `top` most likely keys, counted
// over `draws` draws from one stream.
double drawnShare(const KeyDraw& d, int64_t top, int draws) {
  // The hot keys are picked from the probability table, but the count comes from draw(). The two
  // agree only if the drawing follows the table.
  std::vector<std::pair<double, int64_t>> byP;
  for (int64_t k = 0; k < d.keys(); ++k) byP.push_back({d.probability(k), k});
  std::sort(byP.begin(), byP.end(), std::greater<>());
  std::vector<bool> hot(size_t(d.keys()), false);
  for (int64_t i = 0; i < top; ++i) hot[size_t(byP[size_t(i)].second)] = true;
  SplitMix g(12345);
  int in = 0;
  for (int i = 0; i < draws; ++i) {
    const int64_t k = d.draw(g);
    EXPECT_TRUE(k >= 0 && k < d.keys());
    in += hot[size_t(k)];
  }
  return double(in) / draws;
}

TEST(Zipfian, EachKeyHasItsRanksExactProbability) {
  // The share of the top 1% of 10000 ranks, H(100, theta) / H(10000, theta),
  // and of the first rank, 1 / H(10000, theta), worked out apart.
  struct Case {
    // H(n, theta) is the sum of r^-theta for r from 1 to n. For theta 2.0, H(10000) is about
    // 1.6448, and 1 over it gives 0.608 for the first rank.
    double theta, top1pct, first;
  } cases[] = {
      {0.5, 0.09362933854345708, 0.005036650561569687},
      {0.99, 0.5178385811475986, 0.09780561885960111},
      {1.2, 0.7507658275046056, 0.20837050275643446},
      {2.0, 0.9940114496460389, 0.6079640597889869},
  };
  for (const Case& c : cases) {
    const KeyDraw d = made(KeyKind::kZipfian, 10000, c.theta);
    // Sorting recovers the rank order, since a zipfian draw scatters its ranks over the keys.
    const std::vector<double> p = sortedProbabilities(d);
    double sum = 0;
    for (double x : p) sum += x;
    EXPECT_NEAR(sum, 1.0, 1e-12) << c.theta;
    double top = 0;
    // 100 ranks are the top 1% of the 10000 keys.
    for (int i = 0; i < 100; ++i) top += p[size_t(i)];
    EXPECT_NEAR(top, c.top1pct, 1e-9) << c.theta;
    EXPECT_NEAR(p[0], c.first, 1e-9) << c.theta;
    // Rank r (from 1) against the first: r^-theta of it, all the way down.
    for (int r : {2, 3, 10, 100, 1000, 10000})
      EXPECT_NEAR(p[size_t(r - 1)] / p[0], std::pow(double(r), -c.theta), 1e-6)
          << c.theta << " rank " << r;
  }
}

TEST(Zipfian, DrawsFollowTheTable) {
  constexpr int kDraws = 1000000;
  struct Case {
    double theta, top1pct;
  } cases[] = {{0.5, 0.09362933854345708}, {0.99, 0.5178385811475986}, {1.2, 0.7507658275046056}};
  for (const Case& c : cases) {
    // For theta 0.99 the standard deviation is sqrt(0.518 * 0.482 / 1000000), about 0.0005, so the
    // drawn share may be off by some 0.0025.
    const KeyDraw d = made(KeyKind::kZipfian, 10000, c.theta);
    // Within 5 standard deviations of a binomial share.
    const double sd = std::sqrt(c.top1pct * (1 - c.top1pct) / kDraws);
    EXPECT_NEAR(drawnShare(d, 100, kDraws), c.top1pct, 5 * sd) << c.theta;
  }
}

TEST(Zipfian, HotKeysAreScatteredBySeed) {
  // Returns the `top` most likely keys, hottest first. The comparisons below therefore cover the
  // order of the keys and not just which ones they are.
  auto hottest = [](const KeyDraw& d, int top) {
    std::vector<std::pair<double, int64_t>> byP;
    for (int64_t k = 0; k < d.keys(); ++k) byP.push_back({d.probability(k), k});
    std::sort(byP.begin(), byP.end(), std::greater<>());
    std::vector<int64_t> keys;
    for (int i = 0; i < top; ++i) keys.push_back(byP[size_t(i)].second);
    return keys;
  };
  const std::vector<int64_t> a = hottest(made(KeyKind::kZipfian, 10000, 0.99, 1), 100);
  EXPECT_EQ(a, hottest(made(KeyKind::kZipfian, 10000, 0.99, 1), 100)) << "same seed, same keys";
  EXPECT_NE(a, hottest(made(KeyKind::kZipfian, 10000, 0.99, 2), 100)) << "another seed";
  // Not the first keys, nor a run of neighbours: spread over the key space.
  std::vector<int64_t> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_GT(sorted.back() - sorted.front(), 9000);
  int neighbours = 0;
  // 100 keys placed at random among 10000 would give about one adjacent pair, so the limit of 10
  // leaves ample room, while a solid run would give 99.
  for (size_t i = 1; i < sorted.size(); ++i) neighbours += sorted[i] - sorted[i - 1] == 1;
  EXPECT_LT(neighbours, 10);
  EXPECT_NE(a[0], 0);
}

TEST(Latest, RanksOfRecency) {
  // 1000 keys, theta 0.99: the newest key 1 / H(1000), the 10 newest
  // H(10) / H(1000), worked out apart.
  const KeyDraw d = made(KeyKind::kLatest, 1000);
  // For this kind the argument of probability() is a rank of recency, 0 being the newest, and not
  // a key. KeySource turns the rank into a key.
  EXPECT_NEAR(d.probability(0), 0.12938362697857184, 1e-9);
  double top = 0;
  for (int r = 0; r < 10; ++r) top += d.probability(r);
  EXPECT_NEAR(top, 0.3824719122247293, 1e-9);
  // Older never means more likely; the 1e-12 only allows for rounding in the table.
  for (int r = 1; r < 1000; ++r) EXPECT_LE(d.probability(r), d.probability(r - 1) + 1e-12) << r;

  // The seed's 10000 items with 1000 keys: item i keyed i rem 1000, so the
  // most recent, item 10000, has key 0, and item 9999 key 999.
  KeySource keys(&d, 1000, 10000, kReadSeed, 0);
  constexpr int kDraws = 200000;
  std::vector<int> count(1000, 0);
  for (int i = 0; i < kDraws; ++i) ++count[size_t(keys.next())];
  // 0.13 is the newest key's probability, rounded, which is close enough for setting the limit.
  const double sd = std::sqrt(0.13 * 0.87 / kDraws);
  EXPECT_NEAR(double(count[0]) / kDraws, 0.12938362697857184, 5 * sd);
  // Key 999 has rank 1 and key 998 rank 2, so about 13000 draws are expected against 8700. Key 990
  // has rank 10 and gets some 2400.
  EXPECT_GT(count[999], count[998]);
  EXPECT_GT(count[998], count[990]);
}

TEST(Latest, AWritersOwnInsertsAreItsNewestKeys) {
  const KeyDraw d = made(KeyKind::kLatest, 1000);
  KeySource keys(&d, 1000, 10000, kWriteSeed, 0);
  keys.recentInserts(2000000, 2);
  keys.noteInserted(true);   // key 2000000
  keys.noteInserted(false);  // failed: not among the keys
  keys.noteInserted(true);   // key 2000002
  // The two successful inserts take ranks 0 and 1, newest first, and push the seed's newest key,
  // 0, down to rank 2.
  constexpr int kDraws = 200000;
  int newest = 0, second = 0, seedNewest = 0, other = 0;
  for (int i = 0; i < kDraws; ++i) {
    const int64_t k = keys.next();
    if (k == 2000002)
      ++newest;
    else if (k == 2000000)
      ++second;
    else if (k == 0)
      ++seedNewest;
    else if (k >= 1000)
      ++other;
  }
  // Any key from 1000 up other than the two inserted ones would be a row that does not exist, such
  // as one from the failed insert.
  EXPECT_EQ(other, 0);
  // Worked out for the largest of the three shares. The other two spread less, so the same limit
  // is a little wide for them.
  const double sd = std::sqrt(0.13 * 0.87 / kDraws);
  EXPECT_NEAR(double(newest) / kDraws, d.probability(0), 5 * sd);
  EXPECT_NEAR(double(second) / kDraws, d.probability(1), 5 * sd);
  EXPECT_NEAR(double(seedNewest) / kDraws, d.probability(2), 5 * sd);
}

TEST(Hotspot, ShareGoesToTheFraction) {
  struct Case {
    int64_t keys;
    double fraction, share;
    // The number of hot keys is the fraction of all keys but at least one: 10 * 0.01 would be 0.1,
    // and 1 is expected.
    int64_t hot;
  } cases[] = {
      {1000, 0.2, 0.8, 200}, {1000, 0.01, 0.99, 10}, {1000, 0.5, 0, 500},
      {1000, 0.3, 1, 300},   {10, 0.01, 0.9, 1},  // at least one key is hot
      {1, 0.5, 0.5, 1},                           // one key: every draw is it
  };
  for (const Case& c : cases) {
    KeyChoice k;
    k.kind = KeyKind::kHotspot;
    k.hotFraction = c.fraction;
    k.hotShare = c.share;
    Result<KeyDraw> d = KeyDraw::make(k, c.keys);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->hotKeys(), c.hot) << c.fraction;
    // With every key hot there is no cold key to draw, so the share is 1 whatever was asked for.
    const double want = c.hot == c.keys ? 1.0 : c.share;
    SplitMix g(99);
    constexpr int kDraws = 200000;
    int hot = 0;
    std::vector<int> count(size_t(c.keys), 0);
    for (int i = 0; i < kDraws; ++i) {
      const int64_t key = d->draw(g);
      ASSERT_TRUE(key >= 0 && key < c.keys) << key;
      // The hot keys are the lowest-numbered ones, from 0 up to c.hot, not scattered as in the
      // zipfian kind.
      hot += key < c.hot;
      ++count[size_t(key)];
    }
    // For a share of 0 or 1 the variance is 0. The floor of 1e-9 keeps the limit near 4e-7, well
    // below the 5e-6 of one draw, so even one stray draw fails.
    const double sd = std::sqrt(std::max(want * (1 - want), 1e-9) / kDraws);
    EXPECT_NEAR(double(hot) / kDraws, want, 5 * sd + 1e-12) << c.fraction << ":" << c.share;
    // Uniform within each set: the first hot key against the hot keys' mean.
    if (c.share > 0 && c.hot > 1) {
      // With 1000 keys at 0.2 and 0.8, about 160000 draws fall on 200 keys, 800 each. The limit is
      // then 6 * sqrt(800), about 170.
      EXPECT_NEAR(count[0], double(hot) / double(c.hot), 6 * std::sqrt(double(hot) / c.hot));
    }
  }
}

TEST(Uniform, EveryKeyAlike) {
  const KeyDraw d = made(KeyKind::kUniform, 100);
  SplitMix g(5);
  std::vector<int> count(100, 0);
  constexpr int kDraws = 1000000;
  for (int i = 0; i < kDraws; ++i) ++count[size_t(d.draw(g))];
  // Chi-square of 99 degrees of freedom: far below 200 unless skewed.
  double chi = 0;
  // Each key is expected 1000000 / 100 = 10000 times. An even draw gives a sum near 99 with a
  // standard deviation of about 14, so 200 lies some 7 deviations above.
  for (int c : count) chi += (c - 10000.0) * (c - 10000.0) / 10000.0;
  EXPECT_LT(chi, 200);
}

TEST(KeySource, TheSequenceIsTodaysKeys) {
  for (int worker : {0, 3}) {
    // With no KeyDraw the source falls back to the plain sequence: the generator starts at the
    // workload's seed plus the worker's number, is stepped before each key, and the remainder by
    // 250 is the key.
    KeySource keys(nullptr, 250, 2500, kQuerySeed, worker);
    int64_t s = kQuerySeed + worker;
    for (int i = 0; i < 1000; ++i) {
      s = lcgNext(s);
      ASSERT_EQ(keys.next(), s % 250) << i;
    }
  }
}

TEST(KeySource, EachWorkloadAndWorkerItsOwnStream) {
  const KeyDraw d = made(KeyKind::kUniform, 1000000);
  // Each call makes a new KeySource, so it reads its stream from the beginning. Twenty draws from
  // a million keys make a chance match between two different streams practically impossible.
  auto firstKeys = [&](int64_t workload, int worker) {
    KeySource keys(&d, 1000000, 10000000, workload, worker);
    std::vector<int64_t> out;
    for (int i = 0; i < 20; ++i) out.push_back(keys.next());
    return out;
  };
  EXPECT_EQ(firstKeys(kReadSeed, 0), firstKeys(kReadSeed, 0));
  EXPECT_NE(firstKeys(kReadSeed, 0), firstKeys(kReadSeed, 1));
  EXPECT_NE(firstKeys(kReadSeed, 0), firstKeys(kWriteSeed, 0));
  // And another key seed, another stream.
  KeyChoice c;
  // Same kind and key count as d, which made() builds with seed 1, so the seed alone accounts for
  // a different stream.
  c.kind = KeyKind::kUniform;
  c.seed = 2;
  Result<KeyDraw> other = KeyDraw::make(c, 1000000);
  ASSERT_TRUE(other.has_value());
  KeySource keys(&*other, 1000000, 10000000, kReadSeed, 0);
  std::vector<int64_t> out;
  for (int i = 0; i < 20; ++i) out.push_back(keys.next());
  EXPECT_NE(out, firstKeys(kReadSeed, 0));
}

}  // namespace
}  // namespace wrenmill
