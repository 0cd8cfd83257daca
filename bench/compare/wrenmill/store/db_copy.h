// --db: a run's store starts as a copy of the user's own SQLite database,
// made with the engine's backup interface from a read-only connection that
// holds its read lock only while it copies, the write-ahead log's content
// included. The original's files are left byte for byte as they were:
// nothing is checkpointed, no URI (and so never immutable=1) is used, and a
// side file (-wal, -shm, -journal) the copying connection made that was
// not there before is removed.
#pragma once

#include <string>

#include "base/status.h"
#include "store/settings.h"
#include "store/store.h"

namespace wrenmill {

// Whether `source` can be read as a SQLite database: "--db x: file is not a
// database" (the engine's message) or the reason it cannot be opened.
Status checkDatabase(const std::string& source);

// The store `file` (":memory:" or a fresh file) opened with `settings`
// after `source` is copied into it.
Result<StoreConn> openCopy(const std::string& source, const std::string& file,
                           const StoreSettings& settings);

}  // namespace wrenmill
