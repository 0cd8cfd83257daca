// A store's settings, read once from a settings text ("a=1&b=2", URL query
// rules: percent-escapes, "+" as a blank, the first value of a key counts)
// into a typed value, then applied to a new connection as PRAGMAs and read
// back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

struct sqlite3;

namespace wrenmill {

enum class JournalMode { kDelete, kTruncate, kPersist, kMemory, kWal, kOff };
enum class Synchronous { kOff, kNormal, kFull, kExtra };  // the engine's levels 0 to 3
enum class LockingMode { kNormal, kExclusive };

// The keyword of each mode, upper-case, as PRAGMAs take it.
std::string_view modeName(JournalMode m);
std::string_view modeName(Synchronous m);
std::string_view modeName(LockingMode m);

struct StoreSettings {
  std::optional<JournalMode> journalMode;          // _journal_mode; unset: the engine's own
  Synchronous synchronous = Synchronous::kNormal;  // _synchronous; always applied
  std::optional<LockingMode> lockingMode;          // _locking_mode; unset: NORMAL, not read back
  std::optional<int64_t> cacheSize;                // _cache_size: pages, or KiB when negative
  std::optional<int64_t> pageSize;                 // _page_size: bytes per page
  std::optional<int64_t> mmapSize;                 // _mmap_size: bytes of the file mapped
  std::optional<int64_t> walAutocheckpoint;        // _wal_autocheckpoint: log pages per checkpoint
};

// A durable store's settings when WRENMILL_SETTINGS does not replace them.
inline constexpr std::string_view kDurableSettings = "_journal_mode=WAL&_synchronous=FULL";

// How a settings text is read.
enum class SettingsRules {
  // A store target's: a key that names no setting is ignored and an empty
  // value counts as absent.
  kTarget,
  // WRENMILL_SETTINGS's: those are errors too, and so is an _mmap_size
  // above this engine build's limit (which the engine would cap without a
  // word).
  kStrict,
};

// Reads `text`. Fails on a piece holding ";" or a bad percent-escape (the
// first malformed piece decides), then, under kStrict, on an empty key, an
// empty value or an unknown key, then on a value outside its setting's
// keywords or range, checked in a fixed order: journal mode, synchronous
// level, locking mode, cache size, page size, mmap size, checkpoint
// interval.
Result<StoreSettings> parseSettings(std::string_view text, SettingsRules rules);

// `s` with ASCII letters upper-cased: setting keywords compare this way.
std::string upper(std::string s);

// Applies, in this order: busy_timeout (5000 ms), page_size, journal_mode,
// locking_mode, synchronous, cache_size, mmap_size, wal_autocheckpoint.
// Settings not given are not applied, except the busy timeout, locking mode
// (NORMAL) and synchronous level, which always are. The page size goes
// first because a new store's first write (switching to the write-ahead
// log) fixes it. Each setting whose value the engine can answer with is
// read back, and one that did not take is an error of kind kSetting: the
// engine keeps its old value without one.
Status applySettings(sqlite3* db, const StoreSettings& s);

// One setting as the connection answers for it.
struct SettingReading {
  std::string_view name;  // the PRAGMA's name: "journal_mode", "busy_timeout", ...
  std::string value;      // modes as upper-case keywords (synchronous too), else the integer;
                          // empty when the store gives no answer (mmap_size in memory)
  bool isNumber = false;  // value is an integer
};

// Reads back, in this order, journal_mode, synchronous, locking_mode,
// busy_timeout, cache_size, page_size, mmap_size and wal_autocheckpoint.
// Call it on the store's main connection: a worker's counting hooks
// replace the busy timeout and the automatic checkpoint, which then read 0.
Result<std::vector<SettingReading>> readSettings(sqlite3* db);

// What applySettings() asks of a connection for `s`, as readSettings()
// names and writes each reading: a value for each setting it applies
// (busy_timeout, locking_mode NORMAL and the synchronous level always),
// empty for one it leaves at the engine's own default. Reads no store.
std::vector<SettingReading> requestedSettings(const StoreSettings& s);

}  // namespace wrenmill
