#include "workloads/worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "measure/stats.h"
#include "ops/bench_store.h"
#include "ops/operations.h"
#include "store/schema.h"
#include "store/worker_hooks.h"
#include "workloads/mix_op.h"
#include "workloads/schedule.h"

namespace wrenmill {
namespace {

// Steps `s` once to its end and resets it; the step's code.
int stepOnce(sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return rc;
}

enum class Role { kReader, kWriter, kClient };

constexpr const char* roleName(Role r) {
  return r == Role::kReader ? "reader" : r == Role::kWriter ? "writer" : "client";
}

int64_t roleRate(Role r, const LoadOptions& l) {
  return r == Role::kReader ? l.readerRate : r == Role::kWriter ? l.writerRate : l.clientRate;
}

// A reader's operation: ReadOp run as runReady, since nothing else uses
// its statement.
struct ReaderOp : ReadOp {
  using ReadOp::ReadOp;
  int run() { return runReady(); }
};

class Worker {
 public:
  Worker(Role role, int index, const ConcurrentOptions& o, const WorkerStore& store, Control& ctl,
         WorkerParts parts)
      : role_(role),
        writer_(role == Role::kWriter),
        index_(index),
        o_(o),
        store_(store),
        ctl_(ctl),
        rec_(*parts.rec),
        detail_(parts.detail),
        writerDetail_(parts.writer),
        clientDetail_(parts.client),
        intervals_(parts.intervals),
        intervalNs_(o.load.intervalsOf(o.measureNs)),
        lastInterval_(intervalCount(o.measureNs, intervalNs_) - 1),
        rate_(roleRate(role, o.load)),
        explicit_(writer_ && (o.batch > 1 || o.load.beginGiven)) {}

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
    if (role_ == Role::kClient) {
      MixOp op(st_, cs_, store_.seeded, Slice{index_, o_.load.clients}, o_.load.mix,
               o_.load.scanLength, workerSeed(3, index_));
      run(op, 1, o_.load.clients);
    } else if (writer_) {
      WriteOp op(st_, store_.seeded, Slice{index_, o_.writers});
      run(op, o_.batch, o_.writers);
    } else {
      ReaderOp op(st_, store_.seeded, Slice{index_, o_.readers});
      run(op, 1, o_.readers);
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
    // Under --keys latest the reads and increments take a key's newest row.
    st_.newest =
        store_.seeded.keys != nullptr && store_.seeded.keys->choice().kind == KeyKind::kLatest;
    if (role_ == Role::kReader) return prepared(prepareStatements(conn_, st_, ReadOp::kStatements));
    rec_.walCheckpoints = installCheckpointCount(db, rec_.checkpoints);
    // A checkpointer runs them instead: the hook keeps the log's size only.
    if (o_.load.checkpointerNs > 0) rec_.checkpoints.pages = 0;
    const bool deferred = o_.load.beginGiven && o_.load.begin == BeginMode::kDeferred;
    if (role_ == Role::kClient)
      return prepared(prepareStatements(conn_, st_, MixOp::kStatements)) &&
             prepare(cs_.scan, st_.payload ? kScanPayloadSql : kScanSql) &&
             prepare(cs_.begin, deferred ? kBeginDeferred : kBeginImmediate) &&
             prepare(cs_.commit, kCommit) && prepare(rollback_, kRollback);
    if (writerDetail_ != nullptr) {
      rec_.busy.timeSleeps = true;
      installCommitStart(db, &commitAt_);
    }
    return prepared(prepareStatements(conn_, st_, WriteOp::kStatements)) &&
           prepare(begin_, deferred ? kBeginDeferred : kBeginImmediate) &&
           prepare(commit_, kCommit) && prepare(rollback_, kRollback);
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
    std::snprintf(rec_.error, sizeof rec_.error, "%s %d: %s", roleName(role_), index_,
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

  // Runs `op` in units of `batch` for a role of `workers`: the plain loop,
  // or in a detailed run the loop that also keeps the detail, on its
  // schedule when the role has a rate.
  // The engine's and the thread's counters are read around it: from the
  // release (warm-up included) to the worker's stop, of every statement the
  // role runs (a client's scan, the units' BEGIN, COMMIT and ROLLBACK too).
  template <class Op>
  void run(Op& op, int batch, int workers) {
    StatementList stmts = statementsOf(st_, Op::kStatements);
    for (sqlite3_stmt* s : {cs_.scan, cs_.begin, cs_.commit, begin_, commit_, rollback_})
      if (s != nullptr && stmts.size < stmts.stmts.size()) stmts.stmts[stmts.size++] = s;
    const StatsMark mark = markStats(conn_.handle(), stmts, StatsScope::kThread);
    runLoop(op, batch, workers);
    rec_.stats = statsSince(mark, conn_.handle(), stmts, StatsScope::kThread);
  }

  template <class Op>
  void runLoop(Op& op, int batch, int workers) {
    if (detail_ == nullptr) return loop<false>(op, batch);
    if (rate_ > 0) {
      // The schedule starts at the release, the warm-up's start.
      preciseTimers();
      schedule_.emplace(start_ - o_.warmupNs, Schedule::periodNs(rate_, workers, batch), index_,
                        workers, o_.load.arrivals, workerSeed(int(role_), index_));
    }
    loop<true>(op, batch);
  }

  // Where a unit stood just after its transaction began (at its start when
  // it has no BEGIN): the clock, and the busy handler's totals.
  struct UnitMarks {
    int64_t begun = 0;
    int64_t slept = 0;
    int64_t gaveUp = 0;
  };
  UnitMarks unitMarks(int64_t now) const { return {now, rec_.busy.sleptNs, rec_.busy.gaveUp}; }

  // A committed unit of [t0, t1) in three parts: the lock wait is its BEGIN
  // and the busy handler's sleeps after it (a DEFERRED transaction's, or an
  // implicit one's, all fall in its statements); the commit runs from the
  // commit hook to the end; the statements are the rest.
  void recordParts(int64_t t0, const UnitMarks& m, int64_t t1) {
    const int64_t lockWait = (m.begun - t0) + (rec_.busy.sleptNs - m.slept);
    const int64_t commit = commitAt_ >= m.begun ? t1 - commitAt_ : 0;
    writerDetail_->lockWait.record(lockWait);
    writerDetail_->commit.record(commit);
    writerDetail_->statements.record(std::max<int64_t>(0, (t1 - t0) - lockWait - commit));
  }

  // A unit of [t0, t1) counted in the window, into the interval it
  // completed in: its response time from `from`, its service time, and
  // the log's size at its commit and the checkpoints since the last one.
  void recordInterval(int64_t from, int64_t t0, int64_t t1, int batch) {
    IntervalCell& c = intervals_[std::min((t1 - start_) / intervalNs_, lastInterval_)];
    c.response.record(t1 - from);
    c.service.record(t1 - t0);
    c.operations += batch;
    if (!rec_.walCheckpoints) return;
    c.walFrames = std::max(c.walFrames, rec_.checkpoints.lastFrames);
    rec_.checkpoints.lastFrames = 0;  // a unit without a commit leaves it so
    c.checkpoints += rec_.checkpoints.count - checkpointsSeen_;
    checkpointsSeen_ = rec_.checkpoints.count;
  }

  // A busy error that no retry of the same transaction could cure: its
  // snapshot went stale (SQLITE_BUSY_SNAPSHOT), or its read transaction
  // was refused the write lock without the busy handler being asked to
  // wait for it (a refused upgrade). Any other busy ended a wait that the
  // handler gave up.
  // `rc` is the extended result code.
  bool incurable(int rc, const UnitMarks& m) const {
    if (rc == SQLITE_BUSY_SNAPSHOT) return true;
    return (rc & 0xff) == SQLITE_BUSY && rec_.busy.gaveUp == m.gaveUp;
  }

  // The worker's loop, with the window rule: one unit after another, each
  // `batch` operations of `op` (in one BEGIN ... COMMIT when more than one,
  // or with --begin; else each its own implicit transaction), until a unit
  // completes at or after the window's end. A unit's sample runs from just
  // after its first operation's before() to its end (the later operations'
  // before() fall inside it); it counts only when it completes inside the
  // window and, on a schedule, was due in it. One ended by busy or locked
  // is rolled back, counted apart (never as ended) and not retried; any
  // other failure stops the run.
  //
  // Closed, each unit starts when the last one ends. On a schedule, each
  // starts at its intended start or, when the worker is behind, at once:
  // its latency runs from its intended start (response time), its service
  // time from its actual start, its lateness is the one less the other,
  // and the units due in the window are counted, those it never reached
  // included. A detailed loop keeps the service time and the units' count
  // in every case.
  template <bool kDetailed, class Op>
  void loop(Op& op, int batch) {
    sqlite3* db = conn_.handle();
    // The window in locals: the compiler need not reload it after each store
    // through the records.
    const int64_t start = start_, end = end_;
    const auto inside = [start, end](int64_t t) { return t >= start && t < end; };
    const bool scheduled = kDetailed && schedule_.has_value();
    const bool explicitTx = kDetailed ? explicit_ : batch > 1;
    int64_t due = scheduled ? schedule_->next() : 0;  // the next unit's intended start
    while (running()) {
      if constexpr (kDetailed) {
        if (scheduled) {
          if (due >= end) break;  // it could not complete in the window
          if (inside(due)) ++detail_->unitsDue;
          if (!waiter_.until(due, ctl_.stage)) break;
        }
      }
      const int64_t insertedBefore = op.inserted();
      int rc = op.before();
      const int64_t t0 = nowNs();
      [[maybe_unused]] UnitMarks marks;
      if constexpr (kDetailed) marks = unitMarks(t0);
      if (stepOk(rc) && explicitTx) {
        rc = stepOnce(begin_);
        if constexpr (kDetailed) marks = unitMarks(nowNs());
      }
      for (int j = 0; j < batch && stepOk(rc); ++j) {
        if (j > 0) rc = op.before();
        if (stepOk(rc)) rc = op.run();
      }
      if (stepOk(rc) && explicitTx) rc = stepOnce(commit_);
      const int64_t t1 = nowNs();
      if (stepOk(rc)) {
        rec_.rowsInserted += op.inserted() - insertedBefore;
        // On a schedule only a unit due in the window counts: one due in
        // the warm-up that ends in it would raise the rate over the asked.
        if (inside(t1) && (!scheduled || due >= start_)) {
          if constexpr (kDetailed) {
            ++detail_->unitsEnded;
            rec_.latency.record(t1 - (scheduled ? due : t0));
            detail_->service.record(t1 - t0);
            if (scheduled) detail_->lateness.record(t0 - due);
            if (writerDetail_ != nullptr) recordParts(t0, marks, t1);
            if constexpr (requires { op.type(); })
              clientDetail_->byType[op.type()].record(t1 - (scheduled ? due : t0));
            if (intervals_ != nullptr) recordInterval(scheduled ? due : t0, t0, t1, batch);
          } else {
            rec_.latency.record(t1 - t0);
          }
          rec_.operations += batch;
          ++rec_.transactions;
        }
      } else {
        if (!stepBusy(rc)) {
          failOn(db, rc);
          return;
        }
        // Not retried: the transaction's statements are undone and the
        // worker goes on with the next ones. (The extended code first: the
        // rollback replaces it.)
        [[maybe_unused]] const int extended = sqlite3_extended_errcode(db);
        if (sqlite3_get_autocommit(db) == 0 && !stepOk(stepOnce(rollback_))) {
          fail(connError(db).text());
          return;
        }
        if (inside(t1)) {
          ++rec_.busyFailures;
          if constexpr (kDetailed) detail_->busySnapshot += incurable(extended, marks);
        }
      }
      if constexpr (kDetailed) {
        if (scheduled) due = schedule_->next();
      }
      if (t1 >= end) break;
    }
    // The units due in the window that the worker, behind, never started.
    for (; scheduled && due < end; due = schedule_->next())
      if (inside(due)) ++detail_->unitsDue;
  }

  const Role role_;
  const bool writer_;
  const int index_;
  const ConcurrentOptions& o_;
  const WorkerStore& store_;
  Control& ctl_;
  WorkerRecord& rec_;
  WorkerDetail* const detail_;        // null unless the run is detailed
  WriterDetail* const writerDetail_;  // a writer's in a detailed run; null otherwise
  ClientDetail* const clientDetail_;  // a client's (always detailed); null otherwise
  IntervalCell* const intervals_;     // its cell of each interval; null when none are recorded
  const int64_t intervalNs_;          // their length
  const int64_t lastInterval_;        // the last one's index
  int64_t checkpointsSeen_ = 0;       // rec_.checkpoints.count at the last unit recorded
  const int64_t rate_;                // the role's, in billionths per second; 0: closed loop
  const bool explicit_;               // a detailed loop's units begin with begin_
  int64_t commitAt_ = 0;              // the last commit's start (installCommitStart)
  std::optional<Schedule> schedule_;  // the intended starts, with a rate
  Waiter waiter_;                     // the wait for each of them
  StoreConn conn_;                    // the worker's own connection; owns the statements below
  Statements st_;                     // the workload's: its role's only
  ClientStatements cs_;               // a client's own
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  int64_t start_ = 0;  // the measured window, [start_, end_), on the monotonic clock
  int64_t end_ = 0;
};

}  // namespace

void runWorker(int w, const ConcurrentOptions& o, const WorkerStore& store, Control& ctl,
               WorkerParts parts) {
  const Role role = w < o.readers               ? Role::kReader
                    : w < o.readers + o.writers ? Role::kWriter
                                                : Role::kClient;
  const int first = role == Role::kReader   ? 0
                    : role == Role::kWriter ? o.readers
                                            : o.readers + o.writers;
  Worker(role, w - first, o, store, ctl, parts).run();
}

}  // namespace wrenmill
