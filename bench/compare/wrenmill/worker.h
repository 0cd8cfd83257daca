// One worker of a concurrent run (concurrent.h): its own connection, the
// barrier, and its loop over the measured window.
#pragma once

#include "concurrent.h"
#include "worker_record.h"

namespace wrenmill {

// Runs worker `w` of the run (readers first, then writers) against
// `store`: opens its connection and prepares its statements, counts itself
// ready, waits for the release, runs until its window's end or a stop, and
// keeps what it did in `rec`. A fatal error is kept in `rec` and stops the
// run through `ctl`.
void runWorker(int w, const ConcurrentOptions& o, const WorkerStore& store, Control& ctl,
               WorkerRecord& rec);

}  // namespace wrenmill
