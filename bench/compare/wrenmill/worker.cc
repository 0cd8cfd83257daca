#include "worker.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench_store.h"
#include "clock.h"
#include "operations.h"

namespace wrenmill {
namespace {

// Steps `s` once to its end and resets it; the step's code.
int stepOnce(sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return rc;
}

class Worker {
 public:
  Worker(bool writer, int index, const ConcurrentOptions& o, const WorkerStore& store, Control& ctl,
         WorkerRecord& rec)
      : writer_(writer), index_(index), o_(o), store_(store), ctl_(ctl), rec_(rec) {}

  void run() {
    if (!setUp(store_.open)) {
      ctl_.ready.fetch_add(1);
      return;
    }
    ctl_.ready.fetch_add(1);
    while (ctl_.stage.load(std::memory_order_acquire) == kWaiting)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    start_ = ctl_.windowStart.load(std::memory_order_relaxed);
    end_ = ctl_.windowEnd.load(std::memory_order_relaxed);
    rec_.busy.window = rec_.checkpoints.window = CountedWindow{start_, end_};
    if (writer_) {
      WriteOp op(st_, store_.seeded, Slice{index_, o_.writers});
      loop(op, o_.batch);
    } else {
      ReadOp op(st_, store_.seeded, Slice{index_, o_.readers});
      loop(op, 1);
    }
    conn_.close();
  }

 private:
  bool setUp(const ConnOpener& open) {
    Result<StoreConn> c = open();
    if (!c) return fail(c.error().text());
    conn_ = std::move(*c);
    sqlite3* db = conn_.handle();
    installBusyCount(db, rec_.busy);
    if (!writer_) return prepared(prepareStatements(conn_, st_, ReadOp::kStatements));
    rec_.walCheckpoints = installCheckpointCount(db, rec_.checkpoints);
    return prepared(prepareStatements(conn_, st_, WriteOp::kStatements)) &&
           prepare(begin_, "BEGIN IMMEDIATE") && prepare(commit_, "COMMIT") &&
           prepare(rollback_, "ROLLBACK");
  }

  bool prepared(const Status& s) { return s.ok() || fail(s.text()); }

  bool prepare(sqlite3_stmt*& s, std::string_view sql) {
    Result<Stmt> p = conn_.prepare(sql);
    if (!p) return fail(p.error().text());
    s = p->get();
    return true;
  }

  // Keeps the error for the coordinator and stops the run; false.
  bool fail(const std::string& text) {
    std::snprintf(rec_.error, sizeof rec_.error, "%s %d: %s", writer_ ? "writer" : "reader", index_,
                  text.c_str());
    rec_.failed = true;
    ctl_.failed.store(1);
    return false;
  }

  // The error of the last failed call. An in-memory store with a size
  // limit is full only at that limit, which the line names.
  bool failOn(sqlite3* db, int rc) {
    if ((rc & 0xff) == SQLITE_FULL && store_.sizeLimit > 0)
      return fail("the in-memory store reached its size limit of " +
                  std::to_string(store_.sizeLimit / (1024 * 1024)) + " MiB");
    return fail(connError(db).text());
  }

  bool running() const { return ctl_.stage.load(std::memory_order_relaxed) != kStop; }

  // An operation that completed at `t` counts.
  bool inside(int64_t t) const { return t >= start_ && t < end_; }

  // The worker's closed loop, with the window rule: one unit after another,
  // each `batch` operations of `op` (in one BEGIN IMMEDIATE ... COMMIT when
  // more than one; else each its own implicit transaction), until a unit
  // completes at or after the window's end. A unit's sample runs from just
  // after its first operation's before() to its end (the later operations'
  // before() fall inside it); it counts only when it completes inside the
  // window. One ended by busy or locked is rolled back, counted and not
  // retried; any other failure stops the run.
  template <class Op>
  void loop(Op& op, int batch) {
    sqlite3* db = conn_.handle();
    while (running()) {
      const int64_t insertedBefore = op.inserted();
      int rc = op.before();
      const int64_t t0 = nowNs();
      if (stepOk(rc) && batch > 1) rc = stepOnce(begin_);
      for (int j = 0; j < batch && stepOk(rc); ++j) {
        if (j > 0) rc = op.before();
        if (stepOk(rc)) rc = op.run();
      }
      if (stepOk(rc) && batch > 1) rc = stepOnce(commit_);
      const int64_t t1 = nowNs();
      if (stepOk(rc)) {
        rec_.rowsInserted += op.inserted() - insertedBefore;
        if (inside(t1)) {
          rec_.latency.record(t1 - t0);
          rec_.operations += batch;
          ++rec_.transactions;
        }
      } else {
        if (!stepBusy(rc)) {
          failOn(db, rc);
          return;
        }
        // Not retried: the transaction's statements are undone and the
        // worker goes on with the next ones.
        if (sqlite3_get_autocommit(db) == 0 && !stepOk(stepOnce(rollback_))) {
          fail(connError(db).text());
          return;
        }
        if (inside(t1)) ++rec_.busyFailures;
      }
      if (t1 >= end_) break;
    }
  }

  const bool writer_;
  const int index_;
  const ConcurrentOptions& o_;
  const WorkerStore& store_;
  Control& ctl_;
  WorkerRecord& rec_;
  StoreConn conn_;  // the worker's own connection; owns the statements below
  Statements st_;   // the workload's: its role's only
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  int64_t start_ = 0;  // the measured window, [start_, end_), on the monotonic clock
  int64_t end_ = 0;
};

}  // namespace

void runWorker(int w, const ConcurrentOptions& o, const WorkerStore& store, Control& ctl,
               WorkerRecord& rec) {
  const bool writer = w >= o.readers;
  Worker(writer, writer ? w - o.readers : w, o, store, ctl, rec).run();
}

}  // namespace wrenmill
