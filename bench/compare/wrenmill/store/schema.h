// The benchmark's data model and every statement text the run uses: the
// five the workloads run, prepared once by prepareStatements
// (bench_store.h), and their forms for items with a payload (payload.h);
// then those only a concurrent run's connections use: a client's scan
// (mix_op.h), the workers' explicit transactions (worker.cc), and the long
// reader's and the checkpointer's (concurrent.cc).
#pragma once

#include <string_view>

namespace wrenmill {

// Run once on a fresh store. The engine keeps each CREATE text as written,
// so this layout is what a file store's schema shows. The last statement
// switches foreign-key checks on for the connection.
inline constexpr std::string_view kSchema =
    "\n"
    "\t  CREATE TABLE buckets (id INTEGER PRIMARY KEY, tag TEXT NOT NULL UNIQUE);\n"
    "\t  CREATE TABLE items (id INTEGER PRIMARY KEY, k INTEGER NOT NULL,\n"
    "\t                      v INTEGER NOT NULL,\n"
    "\t                      bucket INTEGER NOT NULL REFERENCES buckets(id));\n"
    "\t  CREATE INDEX items_k ON items(k);\n"
    "\t  CREATE INDEX items_bucket ON items(bucket);\n"
    "\t  PRAGMA foreign_keys = ON;";

// The same with a payload column, when --value-bytes asks for one: last,
// so that the key, value and bucket come first in each record.
inline constexpr std::string_view kSchemaWithPayload =
    "\n"
    "\t  CREATE TABLE buckets (id INTEGER PRIMARY KEY, tag TEXT NOT NULL UNIQUE);\n"
    "\t  CREATE TABLE items (id INTEGER PRIMARY KEY, k INTEGER NOT NULL,\n"
    "\t                      v INTEGER NOT NULL,\n"
    "\t                      bucket INTEGER NOT NULL REFERENCES buckets(id),\n"
    "\t                      payload BLOB NOT NULL);\n"
    "\t  CREATE INDEX items_k ON items(k);\n"
    "\t  CREATE INDEX items_bucket ON items(bucket);\n"
    "\t  PRAGMA foreign_keys = ON;";

inline constexpr std::string_view kInsertBucket = "INSERT INTO buckets(tag) VALUES(?)";
inline constexpr std::string_view kInsertItem = "INSERT INTO items(k, v, bucket) VALUES(?, ?, ?)";
inline constexpr std::string_view kReadValue = "SELECT v FROM items WHERE k = ? LIMIT 1";
inline constexpr std::string_view kQueryValues = "SELECT v FROM items WHERE k = ?";
// With the payload column the inserts write it and the reads fetch it; the
// increment is the same text, and rewrites the whole row, payload included.
inline constexpr std::string_view kInsertItemWithPayload =
    "INSERT INTO items(k, v, bucket, payload) VALUES(?, ?, ?, ?)";
inline constexpr std::string_view kReadValueWithPayload =
    "SELECT v, payload FROM items WHERE k = ? LIMIT 1";
inline constexpr std::string_view kQueryValuesWithPayload =
    "SELECT v, payload FROM items WHERE k = ?";
inline constexpr std::string_view kUpdateValue =
    "UPDATE items SET v = v + 1 WHERE id = (SELECT id FROM items WHERE k = ? LIMIT 1)";
// Under --keys latest the read and the increment take the key's newest row
// (its largest row id), the recency the draw is of: the key's index holds
// its rows in row id order, so it is read backwards, without a sort.
inline constexpr std::string_view kReadNewestValue =
    "SELECT v FROM items WHERE k = ? ORDER BY id DESC LIMIT 1";
inline constexpr std::string_view kReadNewestValueWithPayload =
    "SELECT v, payload FROM items WHERE k = ? ORDER BY id DESC LIMIT 1";
inline constexpr std::string_view kUpdateNewestValue =
    "UPDATE items SET v = v + 1 WHERE id = (SELECT id FROM items WHERE k = ? ORDER BY id DESC "
    "LIMIT 1)";

// A client's scan: up to ?2 values of the items from key ?1 on, in key
// order; with their payloads when the items have them.
inline constexpr std::string_view kScanSql =
    "SELECT v FROM items WHERE k >= ?1 ORDER BY k LIMIT ?2";
inline constexpr std::string_view kScanPayloadSql =
    "SELECT v, payload FROM items WHERE k >= ?1 ORDER BY k LIMIT ?2";

// A worker's explicit transaction (a writer's batch, a client's rmw):
// taking the write lock at once, or at its first write (--begin deferred).
inline constexpr std::string_view kBeginImmediate = "BEGIN IMMEDIATE";
inline constexpr std::string_view kBeginDeferred = "BEGIN DEFERRED";
inline constexpr std::string_view kCommit = "COMMIT";
inline constexpr std::string_view kRollback = "ROLLBACK";

// The long reader's transaction (--long-reader): the SELECT starts the
// read transaction, which lasts until kLongReadEnd.
inline constexpr std::string_view kLongReadBegin =
    "BEGIN; SELECT count(*) FROM (SELECT 1 FROM items LIMIT 1);";
inline constexpr std::string_view kLongReadEnd = "COMMIT;";

// The checkpointer's look at the log without a checkpoint: its frames and
// those already copied (columns 1 and 2).
inline constexpr std::string_view kWalFrames = "PRAGMA wal_checkpoint(NOOP)";
// The first engine whose checkpoint has the NOOP mode (3.51.0); an older
// one takes an unknown mode for PASSIVE and would copy frames.
inline constexpr int kWalPeekVersion = 3051000;

}  // namespace wrenmill
