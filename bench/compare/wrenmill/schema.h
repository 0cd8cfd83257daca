// The benchmark's data model and the five statements the workloads run,
// prepared once by prepareStatements (bench_store.h).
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

inline constexpr std::string_view kInsertBucket = "INSERT INTO buckets(tag) VALUES(?)";
inline constexpr std::string_view kInsertItem = "INSERT INTO items(k, v, bucket) VALUES(?, ?, ?)";
inline constexpr std::string_view kReadValue = "SELECT v FROM items WHERE k = ? LIMIT 1";
inline constexpr std::string_view kQueryValues = "SELECT v FROM items WHERE k = ?";
inline constexpr std::string_view kUpdateValue =
    "UPDATE items SET v = v + 1 WHERE id = (SELECT id FROM items WHERE k = ? LIMIT 1)";

}  // namespace wrenmill
