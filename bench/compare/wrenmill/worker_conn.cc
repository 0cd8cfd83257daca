#include "worker_conn.h"

#include <unistd.h>

#include <utility>

#include "settings.h"
#include "store.h"

namespace wrenmill {

WorkerConn::WorkerConn(WorkerConn&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmts_(std::move(o.stmts_)) {
  o.stmts_.clear();
}

WorkerConn& WorkerConn::operator=(WorkerConn&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    stmts_ = std::move(o.stmts_);
    o.stmts_.clear();
  }
  return *this;
}

std::expected<sqlite3_stmt*, std::string> WorkerConn::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
    return std::unexpected(errorText(db_));
  if (s == nullptr) return std::unexpected("no statement in \"" + std::string(sql) + "\"");
  stmts_.push_back(s);
  return s;
}

std::expected<void, std::string> WorkerConn::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(errorText(db_));
  return {};
}

void WorkerConn::close() {
  for (sqlite3_stmt* s : stmts_) sqlite3_finalize(s);
  stmts_.clear();
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

std::string errorText(sqlite3* db) { return connError(db).text(); }

std::expected<WorkerConn, std::string> openWorkerConn(const std::string& file, const StoreTarget& t) {
  constexpr int kFlags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_threadsafe() == 0)
    return std::unexpected("sqlite library was not compiled for thread-safe operation");
  if (Status s = checkSettings(t); !s.ok()) return std::unexpected(s.text());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, kFlags, nullptr);
  if (rc != SQLITE_OK) {
    std::string e = db != nullptr ? errorText(db) : std::string(sqlite3_errstr(rc));
    sqlite3_close(db);
    return std::unexpected(std::move(e));
  }
  if (db == nullptr) return std::unexpected("sqlite succeeded without returning a database");
  WorkerConn conn(db);
  if (Status s = applySettings(db, t); !s.ok()) return std::unexpected(s.text());
  return conn;
}

std::expected<WorkerConn, std::string> openWorkerConn(std::string_view dsn) {
  Result<StoreTarget> t = parseTarget(dsn);
  if (!t) return std::unexpected(t.error().text());
  return openWorkerConn(t->file, *t);
}

std::string sharedMemoryFile() {
  return "file:/wrenmill-" + std::to_string(static_cast<long long>(getpid())) + "?vfs=memdb";
}

}  // namespace wrenmill
