// Results to output: percentiles of the latency samples, the result line
// "<op> <n> <ops/s> <p50 us> <p99 us>", and the one reporter that prints a
// workload's lines and keeps its samples.
//
// Path of a run: arguments -> configuration -> store -> workloads ->
// results -> report (here).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sample_file.h"
#include "samples.h"
#include "status.h"
#include "workloads.h"

namespace wrenmill {

// The p-th percentile of `d` in whole microseconds: the sample at position
// len*p/100 (at most len-1) of a sorted copy. 0 for no samples.
int64_t pct(std::span<const int64_t> d, int p);

// The same, on samples already sorted ascending.
int64_t pctSorted(std::span<const int64_t> sorted, int p);

// Operations per second: n * 1000000 / (total in whole microseconds, at
// least 1).
int64_t throughput(int64_t n, int64_t totalNs);

// The result line, newline included. Sorts `per` in place: the samples
// are spent once reported, and a sorted copy would double the run's
// largest buffer at its peak.
std::string reportLine(std::string_view op, int64_t n, int64_t totalNs, std::span<int64_t> per);

// Writes each workload's lines to standard output as it ends, and its
// samples to the samples file when one is kept.
class Reporter {
 public:
  // `kept`: the samples file, or null. `sortCopy`: room for the run's n
  // samples, where the percentiles are sorted while samples are kept, so
  // that the file gets them in the order they were taken; null when not
  // kept, and then the spent samples are sorted where they are.
  Reporter(SampleFile* kept, SampleBuf* sortCopy) : kept_(kept), sortCopy_(sortCopy) {}

  // The result line, then (when kept) the samples' rows, then for the
  // query workload "query rows <rows>". A line that cannot be written is
  // fatal; a failure to keep the samples is returned.
  Status report(const WorkloadResult& r);

 private:
  SampleFile* kept_;    // borrowed; null when samples are not kept
  SampleBuf* sortCopy_; // borrowed; null when samples are not kept
};

}  // namespace wrenmill
