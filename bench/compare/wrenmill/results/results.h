// The results of a run, as the workloads and the workers hand them to the
// report: one record per workload of the single run, one per role of a
// concurrent run; and the rules every format computes from them alike
// (throughput and the percentile rank).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "args/config.h"
#include "measure/interval_histogram.h"
#include "measure/latency_histogram.h"
#include "measure/stats.h"
#include "store/worker_hooks.h"

namespace wrenmill {

// What one workload did: the record the reporter prints and keeps.
struct WorkloadResult {
  std::string_view name;       // "seed", "read", "query" or "write"
  int64_t count = 0;           // operations run
  int64_t elapsedNs = 0;       // the timed loop, from its first clock read to its last
  std::span<int64_t> samples;  // one per operation, in the order taken (the caller's buffer)
  // A total the workload keeps beside its samples (the query workload's
  // rows fetched in all), written after them; unset: none.
  struct Total {
    const char* name;
    int64_t value;
  };
  std::optional<Total> total;
  std::optional<WindowStats> stats = {};  // the engine's and the process's counters around it
};

// A role's further figures in a detailed run (any load option given), all
// workers merged, of the same units as its latency.
struct RoleDetail {
  LatencyHistogram service;   // from each unit's actual start to its end
  LatencyHistogram lateness;  // each unit's actual start less its intended start (a rate only)
  int64_t unitsDue = 0;       // units whose intended start fell in the window (a rate only)
  int64_t unitsEnded = 0;     // units counted: committed in the window (due in it, a rate)
  int64_t busySnapshot = 0;   // of busyFailures, those no retry could cure (worker.cc)
  // Writers: where each committed transaction's service time went.
  LatencyHistogram lockWait;    // waiting for the write lock
  LatencyHistogram statements;  // the statements
  LatencyHistogram commit;      // the commit, its sync included
  // Clients: the latency of each operation type of the mix (mix.h).
  LatencyHistogram byType[kOpTypes];
};

// What one role's workers did in the measured window, all workers merged.
struct RoleResult {
  int workers = 0;
  int64_t operations = 0;      // statements that succeeded (readers: reads)
  int64_t transactions = 0;    // transactions committed: a writer's batches, a reader's reads
  int64_t opsPerSec = 0;       // operations over the measured window, by the result lines' rule
  int64_t opsPerSecMilli = 0;  // the same in thousandths (throughputMilli)
  LatencyHistogram latency;    // readers: per statement; writers: per transaction
  int64_t busyWaits = 0;       // sleeps in the busy handler
  int64_t busyFailures = 0;    // statements or transactions ended by SQLITE_BUSY or SQLITE_LOCKED
  int64_t rowsInserted = 0;    // writers: rows committed over the whole run, warm-up included
  int idleWorkers = 0;         // workers that completed no operation in the measured window
  WindowStats stats;           // the workers' counters over their runs, summed
  int64_t targetRate = 0;      // the rate asked, in billionths of an operation per second; 0: none
  bool saturated = false;      // with a rate: the role fell behind its schedule (behindSchedule)
  // In a detailed run; latency then runs from each unit's intended start
  // when the role has a rate. Null otherwise.
  std::shared_ptr<const RoleDetail> detail;
};

// A scheduled role could not keep up: of the units due in the window,
// fewer than 99% committed in it (a unit ended by busy or locked never
// counts as kept up), after allowing each worker the one unit it may have
// had under way at the window's end.
bool behindSchedule(const RoleDetail& d, int workers);

// One interval of the measured window (--interval): what completed in it.
struct IntervalResult {
  struct Role {
    int64_t operations = 0;
    IntervalHistogram response;  // as the role's latency
    IntervalHistogram service;
  };
  int64_t startNs = 0;      // from the window's start
  Role roles[3];            // readers, writers, clients
  int64_t walFrames = 0;    // the log's largest size at a commit in it, in frames
  int64_t checkpoints = 0;  // checkpoints completed in it
};

struct ConcurrentResult {
  ConcurrentOptions options;  // what was run
  int64_t measuredNs = 0;     // length of the measured window: options.measureNs
  RoleResult readers;
  RoleResult writers;
  RoleResult clients;           // a mix's workers (load.clients), in a detailed run only
  bool walCheckpoints = false;  // the writers' store is in write-ahead-log mode
  CheckpointCount checkpoints;  // writers' automatic checkpoints in the measured window
  int64_t intervalNs = 0;       // the intervals' length; 0: none recorded
  std::vector<IntervalResult> intervals;
};

// Operations per second: n * 1000000 / (total in whole microseconds, at
// least 1).
int64_t throughput(int64_t n, int64_t totalNs);

// The same in thousandths of an operation per second, truncated as it is:
// throughput() is its whole part.
int64_t throughputMilli(int64_t n, int64_t totalNs);

// A figure in thousandths as a decimal, its trailing zeros dropped: "0.5",
// "3.333", "200".
std::string milliText(int64_t milli);

// A role line's operations per second: whole at 10 and above, as the
// workload lines; below, with its decimals (milliText), so that 0.5/s
// does not read as 0.
std::string opsPerSecText(int64_t milli);

// The p-th percentile of samples sorted ascending, in whole microseconds:
// the sample at position len*p/100 (at most len-1). 0 for no samples.
int64_t pctSorted(std::span<const int64_t> sorted, int p);

// The sample at position len*perTenThousand/10000 (at most len-1) of
// samples sorted ascending, in nanoseconds; 0 for no samples. The result
// lines' rank rule, at the finer percentiles too (9990: 99.9).
int64_t pctSortedNs(std::span<const int64_t> sorted, int perTenThousand);

}  // namespace wrenmill
