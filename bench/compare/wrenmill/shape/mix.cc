/*
 * Reads a --mix value into a percentage for each operation type, writes a mix back as text, and
 * picks the keys it draws. Parsing tries the preset letters first, then type=percent pairs, and
 * fills the caller's Mix only on success. The preset letter kept there later decides both the text
 * and the default key distribution.
 */
#include "shape/mix.h"

#include "base/text.h"

namespace wrenmill {
namespace {

// Indexed by OpType, so the order must match the enum: the index found here is also the slot in
// percent.
constexpr std::string_view kNames[kOpTypes] = {"read", "update", "insert", "scan", "rmw"};

// YCSB's core workloads: a update heavy, b read mostly, c read only,
// d read latest, e short ranges, f read-modify-write.
struct Preset {
  char name;
  std::array<int, kOpTypes> percent;  // read, update, insert, scan, rmw
};
// Each row must add up to 100 by itself, since a preset returns before the total is checked.
constexpr Preset kPresets[] = {
    {'a', {50, 50, 0, 0, 0}}, {'b', {95, 5, 0, 0, 0}}, {'c', {100, 0, 0, 0, 0}},
    {'d', {95, 0, 5, 0, 0}},  {'e', {0, 0, 5, 95, 0}}, {'f', {50, 0, 0, 0, 50}},
};

}  // namespace

std::string_view opTypeName(int type) { return kNames[type]; }

bool parseMix(std::string_view text, Mix& out, std::string& problem) {
  const std::string head = "--mix " + quoted(text) + ": ";
  for (const Preset& p : kPresets) {
    if (text.size() == 1 && text[0] == p.name) {
      out = Mix{p.percent, p.name};
      return true;
    }
  }
  if (text.find('=') == std::string_view::npos) {
    problem = head + "not a preset a to f nor type=percent pairs";
    return false;
  }
  Mix m;
  std::array<bool, kOpTypes> seen{};
  int total = 0;
  while (true) {
    const size_t comma = text.find(',');
    // Without a comma this takes the rest of the text. A trailing comma, as in "read=100,", leaves
    // an empty last pair, refused as an unknown type.
    const std::string_view pair = text.substr(0, comma);
    const size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq),
                           value = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    int type = -1;
    for (int t = 0; t < kOpTypes; ++t)
      if (name == kNames[t]) type = t;
    if (type < 0) {
      problem =
          head + "unknown operation type " + quoted(name) + " (read, update, insert, scan, rmw)";
      return false;
    }
    if (seen[size_t(type)]) {
      problem = head + std::string(name) + " given twice";
      return false;
    }
    seen[size_t(type)] = true;
    int v = 0;
    // Three digits at most keep v from overflowing; "007" passes as 7.
    bool digits = !value.empty() && value.size() <= 3;
    for (char c : value) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) v = v * 10 + (c - '0');
    }
    if (!digits || v > 100) {
      problem =
          head + std::string(name) + " " + quoted(value) + ": not a whole percent from 0 to 100";
      return false;
    }
    m.percent[size_t(type)] = v;
    total += v;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (total != 100) {
    problem = head + "the percentages add up to " + std::to_string(total) + ", not 100";
    return false;
  }
  out = m;
  return true;
}

std::string mixText(const Mix& m) {
  if (m.preset != 0) return std::string(1, m.preset);
  std::string s;
  for (int t = 0; t < kOpTypes; ++t) {
    // Types come out in enum order, whatever order was given: "scan=10,read=90" becomes
    // "read=90,scan=10".
    if (m.percent[size_t(t)] == 0) continue;
    if (!s.empty()) s += ',';
    s += std::string(kNames[t]) + "=" + std::to_string(m.percent[size_t(t)]);
  }
  return s;
}

KeyChoice mixKeyChoice(const Mix& mix, const KeyChoice& run, bool keysGiven) {
  // Percentages typed out as pairs leave preset 0, so they keep the run's keys even when they
  // equal a preset's.
  if (keysGiven || mix.preset == 0) return run;
  KeyChoice c;
  c.kind = mix.preset == 'd' ? KeyKind::kLatest : KeyKind::kZipfian;
  c.theta = kDefaultTheta;
  c.seed = run.seed;
  return c;
}

}  // namespace wrenmill
