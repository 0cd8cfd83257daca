/*
 * Parses the choice of how keys are drawn and prepares what the draws need. parseKeys turns text
 * into a KeyChoice; KeyDraw::make turns that and a key count into a hot range with a threshold for
 * hotspot, or into alias tables, which spread uneven weights over equal slots, for zipfian and
 * latest. KeyDraw::probability works back from that prepared state, rounding included, and
 * KeySource seeds one worker's own stream.
 */
#include "shape/keys.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace wrenmill {

std::string_view keyKindName(KeyKind k) {
  switch (k) {
    case KeyKind::kSequence:
      return "sequence";
    case KeyKind::kUniform:
      return "uniform";
    case KeyKind::kZipfian:
      return "zipfian";
    case KeyKind::kLatest:
      return "latest";
    case KeyKind::kHotspot:
      return "hotspot";
  }
  return "";
}

namespace {

// A plain decimal number: digits, then optionally a point and digits.
bool parseDecimal(std::string_view s, double& out) {
  const size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view frac =
      point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (whole.empty() || (point != std::string_view::npos && frac.empty())) return false;
  // from_chars alone would also take "1e3", "inf" or "-1"; the digit test rejects them, and a
  // second point too.
  for (std::string_view part : {whole, frac})
    for (char c : part)
      if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

}  // namespace

bool parseKeys(std::string_view text, KeyChoice& out, std::string& problem) {
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const bool params = colon != std::string_view::npos;
  const std::string_view rest = params ? text.substr(colon + 1) : std::string_view();
  // A copy, so that a refused text leaves `out` untouched and an accepted one keeps fields not set
  // here.
  KeyChoice c = out;
  c.theta = kDefaultTheta;
  c.hotFraction = 0.2;
  c.hotShare = 0.8;
  if (name == "zipfian") {
    c.kind = KeyKind::kZipfian;
    if (params && (!parseDecimal(rest, c.theta) || c.theta <= 0 || c.theta > kMaxTheta)) {
      problem = "THETA must be a number above 0 and at most 10";
      return false;
    }
  } else if (name == "hotspot") {
    c.kind = KeyKind::kHotspot;
    if (params) {
      const size_t second = rest.find(':');
      if (second == std::string_view::npos) {
        problem = "hotspot takes FRACTION and SHARE together (hotspot:0.2:0.8)";
        return false;
      }
      if (!parseDecimal(rest.substr(0, second), c.hotFraction) || c.hotFraction <= 0 ||
          c.hotFraction >= 1) {
        problem = "FRACTION must be a number above 0 and below 1";
        return false;
      }
      if (!parseDecimal(rest.substr(second + 1), c.hotShare) || c.hotShare > 1) {
        problem = "SHARE must be a number from 0 to 1";
        return false;
      }
    }
  } else if (!params && (name == "sequence" || name == "uniform" || name == "latest")) {
    c.kind = name == "sequence"  ? KeyKind::kSequence
             : name == "uniform" ? KeyKind::kUniform
                                 : KeyKind::kLatest;
  } else {
    problem = "not sequence, uniform, zipfian[:THETA], latest or hotspot[:FRACTION:SHARE]";
    return false;
  }
  out = c;
  return true;
}

namespace {

// 2^32 * x for x in [0, 1], as a slot's cut: at most 2^32 - 1.
uint32_t cutOf(long double x) {
  const long double c = std::floor(x * 4294967296.0L + 0.5L);
  if (c <= 0) return 0;
  return c >= 4294967295.0L ? 4294967295u : uint32_t(c);
}

}  // namespace

Result<KeyDraw> KeyDraw::make(const KeyChoice& c, int64_t keys) {
  KeyDraw d;
  d.choice_ = c;
  d.n_ = keys < 1 ? 1 : keys;
  const int64_t n = d.n_;
  if (c.kind == KeyKind::kHotspot) {
    d.hot_ = std::llround(c.hotFraction * double(n));
    // Rounding can give 0, as for 0.2 of 2 keys, yet the hot range needs a key.
    if (d.hot_ < 1) d.hot_ = 1;
    if (d.hot_ > n) d.hot_ = n;
    // Also set when no cold key is left: probability relies on it to avoid dividing by n_ - hot_ =
    // 0.
    d.hotAll_ = d.hot_ == n || c.hotShare >= 1;
    const long double cut = std::floor(c.hotShare * 18446744073709551616.0L);
    d.hotCut_ = cut >= 18446744073709551615.0L ? UINT64_MAX : uint64_t(cut);
    return d;
  }
  if (!c.zipfian()) return d;
  if (n > kMaxTableKeys)
    return std::unexpected(layerError("--keys " + std::string(keyKindName(c.kind)) + ": " +
                                      std::to_string(n) + " keys, more than its tables hold (" +
                                      std::to_string(kMaxTableKeys) + ")"));
  const auto bytes = size_t(n) * sizeof(uint32_t);
  d.cut_.reset(static_cast<uint32_t*>(std::malloc(bytes)));
  d.alias_.reset(static_cast<uint32_t*>(std::malloc(bytes)));
  // Zipfian's ranks are laid over the keys by a random permutation; latest's
  // draws are the ranks themselves.
  Table perm;
  if (c.kind == KeyKind::kZipfian) perm.reset(static_cast<uint32_t*>(std::malloc(bytes)));
  if (!d.cut_ || !d.alias_ || (c.kind == KeyKind::kZipfian && !perm))
    return std::unexpected(layerError("cannot reserve memory for the key tables of " +
                                      std::to_string(n) + " keys: out of memory"));
  if (perm) {
    uint32_t* p = perm.get();
    for (int64_t i = 0; i < n; ++i) p[i] = uint32_t(i);
    SplitMix g(mix64(c.seed ^ 0x7065726d75746521u));
    // A Fisher-Yates shuffle: the same seed and key count give the same layout.
    for (int64_t i = n - 1; i > 0; --i) std::swap(p[i], p[scaled(g.next(), uint64_t(i) + 1)]);
  }
  auto key = [&](int64_t rank) { return perm ? perm.get()[rank] : uint32_t(rank); };

  // Rank r (from 0) weighs (r+1)^-theta; q(r) is its weight scaled so that
  // the mean is 1, decreasing in r. The sum is taken from the smallest term.
  const long double theta = c.theta;
  long double sum = 0;
  for (int64_t r = n; r >= 1; --r) sum += std::pow(static_cast<long double>(r), -theta);
  auto q = [&](int64_t r) {
    return static_cast<long double>(n) * std::pow(static_cast<long double>(r + 1), -theta) / sum;
  };
  // The weights are sorted, so the heavy ranks (q >= 1) are a prefix: the
  // light ranks, from the last, each fill their slot up from the current
  // heavy rank `l`, which turns light when its remainder drops below 1 and
  // then fills up from the next, l + 1.
  uint32_t* cut = d.cut_.get();
  uint32_t* alias = d.alias_.get();
  int64_t l = 0;
  long double rest = q(0);
  int64_t s = n - 1;
  // Each pass settles slot `s` for good. With 4 keys and theta 1, q is 1.92, 0.96, 0.64, 0.48:
  // rank 3 keeps 0.48 and takes 0.52 from rank 0, leaving it 1.40; rank 2 takes 0.36, leaving
  // 1.04; rank 1 takes 0.04, leaving 1 for rank 0's own slot.
  while (s > l) {
    const long double qs = q(s);
    if (qs >= 1) break;  // every rank left weighs exactly 1
    cut[key(s)] = cutOf(qs);
    alias[key(s)] = key(l);
    rest -= 1 - qs;
    --s;
    // With 0.7 left, slot `l` keeps 0.7 and borrows 0.3 from the next rank's weight. `l < s` stops
    // rounding errors from carrying this past the last unsettled rank.
    while (rest < 1 && l < s) {
      cut[key(l)] = cutOf(rest);
      alias[key(l)] = key(l + 1);
      ++l;
      rest = q(l) - (1 - rest);
    }
  }
  // malloc leaves the tables unset, so the leftover slots must be written too. The largest cut is
  // one short of 2^32; a slot that is its own alias gives that missing part back to the same key.
  for (int64_t r = l; r <= s; ++r) {
    cut[key(r)] = 4294967295u;
    alias[key(r)] = key(r);
  }
  return d;
}

double KeyDraw::probability(int64_t k) const {
  const double n = double(n_);
  switch (choice_.kind) {
    case KeyKind::kZipfian:
    case KeyKind::kLatest: {
      long double p = 0;
      // Slots are equally likely and split between their own key and their alias, so the whole
      // table is read on each call. With 4 keys and theta 1, rank 0 gets (1 + 0.52 + 0.36 + 0.04)
      // / 4 = 0.48.
      for (int64_t j = 0; j < n_; ++j) {
        const long double own = cut_.get()[j] / 4294967296.0L;
        if (j == k) p += own;
        if (int64_t(alias_.get()[j]) == k) p += 1 - own;
      }
      return double(p / n);
    }
    case KeyKind::kHotspot: {
      if (hotAll_) return k < hot_ ? 1.0 / double(hot_) : 0.0;
      const long double share = hotCut_ / 18446744073709551616.0L;
      // For 10 keys at 0.2 and 0.8, each of the 2 hot keys has 0.4 and each of the 8 others 0.025.
      return double(k < hot_ ? share / hot_ : (1 - share) / (n_ - hot_));
    }
    default:
      return 1.0 / n;
  }
}

// A null `draw` is allowed and counts as key seed 0. The worker's index goes into both s_ and g_,
// so that workers given the same seeds start apart.
KeySource::KeySource(const KeyDraw* draw, int64_t kmod, int64_t items, int64_t workloadSeed,
                     int worker)
    : draw_(draw),
      s_(workloadSeed + worker),
      kmod_(kmod),
      items_(items),
      g_(mix64(mix64(draw != nullptr ? draw->choice().seed : 0) + uint64_t(workloadSeed)) +
         mix64(uint64_t(worker) + 1)) {}

}  // namespace wrenmill
