// The JSON export: the whole run's results as one JSON document on
// standard output, written when the run is complete, in place of the text
// lines (--json).
//
// The document, keys in this order:
//   engine        {name, version, source_id, options: [compile options]}
//   flavour       "ram" or "durable"
//   n             the operation count
//   settings      {journal_mode, synchronous, ...} as the store answers (settings.h);
//                 null for a setting it gives no answer for
//   workload      {keys: "sequence"|"uniform"|"zipfian"|"latest"|"hotspot",
//                  theta: zipfian's and latest's exponent, else null,
//                  key_seed: the draws' seed, null for the sequence,
//                  value_bytes: the payload's size B, [B1, B2] for a range, or
//                               null: no payload,
//                  hotspot: {fraction, share} for hotspot, else null,
//                  payload_column: whether the items have a payload column,
//                  cold: whether each workload after the seed started uncached}
//   phases        [{name, operations, ops_per_s, p50_us, p99_us,
//                   percentiles_ns: {"50","90","99","99.9","99.99","max"},
//                   engine_stats, process}]
//                 p50_us and p99_us exactly as on the result lines,
//                 ops_per_s the lines' figure to the thousandth (a decimal,
//                 truncated: 0.5); percentiles_ns of the exact sorted
//                 samples, null for a workload of no operations
//   query_rows    rows the query workload fetched; null in a concurrent run
//   concurrent    {seconds, warmup, workers: "threads"|"processes",
//                  roles: [{role, workers, operations, ops_per_s, percentiles_ns,
//                           busy_waits, busy_failures}]} (ops_per_s a decimal
//                  to the thousandth, as the phases'); the writer adds batch,
//                  transactions, rows_inserted; percentiles_ns null for a role that
//                  completed no operation in the window; engine_stats and process
//                  summed over the role's workers, each over its run from the
//                  release to its stop (the warm-up included); null in a run of
//                  the four workloads. A detailed run (a load option given,
//                  load_options.h) adds to each role target_ops_per_s, saturated,
//                  service_percentiles_ns, lateness_percentiles_ns (response time
//                  in percentiles_ns with a rate), to the writer
//                  lock_wait_percentiles_ns, statements_percentiles_ns,
//                  commit_percentiles_ns, busy_snapshot, and to concurrent
//                  arrivals and begin
//   engine_stats  {cache_hit, cache_miss, file_reads, file_read_bytes, cache_write,
//                  cache_spill, cache_used_bytes, lookaside_used, lookaside_misses,
//                  fullscan_steps, sorts, vm_steps}
//                 (stats.h): differences around the window, but cache_used_bytes
//                 (at its end) and lookaside_used (the most during it)
//   process       {cpu_user_s, cpu_sys_s, read_bytes, write_bytes, voluntary_switches,
//                  involuntary_switches}: differences around the window, of the
//                 process (a worker: its thread, or its process); a byte count the
//                 system does not give is null
//   checkpoints   {count, total_ns, max_ns, wal_max_bytes} in a run on a store
//                 in write-ahead-log mode: the writers' in the measured window
//                 of a concurrent run, the whole run's otherwise; null in
//                 memory or another journal mode
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "keys.h"
#include "payload.h"
#include "report.h"
#include "settings.h"

namespace wrenmill {

// What the document says about the run before its results.
struct RunHeader {
  Flavour flavour = Flavour::kMemory;         // written as its name, "ram" or "durable"
  int64_t n = 0;                              // the operation count
  std::vector<SettingReading> settings;       // read back from the main connection
  KeyChoice keys = {};                        // the workloads' keys
  std::optional<ValueBytes> valueBytes = {};  // the items' payload sizes; unset: none
  bool cold = false;                          // each workload after the seed started uncached
};

class JsonWriter;

// The document's "workload" object for `h`: the shape of the data the
// workloads run on, their keys and payloads.
void workloadObject(JsonWriter& w, const RunHeader& h);

class JsonSink : public ResultSink {
 public:
  explicit JsonSink(RunHeader header) : header_(std::move(header)) {}

  void workload(const WorkloadResult& r, std::span<const int64_t> sorted) override;
  void rows(const WorkloadResult& r) override;
  void concurrent(const ConcurrentResult& r) override;
  // The checkpoints of a run of the four workloads.
  void checkpoints(const CheckpointCount& c);
  // Writes the document, newline included, to standard output in one write.
  void finish() override;

  // The document as it stands, without its newline.
  std::string document() const;

 private:
  // A phase's figures, taken when it ends (its samples are not kept).
  struct Phase {
    std::string_view name;
    int64_t operations = 0;
    int64_t opsPerSecMilli = 0;  // thousandths (throughputMilli)
    int64_t p50us = 0;
    int64_t p99us = 0;
    std::optional<std::array<int64_t, 6>> percentilesNs;  // kReportedPercentiles, then the max
    std::optional<WindowStats> stats;                     // the counters around its window
  };

  RunHeader header_;
  std::vector<Phase> phases_;
  std::optional<int64_t> queryRows_;  // the query workload's row total
  // The concurrent run's result; on the heap, as its histograms are large
  // and most runs have none.
  std::unique_ptr<ConcurrentResult> concurrent_;
  std::optional<CheckpointCount> checkpoints_;  // the run's, or the writers' in the window
};

}  // namespace wrenmill
