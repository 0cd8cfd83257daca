// The single run's timed workloads as one table, kWorkloads, run in its
// order on the main connection: seed, read, query, write. Each entry names
// its workload, its operation count for a run of n, the statements its
// operation (operations.h) needs, and the callgrind marks around its loop;
// its run() gives the operation to the single run's loop, which empties the
// sample buffer, takes one exact sample per operation and returns the
// result. None prints. A failed store operation is fatal.
#pragma once

#include <cstdint>
#include <span>

#include "args/samples.h"
#include "ops/bench_store.h"
#include "results/results.h"
#include "shape/payload.h"
#include "shape/workload_choice.h"

namespace wrenmill {

// What a workload runs with: the main connection's store, what the seed
// leaves (the seed writes it, the others read it), the seed's payloads
// (null: none), the run's n, and the sample buffer, which must have room
// for n samples (no workload takes more).
struct WorkloadArgs {
  BenchStore& store;
  Seeded& seeded;
  const PayloadPool* payload;
  int64_t n;
  SampleBuf& per;
};

// One workload of the single run.
struct Workload {
  const char* name;                  // its result lines' name and its loop's callgrind dump
  const char* beforeMark;            // the dump that closes what came before its loop
  int64_t (*operations)(int64_t n);  // its operation count for a run of n (rules.h)
  std::span<const StatementSlot> statements;  // what its operation needs prepared (kStatements)
  bool WorkloadChoice::*chosen;               // its --workloads choice; null: always (the seed)
  const char* total;                          // a total it keeps beside its samples, or null
  // Its operations in the single run's loop; the loop allocates nothing.
  WorkloadResult (*run)(const Workload& self, WorkloadArgs& on);
};

// Every workload, in the order they run. The seed, first, always runs.
extern const std::span<const Workload> kWorkloads;

// Whether `choice` runs `w`.
inline bool chosen(const Workload& w, const WorkloadChoice& choice) {
  return w.chosen == nullptr || choice.*w.chosen;
}

// Each workload's run() by itself, for the tests and the perf tools; each
// takes one sample per operation into `per`.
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
