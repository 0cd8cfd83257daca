/*
 * Opens worker connections with foreign keys switched on, and names the in-memory store they can
 * share.
 */
#include "worker_conn.h"

#include <unistd.h>

namespace wrenmill {

Result<StoreConn> openWorkerConn(const std::string& file, const StoreSettings& settings) {
  Result<StoreConn> c = StoreConn::open(file, settings);
  if (!c) return c;
  // SQLite keeps this setting per connection, so each open repeats it.
  if (Status s = c->exec("PRAGMA foreign_keys = ON;"); !s.ok()) return std::unexpected(s.error());
  return c;
}

std::string sharedMemoryFile() {
  return "file:/wrenmill-" + std::to_string(static_cast<long long>(getpid())) + "?vfs=memdb";
}

}  // namespace wrenmill
