// The concurrent run: readers and writers on one seeded store at once, each
// worker with its own connection, as threads of this process or as forked
// processes.
//
// All workers open their connections and prepare their statements, then
// wait at a barrier; they are released together into a warm-up window that
// is not counted, then into the measured window, exactly `measureNs` long.
// Readers run the point read with keys from the key sequence; writers run
// the write workload's alternating insert and increment, `batch`
// statements per transaction. A statement or transaction that ends in
// SQLITE_BUSY or SQLITE_LOCKED is counted, rolled back and not retried;
// the worker goes on. Any other error ends the run.
//
// What counts: an operation (a read; a writer's transaction, as its
// `batch` statements) counts, with its latency, its busy waits and the
// checkpoints it ran, only when it completes inside the measured window.
// Each worker stops on its own once an operation completes at or after the
// window's end; that one is not counted. Committed rows are counted apart,
// warm-up and the last transaction included, so the store holds exactly
// the seed plus rowsInserted items.
//
// A measured loop allocates nothing and takes no lock of ours: each worker
// keeps its counters and latency histogram in its own record, merged after
// the workers have ended.
//
// Path of a concurrent run: arguments -> configuration -> store (seeded by
// the main connection) -> workers (here) -> results (ConcurrentResult) ->
// report (report.h, json_report.h).
#pragma once

#include <cstdint>

#include "latency_histogram.h"
#include "status.h"
#include "worker_conn.h"
#include "worker_hooks.h"

namespace wrenmill {

// Workers at most, both roles together.
inline constexpr int kMaxWorkers = 1024;

struct ConcurrentOptions {
  int readers = 0;                     // reader workers
  int writers = 0;                     // writer workers
  int64_t warmupNs = 1'000'000'000;    // run before measuring, not counted
  int64_t measureNs = 10'000'000'000;  // the measured window
  int batch = 1;                       // writer statements per transaction; 1: implicit ones
  bool processes = false;              // workers as forked processes (a file store only)
  int64_t kmod = 1;                    // key modulus of the seeded store
  int64_t bucket = 0;                  // row id of the bucket writers insert into (the seed's last)
  int64_t storeLimit = 0;  // bytes an in-memory store may reach, named when it is full; 0: none set
};

// What one role's workers did in the measured window, all workers merged.
struct RoleResult {
  int workers = 0;
  int64_t operations = 0;    // statements that succeeded (readers: reads)
  int64_t transactions = 0;  // writers: transactions committed
  int64_t opsPerSec = 0;     // operations over the measured window, by the result lines' rule
  LatencyHistogram latency;  // readers: per statement; writers: per transaction
  int64_t busyWaits = 0;     // sleeps in the busy handler
  int64_t busyFailures = 0;  // statements or transactions ended by SQLITE_BUSY or SQLITE_LOCKED
  int64_t rowsInserted = 0;  // writers: rows committed over the whole run, warm-up included
  int idleWorkers = 0;       // workers that completed no operation in the measured window
};

struct ConcurrentResult {
  ConcurrentOptions options;  // what was run
  int64_t measuredNs = 0;     // length of the measured window: options.measureNs
  RoleResult readers;
  RoleResult writers;
  bool walCheckpoints = false;  // the writers' store is in write-ahead-log mode
  CheckpointCount checkpoints;  // writers' automatic checkpoints in the measured window
};

// Checks the options: worker counts not negative and at most kMaxWorkers
// in all, at least one worker, a positive measured window (the warm-up may
// be 0), batch at least 1 and above 1 only with writers. The first problem
// in words.
Status checkOptions(const ConcurrentOptions& o);

// Runs the workers against the store `open` reaches; the store must hold
// the seed. With `processes`, no connection of this process may be open on
// the store while it runs: the engine's file locks are per process, and a
// forked worker would take over its parent's. Fails with one line of text
// (naming the worker) when a worker cannot open or prepare, meets an error
// other than busy, or, as a process, dies.
Result<ConcurrentResult> runConcurrent(const ConcurrentOptions& o, const ConnOpener& open);

}  // namespace wrenmill
