// The benchmark's store: the five statements the workloads run, prepared
// on the main connection or on a worker's own, and the main connection
// opened with the schema and all of them, in one place for the binary, the
// tests and the perf tools.
#pragma once

#include <sqlite3.h>

#include <span>
#include <string>

#include "base/status.h"
#include "shape/keys.h"
#include "shape/payload.h"
#include "store/settings.h"
#include "store/store.h"

namespace wrenmill {

// The workload statements of one connection, borrowed from the StoreConn
// that prepared them; null where not prepared.
struct Statements {
  sqlite3* db = nullptr;  // the connection they were prepared on
  bool payload = false;   // the items have a payload: inserts bind it, reads fetch it
  bool newest = false;    // set before preparing: the read and increment take a key's newest row
  sqlite3_stmt* insertBucket = nullptr;  // INSERT INTO buckets(tag)
  sqlite3_stmt* insertItem = nullptr;    // INSERT INTO items(k, v, bucket)
  sqlite3_stmt* readValue = nullptr;     // the first (or newest) value of a key
  sqlite3_stmt* queryValues = nullptr;   // every value of a key
  sqlite3_stmt* updateValue = nullptr;   // increments the first (or newest) item of a key
};

// One of the statements, by its place in Statements.
using StatementSlot = sqlite3_stmt* Statements::*;

// Prepares on `conn` each statement of `slots`, in that order, from its
// text (schema.h), into `st`; the first failure is returned. They live
// until the connection closes. The texts follow the store's schema: when
// its items have a payload column, the forms that write and fetch it; with
// st.newest, the read's and the increment's forms for a key's newest row.
Status prepareStatements(StoreConn& conn, Statements& st, std::span<const StatementSlot> slots);

// The main connection and its statements.
struct BenchStore {
  StoreConn db;   // the one connection; owns every statement of st
  Statements st;  // all five
};

// What the seed leaves for every workload and worker after it, and the
// run's key distribution and payloads they work with.
struct Seeded {
  int64_t kmod = 1;               // the key modulus of its keys: every key 0 .. kmod-1 is present
  int64_t lastBucket = 0;         // row id of its last bucket, which every later insert joins
  int64_t items = 0;              // items it inserted, item i keyed i rem kmod
  const KeyDraw* keys = nullptr;  // the run's key distribution, borrowed; null: the key sequence
  const PayloadPool* payload = nullptr;  // the items' payloads, borrowed; null: none
  const KeyDraw* clientKeys = nullptr;   // a preset mix's own distribution, borrowed; null: keys
};

// Opens the store `file` with `settings`, creates the schema (with the
// payload column when `payload`) and prepares the five statements (the
// newest-row forms when `newest`: --keys latest), in that order; the first
// failure is returned.
Result<BenchStore> openBenchStore(const std::string& file, const StoreSettings& settings,
                                  bool payload = false, bool newest = false);

// A durable store with nothing of it cached (--cold): closes `store` (its
// statements first; as the last connection it folds the write-ahead log
// back into the file), syncs the store file and its companions, drops
// their pages from the OS page cache (posix_fadvise POSIX_FADV_DONTNEED),
// and reopens `store` on `file` with `settings` and the five statements
// (in the forms its schema and its newest asked for). The first failure is returned.
Status reopenCold(BenchStore& store, const std::string& file, const StoreSettings& settings);

}  // namespace wrenmill
