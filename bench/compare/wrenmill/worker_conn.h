// One worker's own connection in a concurrent run, with the statements it
// prepares. Opened with the same flags and settings as the store's main
// connection, so every worker measures the store as configured.
//
// Ownership: the WorkerConn owns the handle and its statements; closing
// finalizes the statements first, then closes the handle.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "target.h"

namespace wrenmill {

class WorkerConn {
 public:
  WorkerConn() = default;  // closed
  explicit WorkerConn(sqlite3* db) : db_(db) {}
  ~WorkerConn() { close(); }
  WorkerConn(WorkerConn&& o) noexcept;
  WorkerConn& operator=(WorkerConn&& o) noexcept;
  WorkerConn(const WorkerConn&) = delete;
  WorkerConn& operator=(const WorkerConn&) = delete;

  sqlite3* db() const { return db_; }

  // Compiles `sql`; the statement lives until close().
  std::expected<sqlite3_stmt*, std::string> prepare(std::string_view sql);

  // Runs a script of statements whose rows are not wanted.
  std::expected<void, std::string> exec(const char* sql);

  void close();

 private:
  sqlite3* db_ = nullptr;             // owned
  std::vector<sqlite3_stmt*> stmts_;  // owned; finalized before db_ closes
};

// Opens a new connection, or gives the error's text. Each worker calls it
// from its own thread (or process), so it must be safe to call from several
// threads at once.
using ConnOpener = std::function<std::expected<WorkerConn, std::string>()>;

// Opens `file` (a path, or a "file:" URI) read-write, creating it, in
// serialized mode, then applies the settings of `t` exactly as the store's
// main connection does.
std::expected<WorkerConn, std::string> openWorkerConn(const std::string& file, const StoreTarget& t);

// Reads and checks the store target `dsn`, then opens its file as above.
std::expected<WorkerConn, std::string> openWorkerConn(std::string_view dsn);

// The name of this process's in-memory store that several connections
// share: "file:/wrenmill-<pid>?vfs=memdb". It is made from the process id
// only. The store lives while at least one connection to it is open; each
// connection locks it as a whole, as a rollback-journal file is locked, so
// waiting goes through the busy handler.
std::string sharedMemoryFile();

// The engine's text for the connection's last error.
std::string errorText(sqlite3* db);

}  // namespace wrenmill
