// The concurrent run: readers, writers and clients on one seeded store at
// once, each worker with its own connection, as threads of this process or
// as forked processes.
//
// All workers open their connections and prepare their statements, then
// wait at a barrier; they are released together into a warm-up window that
// is not counted, then into the measured window, exactly `measureNs` long.
// Readers run the read workload's operation, writers the write workload's
// (operations.h: each worker with its own slice of the key sequence),
// `batch` statements per transaction; clients draw each operation from
// their mix (mix_op.h), an rmw in its own explicit transaction. A unit (a
// read, a writer's transaction, a client's operation) that ends in
// SQLITE_BUSY or SQLITE_LOCKED is counted, rolled back and not retried;
// the worker goes on. Any other error ends the run. With a role's rate
// (load_options.h) its workers start each unit at its intended time from
// a schedule instead of at once; with --long-reader and --checkpointer one
// more connection each holds read transactions or runs the checkpoints,
// ready at the barrier like a worker.
//
// What counts: a unit counts, with its latency, its busy waits and the
// checkpoints it ran, only when it completes inside the measured window.
// Each worker stops on its own once a unit completes at or after the
// window's end; that one is not counted. Committed rows are counted apart,
// warm-up and the last transaction included, so the store holds exactly
// the seed plus the writers' and clients' rowsInserted items.
//
// A measured loop allocates nothing and takes no lock of ours: each worker
// keeps its counters and latency histograms in its own record, merged
// after the workers have ended.
#pragma once

#include "args/config.h"
#include "base/status.h"
#include "ops/worker_store.h"
#include "results/results.h"

namespace wrenmill {

// Checks the options: worker counts not negative and at most kMaxWorkers
// in all, at least one worker, a positive measured window (the warm-up may
// be 0), batch at least 1 and above 1 only with writers. The first problem
// in words.
Status checkOptions(const ConcurrentOptions& o);

// Bytes of the records the workers of `o` keep, all reserved before they
// start (the latency histograms of each worker, and their detail in a
// detailed run).
size_t workerRecordBytes(const ConcurrentOptions& o);

// Runs the workers against `store`, which must hold the seed. With
// `processes`, no connection of this process may be open on the store
// while it runs: the engine's file locks are per process, and a forked
// worker would take over its parent's. Fails with one line of text (naming
// the worker) when a worker cannot open or prepare, meets an error other
// than busy, or, as a process, dies.
Result<ConcurrentResult> runConcurrent(const ConcurrentOptions& o, const WorkerStore& store);

// The concurrent run on the progress line: "2 readers, 1 writer, 4 clients",
// each role that has workers.
std::string workersText(const ConcurrentOptions& o);

}  // namespace wrenmill
