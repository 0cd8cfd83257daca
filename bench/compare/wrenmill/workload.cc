/*
 * Fills one local Workload step by step and hands it over only when complete, so a caller gets
 * either all five statements or an error.
 */
#include "workload.h"

#include "schema.h"

namespace wrenmill {

Result<Workload> openWorkload(const std::string& file, const StoreSettings& settings) {
  Workload w;
  Result<StoreConn> db = StoreConn::open(file, settings);
  if (!db) return std::unexpected(std::move(db.error()));
  w.db = std::move(*db);
  // SQLite resolves table names while preparing, so the tables must exist before the loop below.
  if (Status s = w.db.exec(kSchema); !s.ok()) return std::unexpected(s.error());
  struct Named {
    Stmt* stmt;
    std::string_view sql;
  };
  for (Named n : {Named{&w.insertBucket, kInsertBucket}, Named{&w.insertItem, kInsertItem},
                  Named{&w.readValue, kReadValue}, Named{&w.queryValues, kQueryValues},
                  Named{&w.updateValue, kUpdateValue}}) {
    Result<Stmt> st = w.db.prepare(n.sql);
    if (!st) return std::unexpected(std::move(st.error()));
    *n.stmt = *st;
  }
  return w;
}

}  // namespace wrenmill
