// Results to output: the result line "<op> <n> <ops/s> <p50 us> <p99 us>",
// the concurrent run's role lines, and the one reporter that hands each
// result to its export format (the text lines here, or one JSON document,
// json_report.h) and keeps the samples.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "args/samples.h"
#include "base/status.h"
#include "base/text.h"
#include "report/sample_file.h"
#include "results/results.h"

namespace wrenmill {

// A workload's result line, newline included, with `sorted` its samples
// in ascending order: "<name> <operations> <ops/s> <p50 us> <p99 us>".
std::string workloadLine(const WorkloadResult& r, std::span<const int64_t> sorted);

// The lines of a concurrent run's roles, each whole with its newline:
//   reader <reads> <reads/s> <p50 us> <p99 us> workers R busy_waits B busy_failures F
//   writer <statements> <statements/s> <p50 us> <p99 us> workers W batch K
//          transactions T rows_inserted I busy_waits B busy_failures F   (one line)
//   checkpoints <count> total_us X max_us Y wal_max_bytes Z
// A role's line only when it has workers; the checkpoints line only when
// the writers' store is in write-ahead-log mode. Percentiles are whole
// microseconds, truncated: per read, and per writer transaction; "-" for
// a role that completed no operation in the measured window. The rate is
// whole from 10/s up, with its decimals below (opsPerSecText: "0.5"). A detailed
// run's role with a rate adds, after them:
//   target_ops_per_s T saturated yes|no service_p50_us A service_p99_us B
//   lateness_p50_us C lateness_p99_us D
// and its leading percentiles are then of the response time. A detailed
// run's writer adds, last:
//   lock_wait_p50_us .. lock_wait_p99_us .. statements_p50_us ..
//   statements_p99_us .. commit_p50_us .. commit_p99_us .. busy_snapshot N
std::string readerLine(const RoleResult& r);
std::string writerLine(const RoleResult& r, int batch);
// A client role's line (--clients):
//   client <operations> <ops/s> <p50 us> <p99 us> workers C mix M keys K
//   rows_inserted R busy_waits B busy_failures F [rate fields]
//   then, for each type of the mix, <type>_ops N <type>_p50_us ..
//   <type>_p99_us .., and busy_snapshot N.
std::string clientLine(const RoleResult& r, const Mix& mix, const KeyChoice& keys);
std::string checkpointsLine(const CheckpointCount& c);

// The counters' line of a workload or role (--stats), newline included:
//   stats <name> cache_hit H cache_miss M cache_write W cache_spill S
//         cache_used_bytes U lookaside_used L lookaside_misses X fullscan_steps F
//         sorts O vm_steps V cpu_user_s T cpu_sys_s T read_bytes R write_bytes W
//         voluntary_switches V involuntary_switches I file_reads N
//         file_read_bytes B   (one line)
// The CPU times in seconds to the microsecond; a byte count the system
// does not give is "-".
std::string statsLine(std::string_view name, const WindowStats& s);

// The roles of an interval's figures (IntervalResult::roles), in order.
inline constexpr const char* kIntervalRoles[3] = {"reader", "writer", "client"};

// The log's bytes at `frames` frames of the run's pages; -1 when the
// store has no log (in memory).
int64_t intervalWalBytes(const ConcurrentResult& r, int64_t frames);

// The note for workers that completed no operation in the measured window
// (their role's line then has no percentiles), whole with its newline; ""
// when every worker completed one.
std::string idleWorkersNote(const ConcurrentResult& r);

// The fewest units due in the measured window from which a scheduled
// role's ops_per_s is a measure of the rate it kept: below, one unit more
// or less moves it by over a tenth.
inline constexpr int kFewestUnits = 10;

// The note for each scheduled role whose ops_per_s rests on fewer than
// kFewestUnits units due in the window (one transaction of --batch 1000
// in 0.3 s reads as 33 times a rate of 100/s), whole with its newlines;
// "" when none does.
std::string fewUnitsNote(const ConcurrentResult& r);

// One export format of a run's results.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // A workload has ended; `sorted` is its samples in ascending order.
  virtual void workload(const WorkloadResult& r, std::span<const int64_t> sorted) = 0;
  // Its totals (r.total: the query workload's rows), after its samples
  // were kept.
  virtual void totals(const WorkloadResult& r) = 0;
  // The concurrent run's workers have ended.
  virtual void concurrent(const ConcurrentResult& r) = 0;
  // The run is complete.
  virtual void finish() = 0;
};

// The text lines, each written to standard output as its result comes;
// with `stats`, each workload's or role's counters' line after its lines.
class TextSink : public ResultSink {
 public:
  explicit TextSink(bool stats = false) : stats_(stats) {}
  void workload(const WorkloadResult& r, std::span<const int64_t> sorted) override;
  void totals(const WorkloadResult& r) override;
  void concurrent(const ConcurrentResult& r) override;
  void finish() override {}

 private:
  bool stats_;
};

// Hands each workload's result to the export format as it ends, and its
// samples to the samples file when one is kept.
class Reporter {
 public:
  // `sink`: the export format. `kept`: the samples file, or null.
  // `sortCopy`: room for the run's n samples, where the percentiles are
  // sorted while samples are kept, so that the file gets them in the order
  // they were taken; null when not kept, and then the spent samples are
  // sorted where they are (a sorted copy would double the run's largest
  // buffer at its peak).
  Reporter(ResultSink& sink, SampleFile* kept, SampleBuf* sortCopy)
      : sink_(&sink), kept_(kept), sortCopy_(sortCopy) {}
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // The result, then (when kept) the samples' rows, then its totals (the
  // query workload's rows). A line that cannot be written is fatal; a failure
  // to keep the samples is returned.
  Status report(const WorkloadResult& r);
  // The concurrent run's result.
  void report(const ConcurrentResult& r) { sink_->concurrent(r); }
  // The run is complete: a format that writes at the end writes now.
  void finish() { sink_->finish(); }

 private:
  ResultSink* sink_;     // borrowed
  SampleFile* kept_;     // borrowed; null when samples are not kept
  SampleBuf* sortCopy_;  // borrowed; null when samples are not kept
};

}  // namespace wrenmill
