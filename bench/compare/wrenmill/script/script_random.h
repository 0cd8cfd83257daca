// The draws of a script's \set expressions: each worker has its own stream
// (ScriptRandom), seeded from the run's key seed and the worker's index, so
// that the same seed gives the same draws; permute and hash are pure
// functions of their arguments and a seed. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "shape/keys.h"

namespace wrenmill {

// random_zipfian's parameter range, and random_gaussian's smallest one.
inline constexpr double kMinZipfian = 1.001;
inline constexpr double kMaxZipfian = 1000;
inline constexpr double kMinGaussian = 2.0;

class ScriptRandom {
 public:
  // The stream of worker `worker` (0 in a single run) of a run whose key
  // seed is `keySeed`: apart from every other worker's and from the key
  // draws' streams.
  ScriptRandom(uint64_t keySeed, int worker)
      : g_(mix64(mix64(keySeed ^ 0x73637269707421ULL) + mix64(uint64_t(worker) + 1))) {}

  uint64_t next() { return g_.next(); }
  // A double in (0, 1]: 53 random bits.
  double open01() { return double((g_.next() >> 11) + 1) * 0x1.0p-53; }

  // Each draw an integer from lo to hi inclusive (lo <= hi, checked by the
  // caller), with the distribution pgbench documents for its function of
  // the same name.
  int64_t uniform(int64_t lo, int64_t hi) {
    const uint64_t w = uint64_t(hi) - uint64_t(lo) + 1;  // 0 for the whole 64-bit range
    const uint64_t r = g_.next();
    return int64_t(uint64_t(lo) + (w == 0 ? r : scaled(r, w)));
  }
  // Value i with probability f(i) - f(i+1), f(x) = exp(-p (x-lo) / (hi-lo+1)) / (1 - exp(-p)); p >
  // 0.
  int64_t exponential(int64_t lo, int64_t hi, double p);
  // A standard normal truncated to (-p, p) laid over lo .. hi; p >= 2.
  int64_t gaussian(int64_t lo, int64_t hi, double p);
  // Value lo + k - 1 with probability k^-s / sum_{j=1..n} j^-s, n = hi-lo+1,
  // s from kMinZipfian to kMaxZipfian: Devroye's rejection method.
  int64_t zipfian(int64_t lo, int64_t hi, double s);

 private:
  SplitMix g_;
};

// MurmurHash2's 64-bit form (MurmurHash64A) of `len` bytes.
uint64_t murmur64a(const void* data, size_t len, uint64_t seed);
// hash(v, seed): MurmurHash64A of v's 8 bytes, little-endian, as a signed value.
int64_t hashValue(int64_t v, int64_t seed);

// permute(i, size, seed): the position of i modulo size in a pseudorandom
// permutation of 0 .. size-1 chosen by seed; size >= 1.
int64_t permute(int64_t i, int64_t size, int64_t seed);

// The index of the script a unit runs, drawn with probability proportional
// to its weight. `cumulative` holds the running sums of the weights (the
// last one the total, at least 1).
inline size_t pickScript(std::span<const uint64_t> cumulative, SplitMix& g) {
  const uint64_t r = scaled(g.next(), cumulative.back());
  size_t i = 0;
  while (r >= cumulative[i]) ++i;
  return i;
}

}  // namespace wrenmill
