// The run's immutable configuration, made once from the arguments and the
// environment: what to run, against which store, with which settings, and
// where the samples go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli.h"
#include "load_options.h"
#include "settings.h"
#include "status.h"
#include "workload_choice.h"

namespace wrenmill {

// Replaces kDurableSettings for a durable run; an in-memory run ignores it.
inline constexpr const char* kSettingsVar = "WRENMILL_SETTINGS";
// Names the file that receives every latency sample of the run.
inline constexpr const char* kSamplesVar = "WRENMILL_SAMPLES";

// What a concurrent run is asked to do, after the seed.
struct ConcurrentOptions {
  int readers = 0;                     // reader workers
  int writers = 0;                     // writer workers
  int64_t warmupNs = 1'000'000'000;    // run before measuring, not counted
  int64_t measureNs = 10'000'000'000;  // the measured window
  int batch = 1;                       // writer statements per transaction; 1: implicit ones
  bool processes = false;              // workers as forked processes (a file store only)
  LoadOptions load;                    // rates and the rest of the load; none: closed loops
  KeyChoice clientKeys;                // the keys a client's mix draws (mixKeyChoice)

  // Workers of every role: readers first, then writers, then clients.
  int workers() const { return readers + writers + load.clients; }
};

struct RunConfig {
  Flavour flavour = Flavour::kMemory;      // as the arguments gave it
  int64_t n = 0;                           // operation count N
  std::string storeFile = ":memory:";      // what the engine opens: bench.db in dir, when durable;
                                           // the shared in-memory store in a concurrent run
  StoreSettings settings;                  // the store's settings; defaults in memory
  bool settingsGiven = false;              // WRENMILL_SETTINGS set them (durable only)
  std::optional<std::string> samplesPath;  // WRENMILL_SAMPLES as given; unset when empty
  bool json = false;                       // one JSON document instead of the lines
  KeyChoice keys;                          // the workloads' and workers' keys
  std::optional<ValueBytes> valueBytes;    // every item's payload size; unset: no payloads
  bool stats = false;                      // the text lines add each workload's counters' line
  bool cold = false;                       // each workload after the seed starts uncached (durable)
  WorkloadChoice workloads;                // which of read, query and write follow the seed
  std::optional<ConcurrentOptions> concurrent;  // the workers after the seed, when asked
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
