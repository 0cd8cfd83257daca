// The workloads' constants and key rules, shared by their operations
// (operations.h), the tests and the perf tools, so that every one of them
// does the same work for the same N.
#pragma once

#include <cstdint>

namespace wrenmill {

// Items per bucket in the seed workload; each bucket is inserted just
// before its first item.
inline constexpr int64_t kBucketSize = 100;
// A bucket's tag: this letter, then the bucket's number from 0 ("b0", "b1", ...).
inline constexpr char kBucketTagPrefix = 'b';
// Keys of the write workload's inserts start here, clear of the seed keys.
inline constexpr int64_t kWriteKeyBase = 2000000;
// Key sequence seeds of the three keyed workloads: fixed, so equal runs do
// equal work.
inline constexpr int64_t kReadSeed = 42;
inline constexpr int64_t kQuerySeed = 7;
inline constexpr int64_t kWriteSeed = 99;

// One step of the key sequence: s * 1103515245 + 12345 with two's-complement
// wrap-around, negated when negative (-2^63 stays as it is).
constexpr int64_t lcgNext(int64_t s) {
  // Unsigned arithmetic wraps by definition; signed overflow would not.
  const uint64_t t = uint64_t(s) * 1103515245u + 12345u;
  return static_cast<int64_t>(t) >= 0 ? static_cast<int64_t>(t) : static_cast<int64_t>(0 - t);
}

// The value stored for item number i: (i * 37) rem 1000, wrapping like lcgNext.
constexpr int64_t itemValue(int64_t i) { return static_cast<int64_t>(uint64_t(i) * 37u) % 1000; }

// Key modulus for an operation count: n/10, at least 1.
constexpr int64_t keyModulus(int64_t n) { return n / 10 < 1 ? 1 : n / 10; }

// Operations of each workload for a run of n; each loop runs, and each
// result counts, exactly these.
constexpr int64_t seedOps(int64_t n) { return n; }
constexpr int64_t readOps(int64_t n) { return n / 2; }
constexpr int64_t queryOps(int64_t n) { return n / 10; }
constexpr int64_t writeOps(int64_t n) { return n / 2; }

}  // namespace wrenmill
