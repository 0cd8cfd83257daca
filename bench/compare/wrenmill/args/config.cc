#include "args/config.h"

#include "base/text.h"
#include "measure/worker_record.h"
#include "store/worker_conn.h"

namespace wrenmill {

std::string_view flavourName(Flavour f) { return f == Flavour::kDurable ? "durable" : "ram"; }

std::string storePath(std::string_view dir) {
  std::string joined(dir);
  if (!joined.empty()) joined += '/';
  joined += "bench.db";
  std::string path = cleanPath(joined);
  if (path.starts_with("file:")) path.insert(0, "./");
  return path;
}

Result<RunConfig> makeConfig(RunConfig options, std::string_view dir, const char* settingsText,
                             const char* samplesPath) {
  RunConfig c = std::move(options);
  if (c.concurrent) {
    // The records of every interval of every worker are reserved before
    // the window.
    const ConcurrentOptions& o = *c.concurrent;
    if (const int64_t n = intervalCount(o.measureNs, o.load.intervalsOf(o.measureNs)),
        bytes = intervalBytes(o.workers(), n);
        bytes > kMaxIntervalBytes)
      return std::unexpected(refusedError(
          std::to_string(n) + " intervals of " + std::to_string(o.workers()) + " workers need " +
          std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB of records, above " +
          std::to_string(kMaxIntervalBytes >> 20) + " MiB: use a longer --interval"));
  }
  if (samplesPath != nullptr && *samplesPath != '\0') c.samplesPath = samplesPath;
  // Every worker's connection must reach the same in-memory store.
  if (c.concurrent && c.flavour == Flavour::kMemory) c.storeFile = sharedMemoryFile();
  if (c.flavour == Flavour::kMemory) return c;
  c.storeFile = storePath(dir);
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
  if (!c.settingsGiven) return e;
  e.message = std::string(kSettingsVar) + ": " + e.text();
  e.sysErrno = 0;  // now part of the message
  return e;
}

}  // namespace wrenmill
