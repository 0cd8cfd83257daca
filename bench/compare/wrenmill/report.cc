/*
 * Turns the results of a run into lines of text. Small helpers format fragments, such as a pair of
 * percentiles or the extra fields of a detailed run, and the line builders join them and end with
 * a newline. Reporter sorts a workload's samples once and passes them to its sink; TextSink picks
 * the lines to print and their order, and sends them to emitLine. Times are held in nanoseconds
 * and divided down to microseconds or seconds as they are formatted, and a figure without a value
 * is printed as "-", so the fields keep their positions.
 */
#include "report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "load_options.h"
#include "output.h"

namespace wrenmill {

namespace {

// A line formatted into a buffer on the stack, as a string.
template <class... A>
std::string formatted(const char* fmt, A... args) {
  char buf[320];
  const int len = std::snprintf(buf, sizeof buf, fmt, args...);
  // snprintf returns the length the whole text would need, or a negative number on failure. The
  // clamp makes a failure an empty string and cuts longer text to 319 bytes, so callers with long
  // lines join several pieces.
  return std::string(buf, static_cast<size_t>(std::clamp(len, 0, int(sizeof buf) - 1)));
}

}  // namespace

// The p50 and p99 of `h` in whole microseconds, truncated, joined by
// `between`; "-" for each when it holds no value: no sample, no
// percentile.
std::string percentilesUs(const LatencyHistogram& h, const char* between) {
  // percentile takes hundredths of a percent, so 5000 below is p50 and 9900 is p99. It gives
  // nanoseconds: 1999 ns prints as 1.
  if (h.count() == 0) return std::string("-") + between + "-";
  return formatted("%" PRId64 "%s%" PRId64, h.percentile(5000) / 1000, between,
                   h.percentile(9900) / 1000);
}

// A role's p50 and p99 fields; "- -" when it completed no operation.
std::string rolePercentiles(const RoleResult& r) { return percentilesUs(r.latency, " "); }

// " <name>_p50_us X <name>_p99_us Y" of `h`.
std::string namedPercentiles(const char* name, const LatencyHistogram& h) {
  // The second field's name is passed as the separator, so an empty histogram still prints both
  // names: " commit_p50_us - commit_p99_us -".
  return formatted(" %s_p50_us ", name) + percentilesUs(h, formatted(" %s_p99_us ", name).c_str());
}

// The fields a detailed run adds to a role's line: with a rate, the rate
// asked, whether the role fell behind it, and the service time and
// lateness beside the response time of the leading percentiles.
std::string detailFields(const RoleResult& r) {
  // Service time and lateness are printed only for a role that was given a rate. The result is
  // empty otherwise, so callers append it without a test.
  if (!r.detail || r.targetRate <= 0) return "";
  return " target_ops_per_s " + rateText(r.targetRate) + " saturated " +
         (r.saturated ? "yes" : "no") + namedPercentiles("service", r.detail->service) +
         namedPercentiles("lateness", r.detail->lateness);
}

// The fixed fields come first and the optional ones last, so a reader that goes by position finds
// the first fields in the same place with or without detail.
std::string readerLine(const RoleResult& r) {
  return formatted("reader %" PRId64 " %s %s workers %d busy_waits %" PRId64
                   " busy_failures %" PRId64,
                   r.operations, opsPerSecText(r.opsPerSecMilli).c_str(),
                   rolePercentiles(r).c_str(), r.workers, r.busyWaits, r.busyFailures) +
         detailFields(r) + "\n";
}

// The fields a detailed run adds to a writer's line, after the rate's:
// where its transactions' time went, and its busy errors no retry could
// cure.
std::string writerDetailFields(const RoleResult& r) {
  // Unlike detailFields, this asks for no rate: a detailed writer without one still shows where
  // its time went.
  if (!r.detail) return "";
  return namedPercentiles("lock_wait", r.detail->lockWait) +
         namedPercentiles("statements", r.detail->statements) +
         namedPercentiles("commit", r.detail->commit) +
         formatted(" busy_snapshot %" PRId64, r.detail->busySnapshot);
}

// The batch comes from the run's options, not from the role's result. The rate fields of
// detailFields go before the transaction breakdown.
std::string writerLine(const RoleResult& r, int batch) {
  return formatted("writer %" PRId64 " %s %s workers %d batch %d transactions %" PRId64
                   " rows_inserted %" PRId64 " busy_waits %" PRId64 " busy_failures %" PRId64,
                   r.operations, opsPerSecText(r.opsPerSecMilli).c_str(),
                   rolePercentiles(r).c_str(), r.workers, batch, r.transactions, r.rowsInserted,
                   r.busyWaits, r.busyFailures) +
         detailFields(r) + writerDetailFields(r) + "\n";
}

// Adds the mix and the key distribution to the usual role fields. The line is put together from
// several formatted pieces, because each piece is limited by the buffer in formatted.
std::string clientLine(const RoleResult& r, const Mix& mix, const KeyChoice& keys) {
  std::string line =
      formatted("client %" PRId64 " %s %s workers %d mix ", r.operations,
                opsPerSecText(r.opsPerSecMilli).c_str(), rolePercentiles(r).c_str(), r.workers) +
      mixText(mix) + " keys " + std::string(keyKindName(keys.kind)) +
      formatted(" rows_inserted %" PRId64 " busy_waits %" PRId64 " busy_failures %" PRId64,
                r.rowsInserted, r.busyWaits, r.busyFailures) +
      detailFields(r);
  if (r.detail) {
    for (int t = 0; t < kOpTypes; ++t) {
      // An operation type with no share in the mix gets no fields. One that has a share but
      // completed nothing is still listed, with a count of 0 and "-" for its percentiles.
      if (mix.percent[size_t(t)] == 0) continue;
      const std::string name(opTypeName(t));
      line += formatted(" %s_ops %" PRId64, name.c_str(), r.detail->byType[t].count()) +
              namedPercentiles(name.c_str(), r.detail->byType[t]);
    }
    line += formatted(" busy_snapshot %" PRId64, r.detail->busySnapshot);
  }
  return line + "\n";
}

// Total and longest checkpoint times are cut to whole microseconds, so a total of 2500999 ns
// prints as 2500.
std::string checkpointsLine(const CheckpointCount& c) {
  std::string line = formatted("checkpoints %" PRId64 " total_us %" PRId64 " max_us %" PRId64
                               " wal_max_bytes %" PRId64,
                               c.count, c.totalNs / 1000, c.maxNs / 1000, c.walMaxBytes());
  // The copied frames and the incomplete count are printed only when byCheckpointer is set;
  // without it the line ends at wal_max_bytes.
  if (c.byCheckpointer)
    line +=
        formatted(" frames_copied %" PRId64 " incomplete %" PRId64, c.framesCopied, c.incomplete);
  return line + "\n";
}

// Prints the engine and process counters of one phase or role, under the name the caller gives.
// The name goes in with its length, since a string_view need not be terminated.
std::string statsLine(std::string_view name, const WindowStats& s) {
  const EngineStats& e = s.engine;
  const ProcessStats& p = s.process;
  // A negative byte count stands for no reading and prints as "-", which keeps it apart from a
  // true 0.
  auto bytes = [](int64_t b) { return b < 0 ? std::string("-") : std::to_string(b); };
  // This line is too long for the 320 bytes of formatted, so it has a buffer of its own with the
  // same clamp at the end. The CPU times are in microseconds and are multiplied by 1000 for
  // secondsText, which takes nanoseconds.
  char buf[800];
  const int len = std::snprintf(
      buf, sizeof buf,
      "stats %.*s cache_hit %" PRId64 " cache_miss %" PRId64 " cache_write %" PRId64
      " cache_spill %" PRId64 " cache_used_bytes %" PRId64 " lookaside_used %" PRId64
      " lookaside_misses %" PRId64 " fullscan_steps %" PRId64 " sorts %" PRId64 " vm_steps %" PRId64
      " cpu_user_s %s cpu_sys_s %s read_bytes %s write_bytes %s voluntary_switches %" PRId64
      " involuntary_switches %" PRId64 " file_reads %" PRId64 " file_read_bytes %" PRId64 "\n",
      static_cast<int>(name.size()), name.data(), e.cacheHit, e.cacheMiss, e.cacheWrite,
      e.cacheSpill, e.cacheUsedBytes, e.lookasideUsed, e.lookasideMisses, e.fullscanSteps, e.sorts,
      e.vmSteps, secondsText(p.cpuUserUs * 1000).c_str(), secondsText(p.cpuSysUs * 1000).c_str(),
      bytes(p.readBytes).c_str(), bytes(p.writeBytes).c_str(), p.voluntarySwitches,
      p.involuntarySwitches, e.fileReads, e.fileReadBytes);
  return std::string(buf, static_cast<size_t>(std::clamp(len, 0, int(sizeof buf) - 1)));
}

// Builds one note for all roles with workers that completed nothing, such as "2 of 4 readers and 1
// of 1 writer", or returns an empty string when there are none. The plural follows the role's
// total of workers, not the idle ones.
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

// Gives one note line for each role with a rate whose window held fewer than kFewestUnits units of
// work, and an empty string when none did. A writer's unit is a whole batch; a reader's or a
// client's is one operation.
std::string fewUnitsNote(const ConcurrentResult& r) {
  std::string note;
  auto add = [&](const RoleResult& role, const char* name, int perUnit) {
    // The count of units is part of the detail, so this test also guards the read of it below.
    if (role.workers == 0 || role.targetRate <= 0 || !role.detail) return;
    // The expected figure below puts the rate asked beside this count: a targetRate of 2000000000
    // is 2 operations per second, and over a window of 5 s with a batch of 10 that makes 2 * 5 /
    // 10 = 1 unit. It is worked out in double because the product of rate and nanoseconds can pass
    // 64 bits.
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

// Needs the samples in ascending order, since pctSorted picks them by position.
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

// A workload with a row total gets its counters here and not from workload, so that they follow
// the total. Each workload's counters are thus printed once.
void TextSink::rows(const WorkloadResult& r) {
  emitLine(formatted("%.*s rows %" PRId64 "\n", static_cast<int>(r.name.size()), r.name.data(),
                     r.rows.value_or(0)));
  if (stats_ && r.stats) emitLine(statsLine(r.name, *r.stats));
}

// Returns the log's size in bytes for a given number of frames, or -1 when the run has no WAL
// checkpoints; both the text and the JSON report turn -1 into their mark for no value.
int64_t intervalWalBytes(const ConcurrentResult& r, int64_t frames) {
  if (!r.walCheckpoints) return -1;
  // Works on a copy with maxFrames replaced, so that walMaxBytes does the conversion from frames
  // and the run's own maximum stays as it was.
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
  // The order must match kIntervalRoles and in.roles, as one index k is used for all three.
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

// Prints each role that had workers, its counters right after it when stats_ is set, then the
// checkpoints, and the intervals last.
void TextSink::concurrent(const ConcurrentResult& r) {
  if (r.readers.workers > 0) emitLine(readerLine(r.readers));
  if (stats_ && r.readers.workers > 0) emitLine(statsLine("reader", r.readers.stats));
  if (r.writers.workers > 0) emitLine(writerLine(r.writers, r.options.batch));
  if (stats_ && r.writers.workers > 0) emitLine(statsLine("writer", r.writers.stats));
  if (r.clients.workers > 0)
    emitLine(clientLine(r.clients, r.options.load.mix, r.options.clientKeys));
  if (stats_ && r.clients.workers > 0) emitLine(statsLine("client", r.clients.stats));
  if (r.walCheckpoints) emitLine(checkpointsLine(r.checkpoints));
  for (const IntervalResult& in : r.intervals) emitLine(intervalLine(r, in));
}

Status Reporter::report(const WorkloadResult& r) {
  // One sort serves every percentile; it runs after the workload's timer
  // was read, so sorting is never measured.
  std::span<int64_t> sorted = r.samples;
  // Sorting in place would lose the order in which the samples were taken, and the samples file is
  // still to be written from r.samples. When a file is kept, sortCopy_ must therefore be set as
  // well.
  if (kept_ != nullptr) {
    sortCopy_->clear();
    for (int64_t ns : r.samples) sortCopy_->push(ns);
    sorted = sortCopy_->view();
  }
  std::sort(sorted.begin(), sorted.end());
  sink_->workload(r, sorted);
  if (kept_ != nullptr) {
    // The result line is already out when this fails, but the early return leaves out the row
    // total and its counters.
    if (Status s = kept_->write(r.name, r.samples); !s.ok()) return s;
  }
  if (r.rows) sink_->rows(r);
  return Status();
}

}  // namespace wrenmill
