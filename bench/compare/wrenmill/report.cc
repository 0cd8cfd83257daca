#include "report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "output.h"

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

// A role's p50 and p99 fields in whole microseconds, truncated; "- -"
// when it completed no operation: no sample, no percentile.
std::string rolePercentiles(const RoleResult& r) {
  if (r.latency.count() == 0) return "- -";
  return formatted("%" PRId64 " %" PRId64, r.latency.percentile(5000) / 1000,
                   r.latency.percentile(9900) / 1000);
}

std::string readerLine(const RoleResult& r) {
  return formatted("reader %" PRId64 " %" PRId64 " %s workers %d busy_waits %" PRId64
                   " busy_failures %" PRId64 "\n",
                   r.operations, r.opsPerSec, rolePercentiles(r).c_str(), r.workers, r.busyWaits,
                   r.busyFailures);
}

std::string writerLine(const RoleResult& r, int batch) {
  return formatted("writer %" PRId64 " %" PRId64 " %s workers %d batch %d transactions %" PRId64
                   " rows_inserted %" PRId64 " busy_waits %" PRId64 " busy_failures %" PRId64 "\n",
                   r.operations, r.opsPerSec, rolePercentiles(r).c_str(), r.workers, batch,
                   r.transactions, r.rowsInserted, r.busyWaits, r.busyFailures);
}

std::string checkpointsLine(const CheckpointCount& c) {
  return formatted("checkpoints %" PRId64 " total_us %" PRId64 " max_us %" PRId64
                   " wal_max_bytes %" PRId64 "\n",
                   c.count, c.totalNs / 1000, c.maxNs / 1000, c.walMaxBytes());
}

std::string statsLine(std::string_view name, const WindowStats& s) {
  const EngineStats& e = s.engine;
  const ProcessStats& p = s.process;
  auto bytes = [](int64_t b) { return b < 0 ? std::string("-") : std::to_string(b); };
  char buf[640];
  const int len = std::snprintf(
      buf, sizeof buf,
      "stats %.*s cache_hit %" PRId64 " cache_miss %" PRId64 " cache_write %" PRId64
      " cache_spill %" PRId64 " cache_used_bytes %" PRId64 " lookaside_used %" PRId64
      " lookaside_misses %" PRId64 " fullscan_steps %" PRId64 " sorts %" PRId64 " vm_steps %" PRId64
      " cpu_user_s %s cpu_sys_s %s read_bytes %s write_bytes %s voluntary_switches %" PRId64
      " involuntary_switches %" PRId64 "\n",
      static_cast<int>(name.size()), name.data(), e.cacheHit, e.cacheMiss, e.cacheWrite,
      e.cacheSpill, e.cacheUsedBytes, e.lookasideUsed, e.lookasideMisses, e.fullscanSteps, e.sorts,
      e.vmSteps, secondsText(p.cpuUserUs * 1000).c_str(), secondsText(p.cpuSysUs * 1000).c_str(),
      bytes(p.readBytes).c_str(), bytes(p.writeBytes).c_str(), p.voluntarySwitches,
      p.involuntarySwitches);
  return std::string(buf, static_cast<size_t>(std::clamp(len, 0, int(sizeof buf) - 1)));
}

std::string secondsText(int64_t ns) {
  std::string s = std::to_string(ns / 1'000'000'000);
  int64_t frac = ns % 1'000'000'000;
  if (frac == 0) return s;
  std::string f = std::to_string(frac);
  f.insert(0, 9 - f.size(), '0');
  while (f.back() == '0') f.pop_back();
  return s + "." + f;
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
  if (idle.empty()) return "";
  return "wrenmill: note: " + idle + " completed no operation in the " +
         secondsText(r.options.measureNs) +
         " s measured window; a longer --seconds is needed, unless they were starved\n";
}

std::string workloadLine(const WorkloadResult& r, std::span<const int64_t> sorted) {
  return formatted("%.*s %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n",
                   static_cast<int>(r.name.size()), r.name.data(), r.count,
                   throughput(r.count, r.elapsedNs), pctSorted(sorted, 50), pctSorted(sorted, 99));
}

void TextSink::workload(const WorkloadResult& r, std::span<const int64_t> sorted) {
  emitLine(workloadLine(r, sorted));
  // The query workload's row total comes first, then its counters.
  if (stats_ && !r.rows && r.stats) emitLine(statsLine(r.name, *r.stats));
}

void TextSink::rows(const WorkloadResult& r) {
  emitLine(formatted("%.*s rows %" PRId64 "\n", static_cast<int>(r.name.size()), r.name.data(),
                     r.rows.value_or(0)));
  if (stats_ && r.stats) emitLine(statsLine(r.name, *r.stats));
}

void TextSink::concurrent(const ConcurrentResult& r) {
  if (r.readers.workers > 0) emitLine(readerLine(r.readers));
  if (stats_ && r.readers.workers > 0) emitLine(statsLine("reader", r.readers.stats));
  if (r.writers.workers > 0) emitLine(writerLine(r.writers, r.options.batch));
  if (stats_ && r.writers.workers > 0) emitLine(statsLine("writer", r.writers.stats));
  if (r.walCheckpoints) emitLine(checkpointsLine(r.checkpoints));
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
  if (r.rows) sink_->rows(r);
  return Status();
}

}  // namespace wrenmill
