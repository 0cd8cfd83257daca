/*
 * Resolves the arguments and two environment values into one RunConfig, plain copies first and
 * then whatever depends on the flavour. An in-memory run returns before the settings text is
 * looked at, so only a durable run can fail here. Both failures go through settingsErrorOf, which
 * reads settingsGiven, so that flag has to be set before parsing starts.
 */
#include "config.h"

#include "mix.h"
#include "worker_conn.h"

namespace wrenmill {

Result<RunConfig> makeConfig(const Args& args, const char* settingsText, const char* samplesPath) {
  RunConfig c;
  c.flavour = args.flavour;
  c.n = args.n;
  if (samplesPath != nullptr && *samplesPath != '\0') c.samplesPath = samplesPath;
  c.json = args.json;
  c.keys = args.keys;
  c.valueBytes = args.valueBytes;
  c.stats = args.stats;
  c.cold = args.cold;
  if (args.concurrent()) {
    ConcurrentOptions o;
    o.readers = args.readers;
    o.writers = args.writers;
    o.warmupNs = args.warmupNs;
    o.measureNs = args.measureNs;
    o.batch = args.batch;
    o.processes = args.processes;
    o.load = args.load;
    o.clientKeys = mixKeyChoice(args.load.mix, args.keys, args.keysGiven);
    c.concurrent = o;
    // Every worker's connection must reach the same in-memory store.
    if (c.flavour == Flavour::kMemory) c.storeFile = sharedMemoryFile();
  }
  // The settings keep their defaults here, and a concurrent run has already swapped ":memory:" for
  // the shared name.
  if (c.flavour == Flavour::kMemory) return c;
  c.storeFile = storePath(args.dir);
  c.settingsGiven = settingsText != nullptr && *settingsText != '\0';
  Result<StoreSettings> s = parseSettings(
      c.settingsGiven ? std::string_view(settingsText) : kDurableSettings, SettingsRules::kStrict);
  if (!s) return std::unexpected(settingsErrorOf(c, std::move(s.error())));
  c.settings = *s;
  // An exclusive lock, once taken, keeps every other connection out: the
  // workers would only wait out their busy timeouts.
  if (c.concurrent && c.settings.lockingMode == LockingMode::kExclusive)
    return std::unexpected(settingsErrorOf(
        c, refusedError("_locking_mode EXCLUSIVE: a concurrent run's workers each need their own "
                        "connection to the store")));
  return c;
}

Error settingsErrorOf(const RunConfig& c, Error e) {
  // When the built-in settings were used, naming the variable would point the user at something
  // they never set.
  if (!c.settingsGiven) return e;
  e.message = std::string(kSettingsVar) + ": " + e.text();
  e.sysErrno = 0;  // now part of the message
  return e;
}

}  // namespace wrenmill
