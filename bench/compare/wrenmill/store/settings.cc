#include "store/settings.h"

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

namespace wrenmill {
namespace {

// requestedSettings() reports this same constant, so the timeout applied and the timeout expected
// stay equal when it changes.
constexpr int kBusyTimeoutMs = 5000;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one query component: "%XX" escapes and "+" as a blank.
Result<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must be there: for "%4", i + 2 equals the size 2, so the escape is refused
      // before s[i + 2] is read. substr() stops at the end of the text, so a cut-off escape is
      // quoted as far as it goes.
      if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) {
        return std::unexpected(
            layerError("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\""));
      }
      // "%41" gives 4 * 16 + 1 = 65, the letter "A". Skipping 2 here, plus the loop's own step,
      // moves past the whole escape.
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// A plain decimal integer (one optional "-", digits, nothing else) within
// [lo, hi].
bool readInt(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
  if (s.empty() || s[0] == '+') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars() succeeds on "12k" after reading 12, so `end` must also reach the end of the text.
  // When the number is merely out of range, `out` has already been written: use it only after a
  // true result.
  return ec == std::errc() && end == s.data() + s.size() && out >= lo && out <= hi;
}

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// The keys, in the order their values are checked.
enum Key { kJournal, kSync, kLocking, kCache, kPage, kMmap, kAutockpt, kKeys };
struct IntSetting {
  Key key;
  const char* pragma;  // the PRAGMA that applies it
  int64_t lo, hi;      // accepted range
  bool powerOfTwo;     // only powers of two within it
  const char* range;   // the accepted values in words, for the error
  std::optional<int64_t> StoreSettings::*field;
};

constexpr IntSetting kCacheSize = {kCache,
                                   "cache_size",
                                   kInt32Min,
                                   kInt32Max,
                                   false,
                                   "an integer from -2147483648 to 2147483647",
                                   &StoreSettings::cacheSize};
constexpr IntSetting kPageSize = {kPage,
                                  "page_size",
                                  512,
                                  65536,
                                  true,
                                  "a power of two from 512 to 65536",
                                  &StoreSettings::pageSize};
constexpr IntSetting kMmapSize = {kMmap,
                                  "mmap_size",
                                  0,
                                  kInt64Max,
                                  false,
                                  "an integer from 0 to 9223372036854775807",
                                  &StoreSettings::mmapSize};
constexpr IntSetting kWalAutocheckpoint = {kAutockpt,
                                           "wal_autocheckpoint",
                                           0,
                                           kInt32Max,
                                           false,
                                           "an integer from 0 to 2147483647",
                                           &StoreSettings::walAutocheckpoint};

// Both the lookup in parseSettings() and the error texts use these names. The default case answers
// for kAutockpt, so a key added to the enum needs its own case here or it would share that name.
std::string_view keyName(Key k) {
  switch (k) {
    case kJournal:
      return "_journal_mode";
    case kSync:
      return "_synchronous";
    case kLocking:
      return "_locking_mode";
    case kCache:
      return "_cache_size";
    case kPage:
      return "_page_size";
    case kMmap:
      return "_mmap_size";
    default:
      return "_wal_autocheckpoint";
  }
}

// Finds the mode whose keyword is `v` (already upper-cased).
template <class M>
std::optional<M> modeOf(const std::string& v, std::initializer_list<M> modes) {
  for (M m : modes)
    if (v == modeName(m)) return m;
  return std::nullopt;
}

// Declared ahead of its definition because mmapLimit() already needs it.
Status pragma(sqlite3* db, const char* text, std::string* reply);

// The build's MAX_MMAP_SIZE compile option (decimal or 0x hex), or no
// limit when the engine does not report one.
int64_t compiledMmapLimit() {
  constexpr std::string_view kOption = "MAX_MMAP_SIZE=";
  for (int i = 0; const char* o = sqlite3_compileoption_get(i); ++i) {
    const std::string_view opt = o;
    if (!opt.starts_with(kOption)) continue;
    std::string_view v = opt.substr(kOption.size());
    int base = 10;
    // from_chars() does not accept a "0x" prefix even in base 16, so it is cut off first:
    // "0x10000" is read as "10000" in base 16, which is 65536.
    if (v.starts_with("0x") || v.starts_with("0X")) {
      v.remove_prefix(2);
      base = 16;
    }
    int64_t limit = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), limit, base);
    // A value that is not wholly a number, such as one with a suffix, is passed over, and the loop
    // ends in the no-limit answer.
    if (ec == std::errc() && end == v.data() + v.size() && limit >= 0) return limit;
  }
  return kInt64Max;
}

// The largest mapping this engine build allows: it caps a larger request
// and says nothing. A scratch store in a private temporary directory
// (never a file of the run's) is asked for the most and answers with the
// cap; when no scratch store can be made, the build's compile option says.
int64_t mmapLimit() {
  int64_t limit = kInt64Max;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/wrenmill-XXXXXX";
  // mkdtemp() replaces the X's inside `dir` itself, so the paths built below must come after this
  // call.
  if (::mkdtemp(dir.data()) == nullptr) return compiledMmapLimit();
  const std::string file = dir + "/limit.db";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
      SQLITE_OK) {
    std::string reply;
    if (pragma(db, "PRAGMA mmap_size = 9223372036854775807;", nullptr).ok() &&
        pragma(db, "PRAGMA mmap_size;", &reply).ok() && !reply.empty()) {
      int64_t v = 0;
      // A reply of 0 is kept as a real limit: mapping is then unavailable, and parseSettings()
      // refuses any larger request under kStrict.
      if (readInt(reply, 0, kInt64Max, v)) limit = v;
    }
  }
  // Runs after a failed open too, since SQLite can hand back a handle along with an error, and
  // closing a null one does nothing. The store is closed and its file removed before rmdir(),
  // which only removes an empty directory.
  sqlite3_close(db);
  ::unlink(file.c_str());
  ::rmdir(dir.c_str());
  return limit;
}

// Keeps the first column of the first row a PRAGMA returns.
int firstColumn(void* out, int ncol, char** vals, char**) {
  auto* s = static_cast<std::string*>(out);
  // sqlite3_exec() calls this once per row. The test for an empty string keeps the first value, so
  // the caller's string must start out empty; a NULL column leaves it that way.
  if (ncol > 0 && vals[0] != nullptr && s->empty()) *s = vals[0];
  // Any other result would make sqlite3_exec() abort the statement.
  return 0;
}

Status pragma(sqlite3* db, const char* text, std::string* reply) {
  if (sqlite3_exec(db, text, reply ? firstColumn : nullptr, reply, nullptr) != SQLITE_OK)
    return connError(db);
  return Status();
}

// "PRAGMA <what>_mode = <mode>;", where the engine answers with the mode in
// force.
Status applyMode(sqlite3* db, std::string_view what, std::string_view value) {
  // The longest texts built in these buffers are under 40 characters, as names are fixed and
  // values were checked when parsed.
  std::array<char, 96> buf;
  std::snprintf(buf.data(), buf.size(), "PRAGMA %.*s_mode = %.*s;", int(what.size()), what.data(),
                int(value.size()), value.data());
  std::string mode;
  if (Status s = pragma(db, buf.data(), &mode); !s.ok()) return s;
  mode = upper(mode);
  if (mode != value)
    return settingError(std::string(what) + " mode " + std::string(value) +
                        " not applied: the store is in " +
                        (mode.empty() ? std::string("no") : mode) + " mode");
  return Status();
}

// "PRAGMA name = value;", then "PRAGMA name;" must answer the same value.
Status applyInt(sqlite3* db, const IntSetting& set, const std::optional<int64_t>& value) {
  if (!value) return Status();
  const int64_t v = *value;
  std::array<char, 96> buf;
  std::snprintf(buf.data(), buf.size(), "PRAGMA %s = %" PRId64 ";", set.pragma, v);
  if (Status s = pragma(db, buf.data(), nullptr); !s.ok()) return s;
  std::snprintf(buf.data(), buf.size(), "PRAGMA %s;", set.pragma);
  std::string reply;
  if (Status s = pragma(db, buf.data(), &reply); !s.ok()) return s;
  // Compared as text, so a missing answer differs as well. Asking for a page size of 8192 on an
  // existing store with 4096-byte pages runs without an error, yet the reply is "4096" and the
  // setting is reported as not applied.
  if (reply != std::to_string(v))
    return settingError(std::string(keyName(set.key)) + " " + std::to_string(v) +
                        " not applied: the store has " + (reply.empty() ? "none" : reply));
  return Status();
}

}  // namespace

std::string_view modeName(JournalMode m) {
  // Indexed by the enum's value, so the order must match the declaration of JournalMode. The
  // returned views point at string literals and stay valid after the array is gone.
  constexpr std::string_view kNames[] = {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF"};
  return kNames[static_cast<int>(m)];
}
std::string_view modeName(Synchronous m) {
  // The position is also the engine's numeric level: parseSettings() turns a digit into the enum,
  // and applySettings() and readSettings() compare or convert the engine's number by it.
  constexpr std::string_view kNames[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
  return kNames[static_cast<int>(m)];
}
std::string_view modeName(LockingMode m) {
  return m == LockingMode::kNormal ? "NORMAL" : "EXCLUSIVE";
}

std::string upper(std::string s) {
  // toupper() is undefined for negative values other than EOF, which a plain char above 127 can
  // be; hence the cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Works in two passes. The first splits and decodes the whole text, so a malformed piece at the
// end is reported before a bad value at the start. The second checks values in a fixed order,
// whatever their order in the text.
Result<StoreSettings> parseSettings(std::string_view text, SettingsRules rules) {
  // The first value of each key, and the first piece that is not a plain
  // known key with a value.
  std::optional<std::string> raw[kKeys];
  // At most one of these is ever set, because each is written only while all three are empty. The
  // order of the strict checks below therefore doesn't matter: the earliest issue in the text is
  // the one reported.
  std::string emptyKeyPiece, emptyValueKey, unknownKey;
  const std::string_view whole = text;
  bool anyPiece = false;  // a piece that is not empty, so not a text of "&" alone
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Tested before decoding, so only a literal ";" is refused; "%3B" becomes part of a key or
    // value. In the same way "%26" does not split a piece.
    if (piece.find(';') != std::string_view::npos)
      return std::unexpected(layerError("invalid semicolon separator in query"));
    if (piece.empty()) continue;
    anyPiece = true;
    const size_t eq = piece.find('=');
    auto key = unescape(piece.substr(0, eq));
    if (!key) return std::unexpected(key.error());
    auto value = unescape(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (!value) return std::unexpected(value.error());
    const bool firstIssue = emptyKeyPiece.empty() && emptyValueKey.empty() && unknownKey.empty();
    if (key->empty()) {
      if (firstIssue) emptyKeyPiece = std::string(piece);
      continue;
    }
    bool known = false;
    for (int k = 0; k < kKeys; ++k) {
      if (*key != keyName(Key(k))) continue;
      known = true;
      // A later duplicate is ignored even when the first value is empty:
      // "_cache_size=&_cache_size=100" leaves the cache size unset under kTarget.
      if (!raw[k]) raw[k] = *value;
    }
    // A key no setting has is named as unknown, with or without a value:
    // "WAL" alone is a missing key, not an empty value.
    if (firstIssue && !known) unknownKey = *key;
    if (firstIssue && known && value->empty()) emptyValueKey = *key;
  }
  if (rules == SettingsRules::kStrict) {
    // "&" alone (unset shell variables around it) would run silently with
    // the engine's own journal mode and synchronous level.
    if (!anyPiece && !whole.empty())
      return std::unexpected(layerError("no setting in \"" + std::string(whole) + "\""));
    if (!emptyKeyPiece.empty())
      return std::unexpected(layerError("empty key in \"" + emptyKeyPiece + "\""));
    if (!emptyValueKey.empty())
      return std::unexpected(layerError("empty value for " + emptyValueKey));
    if (!unknownKey.empty())
      return std::unexpected(
          layerError("unknown setting \"" + unknownKey +
                     "\" (known: _journal_mode, _synchronous, _locking_mode, _cache_size, "
                     "_page_size, _mmap_size, _wal_autocheckpoint)"));
  }

  // Values are formatted into PRAGMA texts, so only the engine's own
  // keywords and plain integers in range pass. An empty value is absent.
  StoreSettings s;
  auto given = [&](Key k) -> std::optional<std::string> {
    if (!raw[k] || raw[k]->empty()) return std::nullopt;
    // Relies on the enum listing the keyword settings first, up to kLocking. Errors quote the
    // upper-cased text for those and the text as given for the integers.
    return k <= kLocking ? upper(*raw[k]) : *raw[k];
  };
  if (auto v = given(kJournal)) {
    s.journalMode = modeOf(*v, {JournalMode::kDelete, JournalMode::kTruncate, JournalMode::kPersist,
                                JournalMode::kMemory, JournalMode::kWal, JournalMode::kOff});
    if (!s.journalMode)
      return std::unexpected(layerError("invalid _journal_mode setting \"" + *v + "\""));
  }
  if (auto v = given(kSync)) {
    auto level = modeOf(
        *v, {Synchronous::kOff, Synchronous::kNormal, Synchronous::kFull, Synchronous::kExtra});
    // The engine's own level numbers are accepted as well: "2" becomes Synchronous(2), which is
    // kFull.
    if (!level && v->size() == 1 && (*v)[0] >= '0' && (*v)[0] <= '3')
      level = Synchronous((*v)[0] - '0');
    if (!level) return std::unexpected(layerError("invalid _synchronous setting \"" + *v + "\""));
    s.synchronous = *level;
  }
  if (auto v = given(kLocking)) {
    s.lockingMode = modeOf(*v, {LockingMode::kNormal, LockingMode::kExclusive});
    if (!s.lockingMode)
      return std::unexpected(layerError("invalid _locking_mode setting \"" + *v + "\""));
  }
  for (const IntSetting* set : {&kCacheSize, &kPageSize, &kMmapSize, &kWalAutocheckpoint}) {
    auto v = given(set->key);
    if (!v) continue;
    int64_t n = 0;
    bool ok = readInt(*v, set->lo, set->hi, n);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 1000 & 999 is
    // 992. Zero would pass this test too, and is kept out by the lower bound of 512.
    if (ok && set->powerOfTwo) ok = (n & (n - 1)) == 0;
    if (!ok)
      return std::unexpected(layerError("invalid " + std::string(keyName(set->key)) +
                                        " setting \"" + *v + "\": " + set->range));
    s.*(set->field) = n;
  }
  // The probe creates and removes a scratch store, so it runs only when a mapping size was given.
  // Under kTarget a size above the limit gets through here and fails later, when applyInt() reads
  // back the capped value.
  if (rules == SettingsRules::kStrict && s.mmapSize) {
    if (const int64_t limit = mmapLimit(); *s.mmapSize > limit)
      return std::unexpected(layerError("invalid _mmap_size setting \"" + *given(kMmap) +
                                        "\": above this engine's limit of " +
                                        std::to_string(limit)));
  }
  return s;
}

// Stops at the first failure and undoes nothing, so the settings before it stay applied on the
// connection.
Status applySettings(sqlite3* db, const StoreSettings& s) {
  std::array<char, 96> buf;
  std::snprintf(buf.data(), buf.size(), "PRAGMA busy_timeout = %d;", kBusyTimeoutMs);
  if (Status st = pragma(db, buf.data(), nullptr); !st.ok()) return st;
  if (Status st = applyInt(db, kPageSize, s.pageSize); !st.ok()) return st;
  if (s.journalMode) {
    if (Status st = applyMode(db, "journal", modeName(*s.journalMode)); !st.ok()) return st;
  }
  // An in-memory store answers "exclusive" whatever is asked, so the
  // answer is checked only when the mode was chosen.
  if (!s.lockingMode) {
    if (Status st = pragma(db, "PRAGMA locking_mode = NORMAL;", nullptr); !st.ok()) return st;
  } else if (Status st = applyMode(db, "locking", modeName(*s.lockingMode)); !st.ok()) {
    return st;
  }
  const std::string_view level = modeName(s.synchronous);
  std::snprintf(buf.data(), buf.size(), "PRAGMA synchronous = %.*s;", int(level.size()),
                level.data());
  if (Status st = pragma(db, buf.data(), nullptr); !st.ok()) return st;
  std::string answer;
  if (Status st = pragma(db, "PRAGMA synchronous;", &answer); !st.ok()) return st;
  if (answer != std::to_string(static_cast<int>(s.synchronous)))
    return settingError("_synchronous " + std::string(level) + " not applied: the store has " +
                        (answer.empty() ? std::string("none") : answer));
  if (Status st = applyInt(db, kCacheSize, s.cacheSize); !st.ok()) return st;
  // An in-memory store gives no answer here, so a mapping size chosen for one ends in a "the store
  // has none" error.
  if (Status st = applyInt(db, kMmapSize, s.mmapSize); !st.ok()) return st;
  return applyInt(db, kWalAutocheckpoint, s.walAutocheckpoint);
}

Result<std::vector<SettingReading>> readSettings(sqlite3* db) {
  struct Read {
    std::string_view name;
    const char* sql;
    bool mode;
  };
  // `mode` marks the answers that are words and are never tried as numbers. Keep the rows in step
  // with requestedSettings().
  constexpr Read kReads[] = {
      {"journal_mode", "PRAGMA journal_mode;", true},
      {"synchronous", "PRAGMA synchronous;", false},
      {"locking_mode", "PRAGMA locking_mode;", true},
      {"busy_timeout", "PRAGMA busy_timeout;", false},
      {"cache_size", "PRAGMA cache_size;", false},
      {"page_size", "PRAGMA page_size;", false},
      {"mmap_size", "PRAGMA mmap_size;", false},
      {"wal_autocheckpoint", "PRAGMA wal_autocheckpoint;", false},
  };
  std::vector<SettingReading> out;
  for (const Read& r : kReads) {
    std::string reply;
    if (Status s = pragma(db, r.sql, &reply); !s.ok()) return std::unexpected(s.error());
    SettingReading v{r.name, upper(reply), false};
    int64_t n = 0;
    // A level from 0 to 3 becomes its keyword, so "1" is reported as "NORMAL". Another number
    // falls through to the next branch and stays a number.
    if (r.name == "synchronous" && readInt(reply, 0, 3, n)) {
      v.value = std::string(modeName(Synchronous(n)));
    } else if (!r.mode && readInt(reply, std::numeric_limits<int64_t>::min(), kInt64Max, n)) {
      v.isNumber = true;
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<SettingReading> requestedSettings(const StoreSettings& s) {
  // An unset value becomes an empty text that is not a number, the same form readSettings() gives
  // to a missing answer.
  auto number = [](std::string_view name, std::optional<int64_t> v) {
    return v ? SettingReading{name, std::to_string(*v), true} : SettingReading{name, "", false};
  };
  return {
      {"journal_mode", s.journalMode ? std::string(modeName(*s.journalMode)) : "", false},
      {"synchronous", std::string(modeName(s.synchronous)), false},
      {"locking_mode", std::string(modeName(s.lockingMode.value_or(LockingMode::kNormal))), false},
      {"busy_timeout", std::to_string(kBusyTimeoutMs), true},
      number("cache_size", s.cacheSize),
      number("page_size", s.pageSize),
      number("mmap_size", s.mmapSize),
      number("wal_autocheckpoint", s.walAutocheckpoint),
  };
}

}  // namespace wrenmill
