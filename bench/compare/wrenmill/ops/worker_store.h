// The seeded store a concurrent run's workers run on, as the coordinator
// (concurrent.h) hands it to each worker (worker.h).
#pragma once

#include <cstdint>

#include "ops/bench_store.h"
#include "store/worker_conn.h"

namespace wrenmill {

struct WorkerStore {
  ConnOpener open;        // a worker's own connection to it
  Seeded seeded;          // what the seed left: its key modulus and last bucket
  int64_t sizeLimit = 0;  // bytes an in-memory store may reach, named when it is full; 0: none set
};

}  // namespace wrenmill
