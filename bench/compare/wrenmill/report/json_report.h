// The JSON export: the whole run's results as one JSON document on
// standard output, written when the run is complete, in place of the text
// lines (--json).
//
// Its top-level keys, in this order: engine, flavour, n, settings,
// workload (the data's shape), phases (one per workload run), query_rows,
// concurrent (the roles: readers, writers, clients; in a detailed run the
// rate's fields, arrivals, checkpointer, long_reader, intervals and
// begin), checkpoints. Every key and what it holds is in docs/reference.md:
// "What a concurrent run prints" (the document, phases and roles), "The
// data's shape" (workload, engine_stats, process) and "The load of a
// concurrent run" (what a detailed run adds, the clients, the
// checkpointer, the long reader and the intervals).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "args/cli.h"
#include "report/report.h"
#include "results/figures.h"
#include "shape/keys.h"
#include "shape/payload.h"
#include "store/settings.h"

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
  void totals(const WorkloadResult& r) override;
  void concurrent(const ConcurrentResult& r) override;
  // The checkpoints of a run of the four workloads.
  void checkpoints(const CheckpointCount& c);
  // A member of the document's own, after every other: `json` its value
  // as written (a script run's "init" and "statements").
  void extra(std::string key, std::string json) {
    extras_.emplace_back(std::move(key), std::move(json));
  }
  // Writes the document, newline included, to standard output in one write.
  void finish() override;

  // The document as it stands, without its newline.
  std::string document() const;

 private:
  // A workload's total, kept apart: no allocation while the next
  // workloads run.
  struct KeptTotal {
    std::string_view workload;
    WorkloadResult::Total total;
  };

  RunHeader header_;
  std::vector<WorkloadSummary> phases_;  // each workload's, taken when it ends
  std::array<KeptTotal, 8> totals_{};
  size_t totalCount_ = 0;
  // The concurrent run's result; on the heap, as its histograms are large
  // and most runs have none.
  std::unique_ptr<ConcurrentResult> concurrent_;
  std::optional<CheckpointCount> checkpoints_;  // the run's, or the writers' in the window
  std::vector<std::pair<std::string, std::string>> extras_;
};

}  // namespace wrenmill
