#include "settings.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "store.h"

namespace wrenmill {
namespace {

// How long a statement waits for another connection's lock before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

bool oneOf(std::string_view v, std::initializer_list<std::string_view> allowed) {
  for (std::string_view a : allowed)
    if (v == a) return true;
  return false;
}

// A plain decimal integer (one optional "-", digits, nothing else) within
// [lo, hi].
bool readInt(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
  if (s.empty() || s[0] == '+') return false;
  // The whole text must be consumed, so "12k" fails, and so does a number too large for int64_t. A
  // number outside [lo, hi] is still stored in `out`; callers use it only when the result is true.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out >= lo && out <= hi;
}

struct IntSetting {
  const char* key;          // as written in the target
  const char* pragma;       // the PRAGMA that applies it
  int64_t lo, hi;           // accepted range
  bool powerOfTwo = false;  // only powers of two within it
  const char* range = "";   // the accepted values in words, for the error
};

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr IntSetting kPageSize = {"_page_size", "page_size", 512, 65536, true,
                                  "a power of two from 512 to 65536"};
constexpr IntSetting kCacheSize = {"_cache_size", "cache_size", kInt32Min, kInt32Max, false,
                                   "an integer from -2147483648 to 2147483647"};
constexpr IntSetting kMmapSize = {"_mmap_size", "mmap_size", 0,
                                  std::numeric_limits<int64_t>::max(), false,
                                  "an integer from 0 to 9223372036854775807"};
constexpr IntSetting kWalAutocheckpoint = {"_wal_autocheckpoint", "wal_autocheckpoint", 0,
                                           kInt32Max, false, "an integer from 0 to 2147483647"};

Status checkInt(const IntSetting& s, const std::string& text) {
  if (text.empty()) return Status();
  int64_t v = 0;
  bool ok = readInt(text, s.lo, s.hi, v);
  if (ok && s.powerOfTwo) ok = (v & (v - 1)) == 0;
  if (!ok)
    return layerError(std::string("invalid ") + s.key + " setting \"" + text + "\": " + s.range);
  return Status();
}

// Keeps the first column of the first row a PRAGMA returns.
int firstColumn(void* out, int ncol, char** vals, char**) {
  auto* s = static_cast<std::string*>(out);
  // Text already present is kept, so later rows do not overwrite the answer, and a caller must
  // pass in an empty string.
  if (ncol > 0 && vals[0] != nullptr && s->empty()) *s = vals[0];
  // Any other value would make sqlite3_exec() abort the statement.
  return 0;
}

Status pragma(sqlite3* db, const char* text, std::string* reply) {
  if (sqlite3_exec(db, text, reply ? firstColumn : nullptr, reply, nullptr) != SQLITE_OK)
    return connError(db);
  return Status();
}

// "PRAGMA <what>_mode = value;", where the engine answers with the mode in
// force.
Status applyMode(sqlite3* db, std::string_view what, const std::string& value) {
  std::array<char, 96> buf;
  std::snprintf(buf.data(), buf.size(), "PRAGMA %.*s_mode = %s;", int(what.size()), what.data(),
                value.c_str());
  std::string mode;
  if (Status s = pragma(db, buf.data(), &mode); !s.ok()) return s;
  mode = upper(mode);
  if (mode != value)
    return settingError(std::string(what) + " mode " + value + " not applied: the store is in " +
                      (mode.empty() ? std::string("no") : mode) + " mode");
  return Status();
}

// "PRAGMA name = value;", then "PRAGMA name;" must answer the same value.
Status applyInt(sqlite3* db, const IntSetting& set, const std::string& text) {
  if (text.empty()) return Status();
  int64_t v = 0;
  readInt(text, set.lo, set.hi, v);  // checked before anything was opened
  std::array<char, 96> buf;
  std::snprintf(buf.data(), buf.size(), "PRAGMA %s = %" PRId64 ";", set.pragma, v);
  if (Status s = pragma(db, buf.data(), nullptr); !s.ok()) return s;
  std::snprintf(buf.data(), buf.size(), "PRAGMA %s;", set.pragma);
  std::string reply;
  if (Status s = pragma(db, buf.data(), &reply); !s.ok()) return s;
  if (reply != std::to_string(v))
    return settingError(std::string(set.key) + " " + std::to_string(v) +
                      " not applied: the store has " + (reply.empty() ? "none" : reply));
  return Status();
}

// The number the engine answers "PRAGMA synchronous;" with for a level.
int synchronousLevel(const std::string& level) {
  if (level == "OFF" || level == "0") return 0;
  if (level == "FULL" || level == "2") return 2;
  if (level == "EXTRA" || level == "3") return 3;
  return 1;  // NORMAL
}

// The largest mapping this engine build allows: it caps a larger request
// and says nothing. A scratch store in a private temporary directory
// (never a file of the run's) is asked for the most and answers with the
// cap; when that cannot be done, no limit is known.
int64_t mmapLimit() {
  int64_t limit = std::numeric_limits<int64_t>::max();
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/wrenmill-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return limit;
  const std::string file = dir + "/limit.db";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
      SQLITE_OK) {
    std::string reply;
    if (pragma(db, "PRAGMA mmap_size = 9223372036854775807;", nullptr).ok() &&
        pragma(db, "PRAGMA mmap_size;", &reply).ok() && !reply.empty()) {
      int64_t v = 0;
      if (readInt(reply, 0, std::numeric_limits<int64_t>::max(), v)) limit = v;
    }
  }
  sqlite3_close(db);
  ::unlink(file.c_str());
  ::rmdir(dir.c_str());
  return limit;
}

}  // namespace

Status checkSettings(const StoreTarget& t) {
  if (!t.journalMode.empty() &&
      !oneOf(t.journalMode, {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF"}))
    return layerError("invalid _journal_mode setting \"" + t.journalMode + "\"");
  if (!oneOf(t.synchronous, {"OFF", "NORMAL", "FULL", "EXTRA", "0", "1", "2", "3"}))
    return layerError("invalid _synchronous setting \"" + t.synchronous + "\"");
  if (!t.lockingMode.empty() && !oneOf(t.lockingMode, {"NORMAL", "EXCLUSIVE"}))
    return layerError("invalid _locking_mode setting \"" + t.lockingMode + "\"");
  for (auto [set, text] : {std::pair{&kCacheSize, &t.cacheSize}, std::pair{&kPageSize, &t.pageSize},
                           std::pair{&kMmapSize, &t.mmapSize},
                           std::pair{&kWalAutocheckpoint, &t.walAutocheckpoint}}) {
    if (Status s = checkInt(*set, *text); !s.ok()) return s;
  }
  return Status();
}

Status checkTarget(std::string_view dsn) {
  Result<StoreTarget> t = parseTarget(dsn);
  if (!t) return t.error();
  if (!t->emptyKeyPiece.empty())
    return layerError("empty key in \"" + t->emptyKeyPiece + "\"");
  if (!t->emptyValueKey.empty())
    return layerError("empty value for " + t->emptyValueKey);
  if (!t->unknownKey.empty())
    return layerError("unknown setting \"" + t->unknownKey +
                      "\" (known: _journal_mode, _synchronous, _locking_mode, _cache_size, "
                      "_page_size, _mmap_size, _wal_autocheckpoint)");
  if (Status s = checkSettings(*t); !s.ok()) return s;
  if (!t->mmapSize.empty()) {
    int64_t want = 0;
    readInt(t->mmapSize, kMmapSize.lo, kMmapSize.hi, want);  // checked above
    if (const int64_t limit = mmapLimit(); want > limit)
      return layerError("invalid _mmap_size setting \"" + t->mmapSize +
                        "\": above this engine's limit of " + std::to_string(limit));
  }
  return Status();
}

Status applySettings(sqlite3* db, const StoreTarget& t) {
  std::array<char, 96> buf;
  std::snprintf(buf.data(), buf.size(), "PRAGMA busy_timeout = %d;", kBusyTimeoutMs);
  if (Status s = pragma(db, buf.data(), nullptr); !s.ok()) return s;
  if (Status s = applyInt(db, kPageSize, t.pageSize); !s.ok()) return s;
  if (!t.journalMode.empty()) {
    if (Status s = applyMode(db, "journal", t.journalMode); !s.ok()) return s;
  }
  // An in-memory store answers "exclusive" whatever is asked, so the
  // answer is checked only when the mode was chosen.
  if (t.lockingMode.empty()) {
    if (Status s = pragma(db, "PRAGMA locking_mode = NORMAL;", nullptr); !s.ok()) return s;
  } else if (Status s = applyMode(db, "locking", t.lockingMode); !s.ok()) {
    return s;
  }
  std::snprintf(buf.data(), buf.size(), "PRAGMA synchronous = %s;", t.synchronous.c_str());
  if (Status s = pragma(db, buf.data(), nullptr); !s.ok()) return s;
  std::string level;
  if (Status s = pragma(db, "PRAGMA synchronous;", &level); !s.ok()) return s;
  if (level != std::to_string(synchronousLevel(t.synchronous)))
    return settingError("_synchronous " + t.synchronous + " not applied: the store has " +
                        (level.empty() ? std::string("none") : level));
  if (Status s = applyInt(db, kCacheSize, t.cacheSize); !s.ok()) return s;
  if (Status s = applyInt(db, kMmapSize, t.mmapSize); !s.ok()) return s;
  return applyInt(db, kWalAutocheckpoint, t.walAutocheckpoint);
}

}  // namespace wrenmill
