// A client's mix of operations: the share of each operation type, read
// from --mix as a preset (YCSB's core workloads a to f) or as proportions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shape/keys.h"

namespace wrenmill {

// The types a client draws from, in the order --mix names them.
enum class OpType { kRead, kUpdate, kInsert, kScan, kRmw };
inline constexpr int kOpTypes = 5;

// "read", "update", "insert", "scan", "rmw".
std::string_view opTypeName(int type);

struct Mix {
  std::array<int, kOpTypes> percent{};  // of each type, adding up to 100
  char preset = 0;                      // 'a' .. 'f' when given by name; 0 otherwise

  int operator[](OpType t) const { return percent[size_t(t)]; }
};

// Reads `text`: a preset's letter, or type=P pairs joined by commas, each
// type at most once, P a whole number from 0 to 100, adding up to 100.
// False with `problem` set to the line that says what is wrong.
bool parseMix(std::string_view text, Mix& out, std::string& problem);

// As the lines and the document name it: the preset's letter, or the
// proportions of the types above 0 ("read=90,scan=10").
std::string mixText(const Mix& m);

// The keys a client's mix draws: a preset's own distribution when --keys
// chose none (YCSB's zipfian, exponent 0.99, for a, b, c, e and f; latest
// for d; the run's key seed), else the run's keys.
KeyChoice mixKeyChoice(const Mix& mix, const KeyChoice& run, bool keysGiven);

// Scanned rows at most of --scan-length.
inline constexpr int64_t kMaxScanLength = 1'000'000;

// A scan's length without --scan-length: a fixed 10 items, or under preset
// e the most a drawn length can be (YCSB's maxscanlength).
inline constexpr int64_t kScanLength = 10;
inline constexpr int64_t kPresetScanLength = 100;

// Under preset e each scan's length is drawn uniformly from 1 to
// --scan-length; under any other mix every scan reads --scan-length items.
inline bool drawsScanLength(const Mix& m) { return m.preset == 'e'; }

}  // namespace wrenmill
