/*
 * Opens workers' connections, and names and limits the in-memory store.
 */
#include "store/worker_conn.h"

#include <unistd.h>

namespace wrenmill {

Result<StoreConn> openWorkerConn(const std::string& file, const StoreSettings& settings) {
  Result<StoreConn> c = StoreConn::open(file, settings);
  if (!c) return c;
  // SQLite keeps foreign key enforcement per connection, so each new one must switch it on.
  if (Status s = c->exec("PRAGMA foreign_keys = ON;"); !s.ok()) return std::unexpected(s.error());
  return c;
}

Result<int64_t> memoryStoreSizeLimit(sqlite3* db, int64_t bytes) {
  // Passed in as the wanted limit and overwritten by the call with the one in force.
  sqlite3_int64 limit = bytes;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_SIZE_LIMIT, &limit) != SQLITE_OK)
    return std::unexpected(layerError("the store has no size limit to set: it is not in memory"));
  return limit;
}

std::string sharedMemoryFile() {
  return "file:/wrenmill-" + std::to_string(static_cast<long long>(getpid())) + "?vfs=memdb";
}

}  // namespace wrenmill
