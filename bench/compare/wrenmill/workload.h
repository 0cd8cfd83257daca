// The live workload: the one connection and its five named statements,
// opened in one place for the binary, the tests and the perf tools.
//
// Path of a run: arguments -> configuration -> store (opened here) ->
// workloads -> results -> report.
#pragma once

#include <cstdint>
#include <string>

#include "settings.h"
#include "status.h"
#include "store.h"

namespace wrenmill {

struct Workload {
  StoreConn db;       // the one connection; owns every statement below
  Stmt insertBucket;  // INSERT INTO buckets(tag)
  Stmt insertItem;    // INSERT INTO items(k, v, bucket)
  Stmt readValue;     // the first value of a key
  Stmt queryValues;   // every value of a key
  Stmt updateValue;   // increments the first item of a key
  int64_t lastBucket =
      0;  // row id of the last bucket the seed inserted; the write workload's bucket
};

// Opens the store `file` with `settings`, creates the schema and prepares
// the five statements, in that order; the first failure is returned.
Result<Workload> openWorkload(const std::string& file, const StoreSettings& settings);

}  // namespace wrenmill
