// StoreConn: a connection to SQLite, straight over its C API (the main
// one is opened by bench_store.h, each worker's by worker_conn.h); and the
// step-code rules every statement's use follows.
//
// Ownership: the StoreConn owns the database handle and every statement it
// prepares; Stmt and Cursor only borrow them. close() (or the destructor)
// finalizes the statements first, then closes the handle.
//
// Every statement runs in its own implicit transaction: the connection never
// begins one. Operations allocate nothing on success: arguments are bound
// straight from the caller's values.
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "store/settings.h"

namespace wrenmill {

// A prepared statement, borrowed from the StoreConn that prepared it.
class Stmt {
 public:
  Stmt() = default;
  explicit Stmt(sqlite3_stmt* h) : h_(h) {}
  sqlite3_stmt* get() const { return h_; }

 private:
  sqlite3_stmt* h_ = nullptr;  // finalized by the owning StoreConn
};

// What one execution of a statement left on the connection.
struct ExecResult {
  int64_t lastInsertId = 0;  // the connection's last inserted row id
  int64_t changes = 0;       // rows changed by the statement
};

// A BLOB bound straight from memory that stays as it is while the
// statement uses it (SQLITE_STATIC): nothing is copied until the engine
// builds its record.
struct Blob {
  const void* data = nullptr;
  int size = 0;
};

namespace detail {
template <std::integral I>
int bindArg(sqlite3_stmt* s, int i, I v) {
  return sqlite3_bind_int64(s, i, static_cast<sqlite3_int64>(v));
}
// The engine takes its own copy of the bytes.
inline int bindArg(sqlite3_stmt* s, int i, std::string_view v) {
  return sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
inline int bindArg(sqlite3_stmt* s, int i, Blob v) {
  return sqlite3_bind_blob(s, i, v.data, v.size, SQLITE_STATIC);
}
// Binds args to parameters 1, 2, ... in order; stops at the first failure.
template <class... A>
int bindAll(sqlite3_stmt* s, const A&... args) {
  int i = 0;
  int rc = SQLITE_OK;
  ((rc = rc == SQLITE_OK ? bindArg(s, ++i, args) : rc), ...);
  return rc;
}
}  // namespace detail

// A step that succeeded: the statement ran to its end, or to a row.
inline bool stepOk(int rc) { return rc == SQLITE_DONE || rc == SQLITE_ROW || rc == SQLITE_OK; }

// A step refused because another connection holds the lock (busy or
// locked, after the busy timeout): no fault of the statement.
inline bool stepBusy(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Resets `s` (ending its previous use), binds `args` to its parameters 1,
// 2, ... in order and steps it once: the step's code, or the first failing
// bind's. Allocates nothing. After a failure the connection holds its
// error (connError) and the statement stays as the step left it, until
// it is reset at its next use.
template <class... A>
int stepWith(sqlite3_stmt* s, const A&... args) {
  sqlite3_reset(s);
  int rc = detail::bindAll(s, args...);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  return rc;
}

// One multi-row read. Finishing (end of rows or a failed step) resets the
// statement at once, releasing the read's snapshot.
class Cursor {
 public:
  explicit Cursor(sqlite3_stmt* s) : s_(s) {}

  // Steps once: true with a row (its first column in value()), false at the
  // end of the rows or on a failure, which err() then holds.
  bool next() {
    if (done_) return false;
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) {
      value_ = sqlite3_column_int64(s_, 0);
      return true;
    }
    if (rc != SQLITE_DONE) err_ = connError(sqlite3_db_handle(s_));
    finish();
    return false;
  }
  int64_t value() const { return value_; }
  const Status& err() const { return err_; }
  // Resets an unfinished read; does nothing on a finished one.
  void close() {
    if (!done_) finish();
  }

 private:
  void finish() {
    sqlite3_reset(s_);
    done_ = true;
  }
  sqlite3_stmt* s_;    // borrowed from the StoreConn
  bool done_ = false;  // the statement has been reset
  int64_t value_ = 0;  // first column of the last row fetched
  Status err_;         // the failure that ended the rows, if any
};

class StoreConn {
 public:
  StoreConn() = default;  // closed
  ~StoreConn() { close(); }
  StoreConn(StoreConn&& o) noexcept;
  StoreConn& operator=(StoreConn&& o) noexcept;
  StoreConn(const StoreConn&) = delete;
  StoreConn& operator=(const StoreConn&) = delete;

  // Opens `file` read-write, creating it, in serialized mode, with URI
  // names ("file:..."), then applies `settings` and reads them back (see
  // applySettings in settings.h).
  static Result<StoreConn> open(const std::string& file, const StoreSettings& settings);

  // Runs each statement of a script in turn; a failing statement stops the
  // script, leaving the ones before it applied.
  Status exec(std::string_view script);

  // Compiles the first statement of `sql`; the statement lives until close().
  Result<Stmt> prepare(std::string_view sql);

  // Resets, binds and steps `st` once, then reads the row id and change count.
  template <class... A>
  Result<ExecResult> exec(Stmt st, const A&... args) {
    sqlite3_stmt* s = st.get();
    const int rc = stepWith(s, args...);
    if (!stepOk(rc)) {
      Error e = connError(db_);
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
      return std::unexpected(std::move(e));
    }
    return ExecResult{sqlite3_last_insert_rowid(db_), sqlite3_changes64(db_)};
  }

  // Reads the first column of the first row into `out`. Reports "no row"
  // (leaving `out` as it was) when there is none; the read is finished on
  // return in every case.
  template <class... A>
  Status queryRow(Stmt st, int64_t& out, const A&... args) {
    sqlite3_stmt* s = st.get();
    sqlite3_reset(s);
    if (detail::bindAll(s, args...) != SQLITE_OK) return connError(db_);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      out = sqlite3_column_int64(s, 0);
      sqlite3_reset(s);
      return Status();
    }
    if (rc == SQLITE_DONE) {
      sqlite3_reset(s);
      return noRowError();
    }
    Error e = connError(db_);
    sqlite3_reset(s);
    return e;
  }

  // Resets and binds `st` for a multi-row read; the cursor does the stepping.
  template <class... A>
  Result<Cursor> query(Stmt st, const A&... args) {
    sqlite3_stmt* s = st.get();
    sqlite3_reset(s);
    if (detail::bindAll(s, args...) != SQLITE_OK) return std::unexpected(connError(db_));
    return Cursor(s);
  }

  // Finalizes every statement, then closes the handle. Safe to call twice.
  void close();

  sqlite3* handle() const { return db_; }

 private:
  explicit StoreConn(sqlite3* db) : db_(db) {}

  sqlite3* db_ = nullptr;             // owned; closed by close()
  std::vector<sqlite3_stmt*> stmts_;  // owned; finalized by close()
};

}  // namespace wrenmill
