// A run of wrenmill once its configuration is made (startup.h): what it
// holds (the samples' room, the key tables, the payloads, the store, the
// report), made in this order by its constructor, then its workloads, then
// its end. main() takes these steps in turn.
#pragma once

#include <cstdint>
#include <optional>

#include "args/config.h"
#include "args/samples.h"
#include "ops/bench_store.h"
#include "report/json_report.h"
#include "report/report.h"
#include "report/sample_file.h"
#include "shape/keys.h"
#include "shape/payload.h"
#include "store/worker_hooks.h"
#include "workloads/progress.h"

namespace wrenmill {

class Run {
 public:
  // Reserves the run's memory, creates and opens the store and makes the
  // report's sinks; any failure is fatal.
  explicit Run(const RunConfig& config);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The seed, then the chosen workloads of kWorkloads (workloads.h) in
  // their order, or in a concurrent run the workers; each result reported
  // as it comes.
  void workloads();
  // Closes the store, keeps the samples file and writes what is written at
  // the end.
  void finish();

 private:
  void reserveMemory();
  void openStore();
  void openReport();
  // --cold: before each workload after the seed (before the workers of a
  // concurrent run), nothing of the store cached; the main connection's
  // checkpoint count goes on on the reopened one.
  void startCold();
  void runWorkers();
  void openScriptStore();
  void runScripts();

  const RunConfig& config_;
  const bool durable_;
  const char* samplesPath_;      // WRENMILL_SAMPLES, or null
  SampleBuf per_;                // latency samples of the current workload, room for N
  SampleBuf sorted_;             // the copy the reporter sorts while samples are kept, room for N
  SampleFile kept_;              // every sample of the run, when WRENMILL_SAMPLES names a file
  std::optional<KeyDraw> keys_;  // the key distribution's tables, built once over the seed's keys
  std::optional<KeyDraw> clientKeys_;   // a preset mix's own distribution's
  std::optional<PayloadPool> payload_;  // the payloads' bytes, filled once
  // The main connection's checkpoints, counted for the JSON document of a
  // durable run of the four workloads; outlives the connection.
  CheckpointCount checkpoints_;
  bool countCheckpoints_ = false;
  std::optional<BenchStore> store_;
  int64_t storeLimit_ = 0;  // in memory, the concurrent run's bound on the store (samples.h)
  TextSink text_;
  std::optional<JsonSink> json_;
  std::optional<Reporter> reporter_;
  // On a terminal, a line on standard error while a workload runs long.
  std::optional<ProgressLine> progress_;
  Seeded seeded_;  // what the seed leaves for the workloads or workers after it
};

}  // namespace wrenmill
