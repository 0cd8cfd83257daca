// Per-phase results: percentiles of the latency samples and the result line
// "<op> <n> <ops/s> <p50 us> <p99 us>".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Writes the phase's result line to standard output at once (sorting `per`).
void report(std::string_view op, int64_t n, int64_t totalNs, std::span<int64_t> per);

}  // namespace wrenmill
