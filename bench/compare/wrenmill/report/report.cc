#include "report/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "base/output.h"
#include "results/figures.h"
#include "shape/load_options.h"

namespace wrenmill {

namespace {

// A line formatted into a buffer on the stack, as a string.
template <class... A>
std::string formatted(const char* fmt, A... args) {
  char buf[320];
  const int len = std::snprintf(buf, sizeof buf, fmt, args...);
  return std::string(buf, static_cast<size_t>(std::clamp(len, 0, int(sizeof buf) - 1)));
}

}  // namespace

// The p50 and p99 of `h` in whole microseconds, truncated, joined by
// `between`; "-" for each when it holds no value: no sample, no
// percentile.
std::string percentilesUs(const LatencyHistogram& h, const char* between) {
  if (h.count() == 0) return std::string("-") + between + "-";
  return formatted("%" PRId64 "%s%" PRId64, h.percentile(5000) / 1000, between,
                   h.percentile(9900) / 1000);
}

namespace {

// A figure's value as a line writes it.
std::string textValue(const Figure& f) {
  switch (f.kind) {
    case FigureKind::kCount:
      return std::to_string(f.value);
    case FigureKind::kOpsPerSec:
      return opsPerSecText(f.value);
    case FigureKind::kWholeRate:
      return std::to_string(f.value / 1000);
    case FigureKind::kRateAsked:
      return rateText(f.value);
    case FigureKind::kSeconds:
      return secondsText(f.value);
    case FigureKind::kBytes:
      return f.value < 0 ? std::string("-") : std::to_string(f.value);
    case FigureKind::kNanos:
      return std::to_string(f.value / 1000);
    case FigureKind::kFlag:
      return f.value != 0 ? "yes" : "no";
    case FigureKind::kText:
    case FigureKind::kNumberText:
      return f.text;
    case FigureKind::kLatency:
    case FigureKind::kPercentiles:
      break;
  }
  return "";
}

std::string textFields(const Figures& figures, std::span<const int> order) {
  std::string out;
  for (int section : order) {
    for (const Figure& f : figures) {
      if (f.section != section || (f.formats & kInText) == 0) continue;
      out += ' ';
      if (f.kind == FigureKind::kLatency) {
        // "P50 P99" unnamed, else "<name>_p50_us P50 <name>_p99_us P99".
        std::string between = " ";
        if (!f.name.empty()) {
          out.append(f.name).append("_p50_us ");
          between.append(f.name).append("_p99_us ");
        }
        out += percentilesUs(*f.histogram, between.c_str());
        continue;
      }
      if (!f.name.empty()) out.append(f.name).append(f.kind == FigureKind::kNanos ? "_us " : " ");
      out += textValue(f);
    }
  }
  return out;
}

// A line of `figures`: their fields after `head`, with the newline.
std::string line(std::string_view head, const Figures& figures, const SectionOrder& order) {
  return std::string(head) + textFields(figures, order.text) + "\n";
}

// A role's line: its figures' fields, the first of them its name.
std::string roleLine(const char* name, const RoleResult& r, const ConcurrentOptions& o) {
  return textFields(roleFigures(name, r, o), kRoleOrder.text).substr(1) + "\n";
}

}  // namespace

std::string readerLine(const RoleResult& r) { return roleLine("reader", r, ConcurrentOptions()); }

std::string writerLine(const RoleResult& r, int batch) {
  ConcurrentOptions o;
  o.batch = batch;
  return roleLine("writer", r, o);
}

std::string clientLine(const RoleResult& r, const Mix& mix, const KeyChoice& keys) {
  ConcurrentOptions o;
  o.load.mix = mix;
  o.clientKeys = keys;
  return roleLine("client", r, o);
}

std::string checkpointsLine(const CheckpointCount& c) {
  return line("checkpoints", checkpointFigures(c), kCheckpointOrder);
}

std::string statsLine(std::string_view name, const WindowStats& s) {
  return line("stats " + std::string(name), statsFigures(s), kStatsOrder);
}

std::string idleWorkersNote(const ConcurrentResult& r) {
  std::string idle;
  auto add = [&](const RoleResult& role, const char* name) {
    if (role.idleWorkers == 0) return;
    if (!idle.empty()) idle += " and ";
    idle += std::to_string(role.idleWorkers) + " of " + std::to_string(role.workers) + " " + name +
            (role.workers == 1 ? "" : "s");
  };
  add(r.readers, "reader");
  add(r.writers, "writer");
  add(r.clients, "client");
  if (idle.empty()) return "";
  return "wrenmill: note: " + idle + " completed no operation in the " +
         secondsText(r.options.measureNs) +
         " s measured window; a longer --seconds is needed, unless they were starved\n";
}

std::string fewUnitsNote(const ConcurrentResult& r) {
  std::string note;
  auto add = [&](const RoleResult& role, const char* name, int perUnit) {
    if (role.workers == 0 || role.targetRate <= 0 || !role.detail) return;
    const int64_t due = role.detail->unitsDue;
    if (due >= kFewestUnits) return;
    // The units the rate asks in the window: rate (billionths per second)
    // times the window's seconds, over each unit's operations.
    const double expected =
        double(role.targetRate) * 1e-9 * double(r.options.measureNs) * 1e-9 / perUnit;
    note += formatted("wrenmill: note: %s ops_per_s %s rests on %" PRId64
                      " unit%s due in the %s s measured window (%.3g expected at %s/s",
                      name, milliText(role.opsPerSecMilli).c_str(), due, due == 1 ? "" : "s",
                      secondsText(r.options.measureNs).c_str(), expected,
                      rateText(role.targetRate).c_str());
    if (perUnit > 1) note += formatted(", %d operations each", perUnit);
    note += formatted(
        "); fewer than %d units are no measure of the rate kept: a longer "
        "--seconds is needed\n",
        kFewestUnits);
  };
  add(r.readers, "reader", 1);
  add(r.writers, "writer", r.options.batch);
  add(r.clients, "client", 1);
  return note;
}

std::string workloadLine(const WorkloadResult& r, std::span<const int64_t> sorted) {
  return textFields(workloadFigures(summarize(r, sorted)), kWorkloadOrder.text).substr(1) + "\n";
}

void TextSink::workload(const WorkloadResult& r, std::span<const int64_t> sorted) {
  emitLine(workloadLine(r, sorted));
  // A workload's totals come first, then its counters.
  if (stats_ && !r.total && r.stats) emitLine(statsLine(r.name, *r.stats));
}

void TextSink::totals(const WorkloadResult& r) {
  emitLine(line(r.name, workloadTotals(r), kWorkloadOrder));
  if (stats_ && r.stats) emitLine(statsLine(r.name, *r.stats));
}

int64_t intervalWalBytes(const ConcurrentResult& r, int64_t frames) {
  if (!r.walCheckpoints) return -1;
  CheckpointCount c = r.checkpoints;
  c.maxFrames = frames;
  return c.walMaxBytes();
}

// " <p50_us> <p99_us> <max_us>" of `h`, "-" for each when it holds none.
std::string intervalFigures(const IntervalHistogram& h) {
  if (h.count() == 0) return " - - -";
  return formatted(" %" PRId64 " %" PRId64 " %" PRId64, h.percentile(5000) / 1000,
                   h.percentile(9900) / 1000, h.max() / 1000);
}

// "interval <t_s>", then for each role that ran "<role> <ops> <p50_us>
// <p99_us> <max_us> service <p50_us> <p99_us> <max_us>", then "wal_bytes
// W checkpoints C" (W "-" in memory).
std::string intervalLine(const ConcurrentResult& r, const IntervalResult& in) {
  std::string line = "interval " + secondsText(in.startNs);
  const int workers[3] = {r.readers.workers, r.writers.workers, r.clients.workers};
  for (int k = 0; k < 3; ++k) {
    if (workers[k] == 0) continue;
    const IntervalResult::Role& role = in.roles[k];
    line += formatted(" %s %" PRId64, kIntervalRoles[k], role.operations) +
            intervalFigures(role.response) + " service" + intervalFigures(role.service);
  }
  const int64_t wal = intervalWalBytes(r, in.walFrames);
  line += (wal < 0 ? std::string(" wal_bytes -") : formatted(" wal_bytes %" PRId64, wal)) +
          formatted(" checkpoints %" PRId64 "\n", in.checkpoints);
  return line;
}

void TextSink::concurrent(const ConcurrentResult& r) {
  for (const auto& [name, role] : rolesOf(r)) {
    if (role->workers == 0) continue;
    emitLine(roleLine(name, *role, r.options));
    if (stats_) emitLine(statsLine(name, role->stats));
  }
  if (r.walCheckpoints) emitLine(checkpointsLine(r.checkpoints));
  for (const IntervalResult& in : r.intervals) emitLine(intervalLine(r, in));
}

Status Reporter::report(const WorkloadResult& r) {
  // One sort serves every percentile; it runs after the workload's timer
  // was read, so sorting is never measured.
  std::span<int64_t> sorted = r.samples;
  if (kept_ != nullptr) {
    sortCopy_->clear();
    for (int64_t ns : r.samples) sortCopy_->push(ns);
    sorted = sortCopy_->view();
  }
  std::sort(sorted.begin(), sorted.end());
  sink_->workload(r, sorted);
  if (kept_ != nullptr) {
    if (Status s = kept_->write(r.name, r.samples); !s.ok()) return s;
  }
  if (r.total) sink_->totals(r);
  return Status();
}

}  // namespace wrenmill
