// The load a concurrent run offers the store, beyond its readers and
// writers: the clients and their mix, each role's arrival rate and how
// arrivals are spaced, how writers begin their transactions, the long
// reader, the checkpointer and the intervals. Filled from the command line
// by the option table (options.h) and carried unchanged to the workers
// (config.h). None given, a concurrent run is exactly the closed loop it
// always was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shape/mix.h"

namespace wrenmill {

// How a rate's arrivals are spaced: evenly, or at exponential gaps of the
// same mean (a Poisson process).
enum class Arrivals { kFixed, kPoisson };

// "fixed" or "poisson".
std::string_view arrivalsName(Arrivals a);

// How a writer's explicit transaction begins: taking the write lock at
// once (BEGIN IMMEDIATE), or at its first write (BEGIN DEFERRED).
enum class BeginMode { kImmediate, kDeferred };

// "immediate" or "deferred".
std::string_view beginName(BeginMode b);

// Operations per second at most of a role's rate.
inline constexpr int64_t kMaxRate = 1'000'000'000;

struct LoadOptions {
  // Operations per second offered to the whole role, spread over its
  // workers, in billionths ("1000.5" is 1000500000000); 0: none, the role
  // runs closed-loop. A writer's operations are its statements.
  int64_t readerRate = 0;
  int64_t writerRate = 0;
  Arrivals arrivals = Arrivals::kFixed;
  bool arrivalsGiven = false;
  // Given, every writer transaction is explicit, one of --batch 1
  // included; not given, a batch above 1 begins IMMEDIATE and a batch of 1
  // is each statement's own implicit transaction, as always.
  BeginMode begin = BeginMode::kImmediate;
  bool beginGiven = false;
  // The clients: a third role, each worker drawing its operations from
  // `mix` on its own connection (mix_op.h); a scan reads scanLength items,
  // or under preset e from 1 to scanLength (its default then 100).
  int clients = 0;
  int64_t clientRate = 0;
  Mix mix;
  int64_t scanLength = kScanLength;
  // Nanoseconds one more connection holds each of its read transactions,
  // one after another through the run; 0: no long reader.
  int64_t longReaderNs = 0;
  // --checkpointer MODE:SECONDS: a checkpoint of that mode (the engine's
  // SQLITE_CHECKPOINT_PASSIVE .. _TRUNCATE) every checkpointerNs from one
  // more connection, the workers' automatic checkpoint off; 0: none.
  int checkpointerMode = 0;
  int64_t checkpointerNs = 0;
  // --interval S: the measured window recorded interval by interval, each
  // this long (the last one may be shorter); 0: not given (intervalsOf).
  int64_t intervalNs = 0;

  bool anyRate() const { return readerRate > 0 || writerRate > 0 || clientRate > 0; }
  // Any of these options was given: the run reports in detail (the role
  // lines' added fields, the document's added keys).
  bool any() const {
    return anyRate() || arrivalsGiven || beginGiven || clients > 0 || longReaderNs > 0 ||
           checkpointerNs > 0 || intervalNs > 0;
  }
  // The length of the intervals recorded of a window of `measureNs`: the
  // one given; else 1 s (the whole window when shorter) with a rate or a
  // long reader; else 0, none recorded.
  int64_t intervalsOf(int64_t measureNs) const {
    if (intervalNs > 0) return intervalNs;
    if (!anyRate() && longReaderNs == 0) return 0;
    return measureNs < kSecondNs ? measureNs : kSecondNs;
  }
  static constexpr int64_t kSecondNs = 1'000'000'000;
};

// Intervals of `intervalNs` in a window of `measureNs`: rounded up; 0
// when none are recorded.
inline int64_t intervalCount(int64_t measureNs, int64_t intervalNs) {
  return intervalNs <= 0 ? 0 : (measureNs + intervalNs - 1) / intervalNs;
}

// "passive", "full", "restart" or "truncate".
std::string_view checkpointModeName(int mode);

// --checkpointer as the documents write it: "truncate:0.1".
std::string checkpointerText(const LoadOptions& load);

// A rate as the document and the lines write it: "1000", "0.5".
std::string rateText(int64_t rate);

}  // namespace wrenmill
