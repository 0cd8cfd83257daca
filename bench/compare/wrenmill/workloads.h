// The single run's four timed workloads, run in this order on the main
// connection: seed, read, query, write. Each runs its operation
// (operations.h) in the single run's loop: it empties the sample buffer,
// takes one exact sample per operation and returns its result; none
// prints. A failed store operation is fatal.
#pragma once

#include <cstdint>

#include "bench_store.h"
#include "results.h"
#include "samples.h"

namespace wrenmill {

// Each takes one sample per operation into `per`, which must have room for
// the run's n (no workload takes more). The loops allocate nothing.
// n item inserts in buckets of 100, each with its payload from `payload`
// when not null; `seeded` receives what the workloads after it work with.
WorkloadResult runSeed(BenchStore& store, int64_t n, SampleBuf& per, Seeded& seeded,
                       const PayloadPool* payload = nullptr);
// n/2 point reads of one value by key.
WorkloadResult runRead(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per);
// n/10 reads of every value of a key, counting the rows.
WorkloadResult runQuery(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per);
// n/2 writes, alternately an insert into the seed's last bucket and an
// increment.
WorkloadResult runWrite(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per);

}  // namespace wrenmill
