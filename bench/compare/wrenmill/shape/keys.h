// Which keys the read, query and write workloads (and every concurrent
// worker) ask for: the fixed key sequence, as ever, or a distribution over
// the seed's keys 0 .. kmod-1 drawn from a seeded stream.
//
// A distribution is built once for the run, before the store is created
// (KeyDraw: the tables it needs, shared read-only by every workload and
// worker); each operation then draws from its own stream (KeySource), so
// two runs with the same seed do the same work, and no draw allocates.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "shape/rules.h"

namespace wrenmill {

enum class KeyKind { kSequence, kUniform, kZipfian, kLatest, kHotspot };

// The kind's name on the command line and in the document.
std::string_view keyKindName(KeyKind k);

// Zipfian's exponent when --keys gives none, and latest's always.
inline constexpr double kDefaultTheta = 0.99;
// The largest exponent taken: beyond it the first key gets nearly every draw.
inline constexpr double kMaxTheta = 10;
// The draws' seed when --key-seed gives none.
inline constexpr uint64_t kDefaultKeySeed = 1;
// Keys a table-built distribution (zipfian, latest) takes at most: its
// tables hold 32-bit entries.
inline constexpr int64_t kMaxTableKeys = 4294967295;

// What --keys and --key-seed ask for.
struct KeyChoice {
  KeyKind kind = KeyKind::kSequence;
  double theta = kDefaultTheta;  // zipfian and latest: the exponent
  double hotFraction = 0.2;      // hotspot: the share of the keys that are hot
  double hotShare = 0.8;         // hotspot: the share of operations that go to them
  uint64_t seed = kDefaultKeySeed;

  // Zipfian and latest draw from a zipfian distribution.
  bool zipfian() const { return kind == KeyKind::kZipfian || kind == KeyKind::kLatest; }
};

// Reads a --keys value, "sequence", "uniform", "zipfian", "zipfian:THETA",
// "latest", "hotspot" or "hotspot:FRACTION:SHARE", into `out` (its seed
// kept); false with `problem` saying what is wrong. THETA above 0 and at
// most kMaxTheta; FRACTION above 0 and below 1; SHARE from 0 to 1; each a
// plain decimal number ("0.99", "1", "2.5").
bool parseKeys(std::string_view text, KeyChoice& out, std::string& problem);

// Splitmix64: the draws' generator, one 64-bit word of state.
inline uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}
class SplitMix {
 public:
  explicit SplitMix(uint64_t state) : s_(state) {}
  uint64_t next() { return mix64(s_ += 0x9E3779B97F4A7C15u); }

 private:
  uint64_t s_;
};

// r scaled to 0 .. n-1: the high word of r * n.
inline uint64_t scaled(uint64_t r, uint64_t n) {
  return uint64_t((static_cast<unsigned __int128>(r) * n) >> 64);
}

// The run's distribution over the keys 0 .. keys-1, built once, then only
// read (by several threads at once in a concurrent run).
//
// Zipfian: key ranks 1 .. n with probability proportional to rank^-theta,
// the ranks laid over the keys by a random permutation from the seed, so
// that hot keys are not neighbours and each key has its rank's exact
// probability. Latest: the same over ranks of recency (rank 0 the most
// recently inserted key), theta kDefaultTheta. Both use an alias table:
// one slot drawn uniformly, then the slot's own entry or its alias, each
// a 32-bit word; 8 bytes per key. Hotspot: the first FRACTION of the keys
// (at least one, rounded) get SHARE of the draws, uniformly; the rest the
// remainder. Uniform: every key alike.
class KeyDraw {
 public:
  // Builds the distribution of `c` over `keys` keys (at least 1); fails
  // when its tables cannot be had, or a table-built one has more than
  // kMaxTableKeys keys.
  static Result<KeyDraw> make(const KeyChoice& c, int64_t keys);
  // Bytes make() takes for `c` over `keys` keys at most, while it builds.
  static uint64_t tableBytes(const KeyChoice& c, int64_t keys) {
    if (!c.zipfian() || keys < 1) return 0;
    return uint64_t(keys) * (c.kind == KeyKind::kZipfian ? 12 : 8);
  }

  const KeyChoice& choice() const { return choice_; }
  int64_t keys() const { return n_; }

  // One draw from the stream `g`: a key, or for latest a rank of recency.
  int64_t draw(SplitMix& g) const {
    const uint64_t r = g.next();
    switch (choice_.kind) {
      case KeyKind::kZipfian:
      case KeyKind::kLatest: {
        const uint64_t slot = scaled(r, uint64_t(n_));
        const auto f = uint32_t(g.next() >> 32);
        return f < cut_.get()[slot] ? int64_t(slot) : int64_t(alias_.get()[slot]);
      }
      case KeyKind::kHotspot: {
        const uint64_t r2 = g.next();
        if (r < hotCut_ || hotAll_) return int64_t(scaled(r2, uint64_t(hot_)));
        return hot_ + int64_t(scaled(r2, uint64_t(n_ - hot_)));
      }
      default:
        return int64_t(scaled(r, uint64_t(n_)));
    }
  }

  // The exact probability of key (or rank) `k` that the table gives a
  // draw: its slot's own share plus what other slots pass to it as their
  // alias. For the tests; O(n).
  double probability(int64_t k) const;
  // Hotspot: how many keys are hot.
  int64_t hotKeys() const { return hot_; }

 private:
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  using Table = std::unique_ptr<uint32_t[], Free>;

  KeyChoice choice_;
  int64_t n_ = 1;
  Table cut_;            // zipfian, latest: a slot keeps itself when the draw is below its cut
  Table alias_;          // ... and gives its alias otherwise
  int64_t hot_ = 0;      // hotspot: keys 0 .. hot_-1 are hot
  uint64_t hotCut_ = 0;  // hotspot: a first word below it picks a hot key
  bool hotAll_ = false;  // hotspot: every draw is hot (SHARE 1)
};

class KeySource {
 public:
  KeySource(const KeyDraw* draw, int64_t kmod, int64_t items, int64_t workloadSeed, int worker);

  int64_t next() {
    if (draw_ == nullptr) {
      s_ = lcgNext(s_);
      return s_ % kmod_;
    }
    return drawn();
  }

  // Latest: the object's inserts, keyed base + i*step for i = 0, 1, ...,
  // count among the most recent keys once made.
  void recentInserts(uint64_t base, uint64_t step) {
    recentBase_ = base;
    recentStep_ = step;
  }
  void noteInserted(bool made) { recent_ += made; }

 private:
  int64_t drawn() {
    const int64_t k = draw_->draw(g_);
    if (draw_->choice().kind != KeyKind::kLatest) return k;
    if (k < recent_)
      return static_cast<int64_t>(recentBase_ + uint64_t(recent_ - 1 - k) * recentStep_);
    // The (k - recent_)-th most recent seed item, item items - (k - recent_).
    const int64_t m = (items_ - (k - recent_)) % kmod_;
    return m < 0 ? m + kmod_ : m;
  }

  const KeyDraw* draw_;
  int64_t s_;  // the sequence's state
  int64_t kmod_;
  int64_t items_;
  SplitMix g_;
  int64_t recent_ = 0;  // latest: inserts noted
  uint64_t recentBase_ = 0;
  uint64_t recentStep_ = 0;
};

}  // namespace wrenmill
