// The four timed workloads, run in this order on one store: seed, read,
// query, write. Each prints its result line when it ends.
#pragma once

#include <cstdint>

#include "run_state.h"

namespace wrenmill {

// One step of the key sequence: s * 1103515245 + 12345 with two's-complement
// wrap-around, negated when negative (-2^63 stays as it is).
constexpr int64_t lcgNext(int64_t s) {
  // Unsigned arithmetic wraps by definition; signed overflow would not.
  const uint64_t t = uint64_t(s) * 1103515245u + 12345u;
  return static_cast<int64_t>(t) >= 0 ? static_cast<int64_t>(t) : static_cast<int64_t>(0 - t);
}

// The value stored for item number i: (i * 37) rem 1000, wrapping like lcgNext.
constexpr int64_t itemValue(int64_t i) {
  return static_cast<int64_t>(uint64_t(i) * 37u) % 1000;
}

// Key modulus for an operation count: n/10, at least 1.
constexpr int64_t keyModulus(int64_t n) { return n / 10 < 1 ? 1 : n / 10; }

// Operations of the read, query and write phases for a run of n; each
// loop runs, and each report counts, exactly these.
constexpr int64_t readOps(int64_t n) { return n / 2; }
constexpr int64_t queryOps(int64_t n) { return n / 10; }
constexpr int64_t writeOps(int64_t n) { return n / 2; }

// The timed loops alone, each returning its elapsed nanoseconds and leaving
// one sample per operation in r.per. They allocate nothing.
int64_t seedLoop(runState& r);
int64_t readLoop(runState& r);                  // needs r.rd
int64_t queryLoop(runState& r, int64_t& rows);  // needs r.qr; adds rows fetched
int64_t writeLoop(runState& r);                 // needs r.up and r.bref

void seedPhase(runState& r);   // N item inserts in buckets of 100: "seed"
void readPhase(runState& r);   // N/2 point reads: "read"
void queryPhase(runState& r);  // N/10 all-rows-of-a-key reads: "query", "query rows"
void writePhase(runState& r);  // N/2 alternating inserts and updates: "write"

}  // namespace wrenmill
