// The run's immutable configuration: what to run, against which store,
// with which settings, and where the samples go. The options fill it
// directly, each through its entry in the option table (options.h); the
// environment and the directory complete it once (makeConfig).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "script/script_file.h"
#include "shape/keys.h"
#include "shape/load_options.h"
#include "shape/payload.h"
#include "shape/workload_choice.h"
#include "store/settings.h"

namespace wrenmill {

// Replaces kDurableSettings for a durable run; an in-memory run ignores it.
inline constexpr const char* kSettingsVar = "WRENMILL_SETTINGS";
// Names the file that receives every latency sample of the run.
inline constexpr const char* kSamplesVar = "WRENMILL_SAMPLES";

// Workers at most, every role together.
inline constexpr int kMaxWorkers = 1024;
// Statements per writer transaction at most.
inline constexpr int kMaxBatch = 1000000;
// Seconds at most of the warm-up and of the measured window.
inline constexpr int64_t kMaxSeconds = 1000000000;

// The store a run measures: in memory, or the file bench.db in its
// directory with durable commits. Read from the arguments once and kept in
// this one form down to the report.
enum class Flavour { kMemory, kDurable };

// The flavour's name in the result document: "ram" or "durable".
std::string_view flavourName(Flavour f);

// "bench.db" inside `dir`, cleaned. A result that would begin with "file:"
// gets a leading "./", so the engine opens it as a plain file name and not
// as a URI that could point elsewhere.
std::string storePath(std::string_view dir);

// What a concurrent run is asked to do, after the seed: readers, writers
// and clients (load.clients), each role on its own connections.
struct ConcurrentOptions {
  int readers = 0;                     // reader workers
  int writers = 0;                     // writer workers
  int64_t warmupNs = 1'000'000'000;    // run before measuring, not counted
  int64_t measureNs = 10'000'000'000;  // the measured window
  int batch = 1;                       // writer statements per transaction; 1: implicit ones
  bool processes = false;              // workers as forked processes (a file store only)
  LoadOptions load;      // clients, rates and the rest of the load; none: closed loops
  KeyChoice clientKeys;  // the keys a client's mix draws (mixKeyChoice)

  // Workers of every role: readers first, then writers, then clients.
  int workers() const { return readers + writers + load.clients; }
};

// The scripts of a run as read before anything is created (startup.h):
// the --script files parsed over one table of variables, and the --init
// file over its own.
struct LoadedScripts {
  VarTable vars;
  std::vector<Script> scripts;
  VarTable initVars;
  std::optional<Script> init;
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
  bool check = false;                      // --check: check all, create nothing, print the run
  std::vector<ScriptArg> scripts;          // --script, in the order given; none: the workloads
  std::optional<std::string> initFile;     // --init: a script run once on the fresh store
  std::optional<std::string> dbFile;       // --db: the store starts as a copy of this database
  bool statements = false;                 // --statements: each statement's line after its script's
  std::optional<LoadedScripts> loaded;     // the files above, read and parsed (configure)
  // Readers, writers and clients after the seed, when any is asked for;
  // while the options are read it is always there, and it goes when the
  // options ask for no worker (parseArgs).
  std::optional<ConcurrentOptions> concurrent;
};

// The configuration the options gave (`options`, its store in `dir`)
// completed from the environment: `settingsText` and `samplesPath` are the
// values of WRENMILL_SETTINGS and WRENMILL_SAMPLES (null or empty: unset).
// The settings text is read once, strictly; its errors are prefixed
// "WRENMILL_SETTINGS: " when it came from the variable. Refused
// (ErrorKind::kRefused), like an option value: a concurrent run whose
// intervals' records would pass kMaxIntervalBytes, and one with the
// exclusive locking mode.
Result<RunConfig> makeConfig(RunConfig options, std::string_view dir, const char* settingsText,
                             const char* samplesPath);

// An error about the store's settings, named after the variable when the
// settings came from it.
Error settingsErrorOf(const RunConfig& c, Error e);

}  // namespace wrenmill
