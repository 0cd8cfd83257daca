/*
 * Checks random draws against their distributions by chi-square, and the permutation, the hash and
 * the weighted pick by properties that can be stated outright. checkShares draws from a generator
 * with a fixed seed, counts each value and passes the counts to chiSquare; the statistic has to
 * stay below critical() for its degrees of freedom. Because the seeds are fixed, a failure after a
 * change means that the draws have changed and is not a matter of luck from one run to the next.
 */
#include "script/script_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace wrenmill {
namespace {

// Pearson's chi-square of `counts` against the probabilities `p` (which
// sum to 1), bins expected to hold fewer than 5 draws merged into one;
// with the degrees of freedom.
struct Chi {
  double stat = 0;
  int df = 0;
};
Chi chiSquare(const std::vector<int64_t>& counts, const std::vector<double>& p, int64_t draws) {
  Chi c;
  double restSeen = 0, restWant = 0;
  int bins = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    const double want = p[i] * double(draws);
    // The chi-square approximation is poor for bins that expect only a few draws, so these are
    // judged together as one.
    if (want < 5) {
      restSeen += double(counts[i]);
      restWant += want;
      continue;
    }
    c.stat += (double(counts[i]) - want) * (double(counts[i]) - want) / want;
    ++bins;
  }
  if (restWant > 0) {
    c.stat += (restSeen - restWant) * (restSeen - restWant) / restWant;
    ++bins;
  }
  // One less than the number of bins, as the counts have to add up to `draws`. A single bin gives
  // 0, which checkShares rejects before critical() would divide by it.
  c.df = bins - 1;
  return c;
}
// The chi-square value exceeded with probability 0.001 (Wilson-Hilferty).
double critical(int df) {
  // The point that a standard normal value exceeds with probability 0.001. For df = 5 the formula
  // gives about 20.75.
  const double z = 3.0902;
  const double k = df;
  const double t = 1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k));
  return k * t * t * t;
}

// Draws `draws` values from lo .. hi and checks their shares against `p`.
void checkShares(const char* what, int64_t lo, int64_t hi, const std::vector<double>& p,
                 const std::function<int64_t(ScriptRandom&)>& draw, int64_t draws = 200000) {
  ScriptRandom r(7, 0);
  // One counter for each value with both ends included: 1 .. 6 needs 6. `p` has to have the same
  // length and order.
  std::vector<int64_t> counts(size_t(hi - lo + 1));
  for (int64_t i = 0; i < draws; ++i) {
    const int64_t v = draw(r);
    // Fatal, because v becomes an index just below. A failure leaves only this helper, and the
    // calling test goes on.
    ASSERT_GE(v, lo) << what;
    ASSERT_LE(v, hi) << what;
    ++counts[size_t(v - lo)];
  }
  const Chi c = chiSquare(counts, p, draws);
  ASSERT_GE(c.df, 1) << what;
  EXPECT_LT(c.stat, critical(c.df)) << what << " chi-square with " << c.df << " degrees of freedom";
}

TEST(ScriptRandom, Uniform) {
  checkShares("random(1, 6)", 1, 6, std::vector<double>(6, 1.0 / 6),
              [](ScriptRandom& r) { return r.uniform(1, 6); });
  checkShares("random(-50, 49)", -50, 49, std::vector<double>(100, 0.01),
              [](ScriptRandom& r) { return r.uniform(-50, 49); });
  // The whole 64-bit range, and one value.
  ScriptRandom r(7, 0);
  // The number of values here is 2^64, which wraps to 0 when hi - lo + 1 is computed in 64 bits.
  EXPECT_NE(r.uniform(INT64_MIN, INT64_MAX), r.uniform(INT64_MIN, INT64_MAX));
  EXPECT_EQ(r.uniform(INT64_MAX, INT64_MAX), INT64_MAX);
}

TEST(ScriptRandom, Exponential) {
  for (double param : {0.5, 2.0, 10.0}) {
    const int64_t lo = 10, hi = 29;
    const double w = double(hi - lo + 1);
    // f falls by exactly 1 between lo and hi + 1, so the differences between neighbours are the
    // shares and sum to 1. With param 0.5 the first of the 20 values gets about 0.063, against
    // 0.05 if all were equal.
    auto f = [&](double x) { return std::exp(-param * (x - lo) / w) / (1 - std::exp(-param)); };
    std::vector<double> p;
    for (int64_t i = lo; i <= hi; ++i) p.push_back(f(double(i)) - f(double(i + 1)));
    checkShares("random_exponential", lo, hi, p,
                [&](ScriptRandom& r) { return r.exponential(lo, hi, param); });
  }
}

TEST(ScriptRandom, Gaussian) {
  for (double param : {2.0, 3.5, 8.0}) {
    const int64_t lo = 0, hi = 19;
    const double w = double(hi - lo + 1);
    const double mu = (lo + hi) / 2.0;
    auto phi = [](double z) { return 0.5 * (1 + std::erf(z / std::sqrt(2.0))); };
    // Each value owns the half unit on either side of it. From -0.5 to 19.5 the argument of phi
    // runs from -param to param, and the divisor is the normal mass in that span, so the shares
    // sum to 1.
    auto f = [&](double x) { return phi(2.0 * param * (x - mu) / w) / (2.0 * phi(param) - 1); };
    std::vector<double> p;
    for (int64_t i = lo; i <= hi; ++i) p.push_back(f(i + 0.5) - f(i - 0.5));
    checkShares("random_gaussian", lo, hi, p,
                [&](ScriptRandom& r) { return r.gaussian(lo, hi, param); });
  }
}

TEST(ScriptRandom, Zipfian) {
  // Shares against k^-s / sum_{j=1..n} j^-s.
  for (double s : {1.001, 1.5, 2.0, 5.0, 1000.0}) {
    // With s = 1000 nearly all the weight is on the first value. 2^-1000 is still above zero in a
    // double, so the other 39 bins merge into one and df is 1.
    const int64_t lo = 100, hi = 139;
    std::vector<double> p;
    double sum = 0;
    for (int64_t k = 1; k <= hi - lo + 1; ++k) sum += std::pow(double(k), -s);
    for (int64_t k = 1; k <= hi - lo + 1; ++k) p.push_back(std::pow(double(k), -s) / sum);
    checkShares(
        "random_zipfian", lo, hi, p, [&](ScriptRandom& r) { return r.zipfian(lo, hi, s); },
        s < 1.01 ? 40000 : 200000);
  }
}

TEST(ScriptRandom, SameSeedSameDraws) {
  // The arguments are the seed and the worker; a change in either has to give another stream. A
  // chance match is about 1 in a million for each draw, so 3 in 100 would mean that the streams
  // are related.
  ScriptRandom a(5, 2), b(5, 2), otherWorker(5, 3), otherSeed(6, 2);
  int sameWorker = 0, sameSeed = 0;
  for (int i = 0; i < 100; ++i) {
    const int64_t x = a.uniform(0, 1000000);
    EXPECT_EQ(x, b.uniform(0, 1000000));
    sameWorker += x == otherWorker.uniform(0, 1000000);
    sameSeed += x == otherSeed.uniform(0, 1000000);
  }
  EXPECT_LT(sameWorker, 3);
  EXPECT_LT(sameSeed, 3);
}

TEST(ScriptRandom, PermuteIsAPermutation) {
  for (int64_t size : {1, 2, 3, 7, 64, 65, 100, 1000, 4097}) {
    for (int64_t seed : {0, 1, 12345, -9}) {
      // If `size` inputs all land in 0 .. size - 1 and no value comes twice, each value is hit
      // exactly once, which is what makes it a permutation.
      std::vector<bool> seen(static_cast<size_t>(size));
      int64_t fixed = 0;
      for (int64_t i = 0; i < size; ++i) {
        const int64_t v = permute(i, size, seed);
        ASSERT_GE(v, 0) << size;
        ASSERT_LT(v, size) << size;
        ASSERT_FALSE(seen[size_t(v)])
            << "size " << size << " seed " << seed << ": " << v << " twice";
        seen[size_t(v)] = true;
        fixed += v == i;
      }
      // Not the identity (about one fixed point is expected).
      if (size >= 64) {
        EXPECT_LT(fixed, 10) << size;
      }
      // i is taken modulo size.
      EXPECT_EQ(permute(size + 1, size, seed), permute(1 % size, size, seed));
      // A negative i has to wrap to the end, while C++'s own % would leave -1 as it is.
      EXPECT_EQ(permute(-1, size, seed), permute(size - 1, size, seed));
    }
  }
  int same = 0;
  // Two unrelated orders of 1000 values agree in about one place.
  for (int64_t i = 0; i < 1000; ++i) same += permute(i, 1000, 1) == permute(i, 1000, 2);
  EXPECT_LT(same, 10);
  // The largest size: still inside.
  const int64_t v = permute(INT64_MAX - 1, INT64_MAX, 3);
  EXPECT_GE(v, 0);
  EXPECT_LT(v, INT64_MAX);
}

TEST(ScriptRandom, MurmurHash64A) {
  // The algorithm's published verification code: key i of bytes 0 .. i-1
  // hashed with seed 256 - i, the 256 hashes (little-endian) hashed with
  // seed 0, the first 4 bytes of that.
  uint8_t key[256];
  uint8_t hashes[256 * 8];
  for (int i = 0; i < 256; ++i) {
    key[i] = uint8_t(i);
    const uint64_t h = murmur64a(key, size_t(i), uint64_t(256 - i));
    for (int b = 0; b < 8; ++b) hashes[i * 8 + b] = uint8_t(h >> (8 * b));
  }
  const uint64_t all = murmur64a(hashes, sizeof hashes, 0);
  EXPECT_EQ(uint32_t(all), 0x1F0D3804u);
  // hash(v, seed) is the hash of v's 8 bytes, little-endian.
  for (int64_t v : {int64_t(0), int64_t(1), int64_t(-1), INT64_MIN, int64_t(123456789)}) {
    for (int64_t seed : {int64_t(0), int64_t(1), int64_t(-5)}) {
      uint8_t bytes[8];
      for (int b = 0; b < 8; ++b) bytes[b] = uint8_t(uint64_t(v) >> (8 * b));
      EXPECT_EQ(uint64_t(hashValue(v, seed)), murmur64a(bytes, 8, uint64_t(seed))) << v;
    }
  }
}

TEST(ScriptRandom, PickScriptByWeight) {
  // pickScript takes running totals, so each script's share is the step up from the entry before
  // it: 1, 3 and 6 out of 10.
  const uint64_t cumulative[] = {1, 4, 10};  // weights 1, 3, 6
  SplitMix g(9);
  int64_t counts[3] = {};
  const int64_t draws = 100000;
  for (int64_t i = 0; i < draws; ++i) ++counts[pickScript(cumulative, g)];
  const Chi c = chiSquare({counts[0], counts[1], counts[2]}, {0.1, 0.3, 0.6}, draws);
  EXPECT_LT(c.stat, critical(c.df));
  // With a single script the index has to be 0 whatever is drawn.
  const uint64_t one[] = {5};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pickScript(one, g), 0u);
}

}  // namespace
}  // namespace wrenmill
