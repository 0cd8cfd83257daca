// One worker of a concurrent run (concurrent.h): its own connection, the
// barrier, and its loop over the measured window.
#pragma once

#include "args/config.h"
#include "measure/worker_record.h"
#include "ops/worker_store.h"

namespace wrenmill {

// What a worker writes: its record, and in a detailed run its detail
// (null otherwise).
struct WorkerParts {
  WorkerRecord* rec = nullptr;
  WorkerDetail* detail = nullptr;
  WriterDetail* writer = nullptr;     // a writer's, in a detailed run
  ClientDetail* client = nullptr;     // a client's, in a detailed run
  IntervalCell* intervals = nullptr;  // its cell of each interval, when they are recorded
};

// Runs worker `w` of the run (readers first, then writers, then clients) against
// `store`: opens its connection and prepares its statements, counts itself
// ready, waits for the release, runs until its window's end or a stop, and
// keeps what it did in `parts`. A fatal error is kept in its record and
// stops the run through `ctl`.
void runWorker(int w, const ConcurrentOptions& o, const WorkerStore& store, Control& ctl,
               WorkerParts parts);

}  // namespace wrenmill
