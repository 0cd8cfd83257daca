/*
 * Opens, moves and closes SQLite connections and compiles or runs SQL on them. open() hands out a
 * connection only once its settings are applied, and prepare() records each statement so that
 * close() can finalize it. A script run by exec() finalizes its own statements as it goes.
 */
#include "store/store.h"

#include <string>
#include <utility>

namespace wrenmill {
namespace {

// Read-write, create, URI names, serialized mode: 0x10046.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

// The source is left with no handle and no statements, so its destructor releases nothing a second
// time.
StoreConn::StoreConn(StoreConn&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmts_(std::move(o.stmts_)) {
  o.stmts_.clear();
}

StoreConn& StoreConn::operator=(StoreConn&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    stmts_ = std::move(o.stmts_);
    o.stmts_.clear();
  }
  return *this;
}

Result<StoreConn> StoreConn::open(const std::string& file, const StoreSettings& settings) {
  if (sqlite3_threadsafe() == 0)
    return std::unexpected(layerError("sqlite library was not compiled for thread-safe operation"));
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    Error e;
    if (db != nullptr) {
      // The error is read from the handle, so this must come before the close.
      e = connError(db);
      sqlite3_close(db);
    } else {
      e.code = rc & 0xff;
      e.extended = rc;
    }
    return std::unexpected(std::move(e));
  }
  if (db == nullptr)
    return std::unexpected(layerError("sqlite succeeded without returning a database"));

  // From here `conn` owns the handle, and a failed setting closes it on return.
  StoreConn conn(db);
  if (Status s = applySettings(db, settings); !s.ok()) return std::unexpected(s.error());
  return conn;
}

Status StoreConn::exec(std::string_view script) {
  std::string_view rest = trim(script);
  while (!rest.empty()) {
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &s, &tail) != SQLITE_OK)
      return connError(db_);
    if (s != nullptr) {
      sqlite3_reset(s);
      if (!stepOk(sqlite3_step(s))) {
        Error e = connError(db_);
        sqlite3_finalize(s);
        return e;
      }
      sqlite3_finalize(s);
    }
    // Text holding only a comment yields no statement but still moves `tail`; without progress the
    // loop must end.
    if (tail == nullptr || tail == rest.data()) break;
    rest = trim(rest.substr(static_cast<size_t>(tail - rest.data())));
  }
  return Status();
}

Result<Stmt> StoreConn::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
    return std::unexpected(connError(db_));
  if (s == nullptr)
    return std::unexpected(layerError("no statement in \"" + std::string(sql) + "\""));
  stmts_.push_back(s);
  return Stmt(s);
}

void StoreConn::close() {
  // sqlite3_close() refuses to close a handle that still has unfinalized statements, so they go
  // first.
  for (sqlite3_stmt* s : stmts_) sqlite3_finalize(s);
  stmts_.clear();
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

}  // namespace wrenmill
