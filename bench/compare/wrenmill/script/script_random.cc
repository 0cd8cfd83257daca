#include "script/script_random.h"

#include <cmath>
#include <cstring>

namespace wrenmill {

namespace {

// The width hi - lo + 1 of a range, 0 for the full 64-bit one.
uint64_t width(int64_t lo, int64_t hi) { return uint64_t(hi) - uint64_t(lo) + 1; }

// lo + the offset floor(w * x) for x in [0, 1), kept inside the range.
int64_t placed(int64_t lo, int64_t hi, double x) {
  const uint64_t w = width(lo, hi);
  const long double span = w == 0 ? 18446744073709551616.0L : static_cast<long double>(w);
  auto off = static_cast<long double>(x) * span;
  uint64_t k = off >= 18446744073709551615.0L ? UINT64_MAX : uint64_t(off);
  if (w != 0 && k >= w) k = w - 1;
  return int64_t(uint64_t(lo) + k);
}

}  // namespace

int64_t ScriptRandom::exponential(int64_t lo, int64_t hi, double p) {
  const double cut = std::exp(-p);
  // P(x >= t) = (exp(-p t) - cut) / (1 - cut) for t in [0, 1).
  double x = -std::log(cut + (1 - cut) * open01()) / p;
  if (!(x < 1)) x = std::nextafter(1.0, 0.0);
  if (x < 0) x = 0;
  return placed(lo, hi, x);
}

int64_t ScriptRandom::gaussian(int64_t lo, int64_t hi, double p) {
  double z;
  do {
    // Box-Muller: one normal from two uniforms in (0, 1].
    const double u = open01();
    const double v = open01();
    z = std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  } while (z <= -p || z >= p);
  return placed(lo, hi, (z + p) / (2 * p));
}

int64_t ScriptRandom::zipfian(int64_t lo, int64_t hi, double s) {
  const uint64_t w = width(lo, hi);
  const long double n = w == 0 ? 18446744073709551616.0L : static_cast<long double>(w);
  const double b = std::pow(2.0, s - 1);
  for (;;) {
    const double u = open01();
    const double v = open01();
    const double x = std::floor(std::pow(u, -1.0 / (s - 1)));
    if (!(x >= 1) || static_cast<long double>(x) > n || x >= 0x1.0p64)
      continue;  // beyond the range: again
    const double t = std::pow(1 + 1 / x, s - 1);
    if (v * x * (t - 1) / (b - 1) <= t / b) return int64_t(uint64_t(lo) + (uint64_t(x) - 1));
  }
}

uint64_t murmur64a(const void* data, size_t len, uint64_t seed) {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
  constexpr int r = 47;
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t h = seed ^ (uint64_t(len) * m);
  const size_t blocks = len / 8;
  for (size_t i = 0; i < blocks; ++i) {
    uint64_t k = 0;
    for (int j = 7; j >= 0; --j) k = (k << 8) | p[i * 8 + size_t(j)];
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  const unsigned char* tail = p + blocks * 8;
  const size_t rest = len & 7;
  if (rest != 0) {
    for (size_t j = rest; j-- > 0;) h ^= uint64_t(tail[j]) << (8 * j);
    h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

int64_t hashValue(int64_t v, int64_t seed) {
  // One 8-byte block: the loop above with the value as its word.
  constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
  uint64_t k = uint64_t(v) * m;
  k ^= k >> 47;
  k *= m;
  uint64_t h = (uint64_t(seed) ^ (8 * m)) ^ k;
  h *= m;
  h ^= h >> 47;
  h *= m;
  h ^= h >> 47;
  return int64_t(h);
}

int64_t permute(int64_t i, int64_t size, int64_t seed) {
  const auto n = uint64_t(size);
  if (n <= 1) return 0;
  int64_t r = i % size;
  uint64_t x = uint64_t(r < 0 ? r + size : r);
  // A bijection of 0 .. 2^bits - 1 (bits the fewest that hold size - 1)
  // from rounds of an odd multiplier, an addition and an xor-shift, each
  // invertible modulo 2^bits; values at or beyond size walk on until they
  // land inside, which keeps it a bijection of 0 .. size-1.
  const int bits = 64 - __builtin_clzll(n - 1);
  const uint64_t mask = bits == 64 ? UINT64_MAX : (uint64_t(1) << bits) - 1;
  const int shift = (bits + 1) / 2;
  uint64_t k[6];
  SplitMix g(mix64(uint64_t(seed) ^ 0x7065726d757465ULL));
  for (uint64_t& w : k) w = g.next();
  do {
    for (int round = 0; round < 3; ++round) {
      x = (x * (k[2 * round] | 1) + k[2 * round + 1]) & mask;
      x ^= x >> shift;
    }
  } while (x >= n);
  return int64_t(x);
}

}  // namespace wrenmill
