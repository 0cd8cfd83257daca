// Each worker's own connection in a concurrent run, and the name of the
// in-memory store the workers of one process share.
#pragma once

#include <functional>
#include <string>

#include "base/status.h"
#include "store/settings.h"
#include "store/store.h"

namespace wrenmill {

// Opens a new worker connection. Each worker calls it from its own thread
// (or process), so it must be safe to call from several threads at once.
using ConnOpener = std::function<Result<StoreConn>()>;

// Opens `file` exactly as the store's main connection is opened (flags,
// `settings` applied in their order and read back), then switches foreign
// keys on, as the schema does on the main connection.
Result<StoreConn> openWorkerConn(const std::string& file, const StoreSettings& settings);

// The name of this process's in-memory store that several connections
// share: "file:/wrenmill-<pid>?vfs=memdb". It is made from the process id
// only, never from an argument. The store lives while at least one
// connection to it is open; each connection locks it as a whole, as a
// rollback-journal file is locked, so waiting goes through the busy handler.
std::string sharedMemoryFile();

// The size limit of the in-memory store `db` has open: set to `bytes`
// (raised to the store's present size when below it), or only read when
// `bytes` is negative; the limit now in force. Past it a write fails with
// SQLITE_FULL. Fails for a store that is not in memory.
Result<int64_t> memoryStoreSizeLimit(sqlite3* db, int64_t bytes);

}  // namespace wrenmill
