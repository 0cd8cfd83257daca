// What the workers of a concurrent run share with their coordinator: the
// control record every worker polls, and each worker's own record of what
// it did, which only that worker writes while it runs. Both are placed in
// shared memory when the workers are processes, so both are trivially
// destructible and hold no pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "measure/interval_histogram.h"
#include "measure/latency_histogram.h"
#include "measure/stats.h"
#include "shape/mix.h"
#include "store/worker_hooks.h"

namespace wrenmill {

// The run's stage, which every worker polls between operations.
enum Stage : int { kWaiting, kRunning, kStop };

// Shared by all workers.
struct Control {
  std::atomic<int> stage{kWaiting};  // set by the coordinator only
  std::atomic<int> ready{0};         // workers at the barrier, or failed before it
  std::atomic<int> failed{0};        // a worker met a fatal error
  // The measured window on the monotonic clock, [start, end): published by
  // the coordinator before it releases the workers.
  std::atomic<int64_t> windowStart{0};
  std::atomic<int64_t> windowEnd{0};
};
static_assert(std::atomic<int>::is_always_lock_free, "the control record is shared by processes");
static_assert(std::atomic<int64_t>::is_always_lock_free,
              "the control record is shared by processes");

// One worker's own counters, each of what completed in the measured
// window but rowsInserted.
struct WorkerRecord {
  LatencyHistogram latency;     // operations
  int64_t operations = 0;       // statements that succeeded
  int64_t transactions = 0;     // transactions committed: a writer's batches, a reader's reads
  int64_t busyFailures = 0;     // operations ended by busy or locked
  int64_t rowsInserted = 0;     // rows committed over the whole run (writers)
  BusyCount busy;               // the busy handler's waits
  CheckpointCount checkpoints;  // automatic checkpoints (writers)
  bool walCheckpoints = false;  // the checkpoint hook is installed
  WindowStats stats;            // the engine's and the thread's counters over the worker's run
  bool failed = false;          // error holds the fatal error
  char error[256] = {};         // one line: role, index and the engine's text
};
static_assert(std::is_trivially_destructible_v<WorkerRecord>);

// A worker's further figures in a detailed run (any load option given,
// load_options.h), of the same units as its record's.
struct WorkerDetail {
  LatencyHistogram service;   // from each unit's actual start to its end
  LatencyHistogram lateness;  // each unit's actual start less its intended start (a rate only)
  int64_t unitsDue = 0;       // units whose intended start fell in the window (a rate only)
  int64_t unitsEnded = 0;     // units counted: committed in the window (due in it, a rate)
  int64_t busySnapshot = 0;   // units ended by a busy error no retry could cure
};
static_assert(std::is_trivially_destructible_v<WorkerDetail>);

// Where a writer's committed transactions spent their service time, in a
// detailed run: the three add up to it.
struct WriterDetail {
  LatencyHistogram lockWait;    // BEGIN IMMEDIATE, and the busy handler's sleeps after it
  LatencyHistogram statements;  // the rest up to the commit
  LatencyHistogram commit;      // from the engine's commit hook to the end: log write and sync
};
static_assert(std::is_trivially_destructible_v<WriterDetail>);

// A client's operations of each type (mix.h): their latency, as its
// record's (response time with a rate), in a detailed run.
struct ClientDetail {
  LatencyHistogram byType[kOpTypes];
};
static_assert(std::is_trivially_destructible_v<ClientDetail>);

// One worker's figures of one interval of the window (--interval): the
// units that completed in it, as its record and detail count them.
struct IntervalCell {
  IntervalHistogram response;  // as the record's latency (response time with a rate)
  IntervalHistogram service;   // from each unit's actual start
  int64_t operations = 0;      // as the record's operations
  int64_t walFrames = 0;       // the log's largest size at a commit, in frames
  int64_t checkpoints = 0;     // automatic checkpoints that ended in it
};
static_assert(std::is_trivially_destructible_v<IntervalCell>);

// The most memory every worker's intervals may take together, reserved
// before the window.
inline constexpr int64_t kMaxIntervalBytes = int64_t(256) << 20;

// The bytes of `intervals` intervals of `workers` workers.
inline int64_t intervalBytes(int workers, int64_t intervals) {
  return int64_t(sizeof(IntervalCell)) * workers * intervals;
}

}  // namespace wrenmill
