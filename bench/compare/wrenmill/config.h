// The run's immutable configuration, made once from the arguments and the
// environment: what to run, against which store, with which settings, and
// where the samples go.
//
// Path of a run: arguments -> configuration (here) -> store -> workloads
// -> results -> report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli.h"
#include "concurrent.h"
#include "settings.h"
#include "status.h"

namespace wrenmill {

// Replaces kDurableSettings for a durable run; an in-memory run ignores it.
inline constexpr const char* kSettingsVar = "WRENMILL_SETTINGS";
// Names the file that receives every latency sample of the run.
inline constexpr const char* kSamplesVar = "WRENMILL_SAMPLES";

struct RunConfig {
  Flavour flavour = Flavour::kMemory;      // as the arguments gave it
  int64_t n = 0;                           // operation count N
  std::string storeFile = ":memory:";      // what the engine opens: bench.db in dir, when durable;
                                           // the shared in-memory store in a concurrent run
  StoreSettings settings;                  // the store's settings; defaults in memory
  bool settingsGiven = false;              // WRENMILL_SETTINGS set them (durable only)
  std::optional<std::string> samplesPath;  // WRENMILL_SAMPLES as given; unset when empty
  bool json = false;                       // one JSON document instead of the lines
  std::optional<ConcurrentOptions> concurrent;  // readers and writers after the seed, when asked;
                                                // its bucket is the seed's to give
};

// The configuration for `args`, with `settingsText` and `samplesPath` the
// values of WRENMILL_SETTINGS and WRENMILL_SAMPLES (null or empty: unset).
// The settings text is read once, strictly; its errors are prefixed
// "WRENMILL_SETTINGS: " when it came from the variable. A concurrent run
// refuses the exclusive locking mode (ErrorKind::kRefused).
Result<RunConfig> makeConfig(const Args& args, const char* settingsText, const char* samplesPath);

// An error about the store's settings, named after the variable when the
// settings came from it.
Error settingsErrorOf(const RunConfig& c, Error e);

}  // namespace wrenmill
