#include "store.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>

#include "target.h"

namespace wrenmill {
namespace {

// Read-write, create, URI names, serialized mode: 0x10046.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kLockingMode = "NORMAL";

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool oneOf(std::string_view v, std::initializer_list<std::string_view> allowed) {
  for (std::string_view a : allowed)
    if (v == a) return true;
  return false;
}

// Setting values are formatted into PRAGMA texts, so only the engine's own
// keywords may pass.
Status checkSettings(const StoreTarget& t) {
  if (!t.journalMode.empty() &&
      !oneOf(t.journalMode, {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF"}))
    return layerError("invalid _journal_mode setting \"" + t.journalMode + "\"");
  if (!oneOf(t.synchronous, {"OFF", "NORMAL", "FULL", "EXTRA", "0", "1", "2", "3"}))
    return layerError("invalid _synchronous setting \"" + t.synchronous + "\"");
  return Status();
}

// Keeps the first column of the first row a PRAGMA returns.
int firstColumn(void* out, int ncol, char** vals, char**) {
  auto* s = static_cast<std::string*>(out);
  if (ncol > 0 && vals[0] != nullptr && s->empty()) *s = vals[0];
  return 0;
}

Status pragma(sqlite3* db, const char* text, std::string* reply) {
  if (sqlite3_exec(db, text, reply ? firstColumn : nullptr, reply, nullptr) != SQLITE_OK)
    return connError(db);
  return Status();
}

Status applySettings(sqlite3* db, const StoreTarget& t) {
  std::array<char, 96> buf;
  std::snprintf(buf.data(), buf.size(), "PRAGMA busy_timeout = %d;", kBusyTimeoutMs);
  if (Status s = pragma(db, buf.data(), nullptr); !s.ok()) return s;
  if (!t.journalMode.empty()) {
    std::snprintf(buf.data(), buf.size(), "PRAGMA journal_mode = %s;", t.journalMode.c_str());
    std::string mode;
    if (Status s = pragma(db, buf.data(), &mode); !s.ok()) return s;
    // The engine answers with the mode in force; a store that cannot take
    // the requested one keeps its old mode without an error.
    for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // checkSettings admits upper-case names only, hence the upper-cased reply: "wal" passes for
    // WAL, while an in-memory store asked for WAL answers "memory" and fails here.
    if (mode != t.journalMode)
      return layerError("journal mode " + t.journalMode + " not applied: the store is in " +
                        (mode.empty() ? std::string("no") : mode) + " mode");
  }
  std::snprintf(buf.data(), buf.size(), "PRAGMA locking_mode = %s;", kLockingMode);
  if (Status s = pragma(db, buf.data(), nullptr); !s.ok()) return s;
  std::snprintf(buf.data(), buf.size(), "PRAGMA synchronous = %s;", t.synchronous.c_str());
  return pragma(db, buf.data(), nullptr);
}

}  // namespace

StoreError connError(sqlite3* db) {
  StoreError e;
  e.extended = sqlite3_extended_errcode(db);
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xff gives 5, SQLITE_BUSY.
  e.code = e.extended & 0xff;
  e.message = sqlite3_errmsg(db);
  // The system error number means something only for these failures.
  if (e.code == SQLITE_CANTOPEN || (e.code == SQLITE_IOERR && e.extended != SQLITE_IOERR_NOMEM))
    e.sysErrno = sqlite3_system_errno(db);
  return e;
}

StoreConn::StoreConn(StoreConn&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmts_(std::move(o.stmts_)) {
  // The source must not keep the pointers, or its Close would finalize statements that now belong
  // to this connection.
  o.stmts_.clear();
}

StoreConn& StoreConn::operator=(StoreConn&& o) noexcept {
  if (this != &o) {
    Close();
    db_ = std::exchange(o.db_, nullptr);
    stmts_ = std::move(o.stmts_);
    o.stmts_.clear();
  }
  return *this;
}

Result<StoreConn> StoreConn::Open(std::string_view dsn) {
  if (sqlite3_threadsafe() == 0)
    return std::unexpected(layerError("sqlite library was not compiled for thread-safe operation"));
  Result<StoreTarget> t = parseTarget(dsn);
  if (!t) return std::unexpected(std::move(t.error()));
  if (Status s = checkSettings(*t); !s.ok()) return std::unexpected(s.error());

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(t->file.c_str(), &db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    StoreError e;
    // A failed open usually still hands back a handle: it holds the message and must be closed,
    // but only after the error is read.
    if (db != nullptr) {
      e = connError(db);
      sqlite3_close(db);
    } else {
      e.code = rc & 0xff;
      e.extended = rc;
    }
    return std::unexpected(std::move(e));
  }
  if (db == nullptr) return std::unexpected(layerError("sqlite succeeded without returning a database"));

  StoreConn conn(db);
  if (Status s = applySettings(db, *t); !s.ok()) return std::unexpected(s.error());
  return conn;
}

Status StoreConn::Exec(std::string_view script) {
  std::string_view rest = trim(script);
  while (!rest.empty()) {
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &s, &tail) != SQLITE_OK)
      return connError(db_);
    if (s != nullptr) {
      sqlite3_reset(s);
      if (!detail::stepOk(sqlite3_step(s))) {
        StoreError e = connError(db_);
        sqlite3_finalize(s);
        return e;
      }
      sqlite3_finalize(s);
    }
    // A tail that has not moved would repeat the same text forever. Otherwise it marks the end of
    // the statement just run: in "a; b;" it is at offset 2, and trimming leaves "b;".
    if (tail == nullptr || tail == rest.data()) break;
    rest = trim(rest.substr(static_cast<size_t>(tail - rest.data())));
  }
  return Status();
}

Result<Stmt> StoreConn::Prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
    return std::unexpected(connError(db_));
  if (s == nullptr) return std::unexpected(layerError("no statement in \"" + std::string(sql) + "\""));
  // Close finalizes what is listed here, so a Stmt must not be used after its connection is
  // closed.
  stmts_.push_back(s);
  return Stmt(s);
}

void StoreConn::Close() {
  // sqlite3_close refuses with SQLITE_BUSY while statements are unfinalized, so they go first. The
  // emptied list and the null handle make a second Close do nothing.
  for (sqlite3_stmt* s : stmts_) sqlite3_finalize(s);
  stmts_.clear();
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

}  // namespace wrenmill
