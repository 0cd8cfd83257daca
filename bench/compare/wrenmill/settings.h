// The store's settings: checked before anything is opened, then applied to
// a new connection as PRAGMAs in a fixed order.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "status.h"
#include "target.h"

namespace wrenmill {

// Setting values are formatted into PRAGMA texts, so only the engine's own
// keywords and plain integers in range may pass.
Status checkSettings(const StoreTarget& t);

// Everything Open would refuse in `dsn` before opening it, and also what
// Open would let pass but the run must not: a key that names no setting, a
// piece with an empty key or an empty value (both read as absent by Open),
// and an _mmap_size above this engine build's limit (which the engine
// would cap without a word). For checking a store target before anything
// of the run is created.
Status checkTarget(std::string_view dsn);

// Applies, in this order: busy_timeout (5000 ms), page_size, journal_mode,
// locking_mode, synchronous, cache_size, mmap_size, wal_autocheckpoint.
// Settings not given are not applied, except the busy timeout, locking mode
// (NORMAL) and synchronous level (NORMAL), which always are. The page size
// goes first because a new store's first write (switching to the
// write-ahead log) fixes it.
// Each setting whose value the engine can answer with is read back (the
// synchronous level as its number), and one that did not take is an error
// marked as a setting's: the engine keeps its old value without one.
Status applySettings(sqlite3* db, const StoreTarget& t);

}  // namespace wrenmill
