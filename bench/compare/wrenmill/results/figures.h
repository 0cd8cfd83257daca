// One record per figure: what a workload's or a role's result hands the
// report, in order, so that the text lines (report.h) and the JSON
// document (json_report.h) write every figure the same generic way, and a
// new figure is one line in the list where its result is turned into
// figures (figures.cc).
//
// A list's figures are in sections; each format writes the sections in its
// own order (the lines' and the document's layouts differ, and both stay
// as they were), the figures of a section in list order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "measure/latency_histogram.h"
#include "results/results.h"
#include "store/worker_hooks.h"

namespace wrenmill {

// How a figure's value is written: on a text line / in the document.
enum class FigureKind {
  kCount,        // a whole number: 42 / 42
  kOpsPerSec,    // thousandths of an operation per second: whole at 10
                 // and above, with its decimals below (opsPerSecText) / milliText
  kWholeRate,    // thousandths: its whole part / milliText (a workload's line)
  kRateAsked,    // billionths of an operation per second: rateText / the same, a number
  kSeconds,      // nanoseconds as seconds (secondsText) / the same, a number
  kBytes,        // a byte count, negative when not known: "-" / null
  kNanos,        // nanoseconds: name_us, truncated to whole microseconds / name_ns
  kFlag,         // yes or no / true or false
  kText,         // a word / a string
  kNumberText,   // / a number already in decimal
  kLatency,      // a histogram: "P50 P99" in whole microseconds, each "-" when empty /
                 // its percentiles_ns, null when empty
  kPercentiles,  // / percentiles_ns of exact samples: kReportedPercentiles, then the max
};

// Where a figure is written.
enum FigureFormats : unsigned { kInText = 1, kInJson = 2, kInBoth = 3 };

struct Figure {
  // Its name on a line ("" writes the value alone) and its key in the
  // document: for a latency "<name>_percentiles_ns" ("percentiles_ns"
  // unnamed), for nanoseconds "<name>_us" on a line and "<name>_ns" in the
  // document; jsonKey, when given, is the key instead.
  std::string name;
  FigureKind kind = FigureKind::kCount;
  int64_t value = 0;                                  // kCount .. kFlag
  std::string text;                                   // kText, kNumberText
  const LatencyHistogram* histogram = nullptr;        // kLatency; borrowed
  std::optional<std::array<int64_t, 6>> percentiles;  // kPercentiles; unset: none
  bool null = false;  // the document writes null: not known or not applicable
  unsigned formats = kInBoth;
  std::string jsonKey;          // the document's key, when it is not made from name
  const char* group = nullptr;  // the document's object it goes in (engine_stats), or none
  std::string subgroup;         // an object inside that one, or none (by_type's types)
  int section = 0;
};

using Figures = std::vector<Figure>;

// The order each format writes sections in: the values of Figure::section.
struct SectionOrder {
  std::span<const int> text;
  std::span<const int> json;
};

// A number in its shortest form that reads back as itself: 0.99, not
// 0.98999999999999999.
std::string shortest(double x);

// The figures of a workload's or role's counters (stats.h), and their
// orders: the lines' `stats` line and the document's engine_stats and
// process objects.
Figures statsFigures(const WindowStats& s);
extern const SectionOrder kStatsOrder;

// What the report keeps of a workload once its samples are gone: its
// figures' values, `sorted` its samples in ascending order. (A small record
// of fixed size: the document keeps one per workload while the next ones
// run, whose allocations would otherwise meet a different heap.)
struct WorkloadSummary {
  std::string_view name;
  int64_t operations = 0;
  int64_t opsPerSecMilli = 0;  // thousandths (throughputMilli)
  int64_t p50us = 0;
  int64_t p99us = 0;
  std::optional<std::array<int64_t, 6>> percentilesNs;  // kReportedPercentiles, then the max
  std::optional<WindowStats> stats;                     // the counters around its window
};
WorkloadSummary summarize(const WorkloadResult& r, std::span<const int64_t> sorted);

// A workload's figures, as its result line and its phase of the document
// give them.
Figures workloadFigures(const WorkloadSummary& w);
// Its totals after its samples (the query workload's rows): the lines'
// "<workload> <name> <value>" and the document's "<workload>_<name>".
Figures workloadTotals(const WorkloadResult& r);
extern const SectionOrder kWorkloadOrder;

// A role's figures (name "reader", "writer" or "client"), as its line and
// its object in the document's roles give them; the stats section, in the
// document only, stands where statsFigures go (kRoleStatsSection).
Figures roleFigures(const char* name, const RoleResult& r, const ConcurrentOptions& o);
extern const SectionOrder kRoleOrder;
inline constexpr int kRoleStatsSection = 3;

// A concurrent run's roles in the order they are written, each with its
// name.
inline std::array<std::pair<const char*, const RoleResult*>, 3> rolesOf(const ConcurrentResult& r) {
  return {{{"reader", &r.readers}, {"writer", &r.writers}, {"client", &r.clients}}};
}

// The members keys, theta and key_seed of a key choice, in `section`:
// the lines give the kind's name only.
void keyFigures(Figures& out, const KeyChoice& k, int section);

// The checkpoints' figures, as their line and their object give them.
Figures checkpointFigures(const CheckpointCount& c);
extern const SectionOrder kCheckpointOrder;

}  // namespace wrenmill
