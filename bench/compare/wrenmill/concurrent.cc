#include "concurrent.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench_store.h"
#include "latency_histogram.h"
#include "operations.h"
#include "output.h"
#include "stats.h"
#include "worker_hooks.h"

namespace wrenmill {
namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The run's stage, which every worker polls between operations.
enum Stage : int { kWaiting, kRunning, kStop };

// Shared by all workers; placed in shared memory when they are processes.
struct Control {
  std::atomic<int> stage{kWaiting};  // set by the coordinator only
  std::atomic<int> ready{0};         // workers at the barrier, or failed before it
  std::atomic<int> failed{0};        // a worker met a fatal error
  // The measured window on the monotonic clock, [start, end): published by
  // the coordinator before it releases the workers.
  std::atomic<int64_t> windowStart{0};
  std::atomic<int64_t> windowEnd{0};
};
static_assert(std::atomic<int>::is_always_lock_free, "the control record is shared by processes");
static_assert(std::atomic<int64_t>::is_always_lock_free,
              "the control record is shared by processes");

// One worker's own counters, each of what completed in the measured
// window but rowsInserted; only it writes them while it runs.
struct WorkerRecord {
  LatencyHistogram latency;     // operations
  int64_t operations = 0;       // statements that succeeded
  int64_t transactions = 0;     // transactions committed: a writer's batches, a reader's reads
  int64_t busyFailures = 0;     // operations ended by busy or locked
  int64_t rowsInserted = 0;     // rows committed over the whole run (writers)
  BusyCount busy;               // the busy handler's waits
  CheckpointCount checkpoints;  // automatic checkpoints (writers)
  bool walCheckpoints = false;  // the checkpoint hook is installed
  WindowStats stats;            // the engine's and the thread's counters over the worker's run
  bool failed = false;          // error holds the fatal error
  char error[256] = {};         // one line: role, index and the engine's text
};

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
      counted(op, o_.batch);
    } else {
      ReadOp op(st_, store_.seeded, Slice{index_, o_.readers});
      counted(op, 1);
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

  // The loop, with the engine's and the thread's counters read around it:
  // from the release (warm-up included) to the worker's stop.
  template <class Op>
  void counted(Op& op, int batch) {
    const StatementList stmts = statementsOf(st_, Op::kStatements);
    const StatsMark mark = markStats(conn_.handle(), stmts, StatsScope::kThread);
    loop(op, batch);
    rec_.stats = statsSince(mark, conn_.handle(), stmts, StatsScope::kThread);
  }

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

void runWorker(int w, const ConcurrentOptions& o, const WorkerStore& store, Control& ctl,
               WorkerRecord& rec) {
  const bool writer = w >= o.readers;
  Worker(writer, writer ? w - o.readers : w, o, store, ctl, rec).run();
}

// Called by the coordinator while it waits: true when a worker has gone
// without a word (a worker process that died), which ends the run.
using LostCheck = std::function<bool()>;

// Sleeps up to `ns`, returning early when a worker fails or is lost.
void sleepWatching(Control& ctl, int64_t ns, const LostCheck& lost) {
  const int64_t end = nowNs() + ns;
  for (int64_t left = ns; left > 0 && ctl.failed.load() == 0; left = end - nowNs()) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(left, 10'000'000)));
    if (lost && lost()) ctl.failed.store(1);
  }
}

// Releases the workers once all are ready, with the measured window
// published: it opens `warmupNs` after the release and lasts `measureNs`.
// Stops the workers (any still running) at its end, or at once when one
// fails; the window's length, or 0 when a worker failed.
int64_t coordinate(Control& ctl, int workers, const ConcurrentOptions& o, const LostCheck& lost) {
  while (ctl.ready.load() < workers && ctl.failed.load() == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (lost && lost()) ctl.failed.store(1);
  }
  if (ctl.failed.load() != 0) {
    ctl.stage.store(kStop);
    return 0;
  }
  const int64_t start = nowNs() + o.warmupNs;
  const int64_t end = start + o.measureNs;
  ctl.windowStart.store(start, std::memory_order_relaxed);
  ctl.windowEnd.store(end, std::memory_order_relaxed);
  ctl.stage.store(kRunning, std::memory_order_release);
  sleepWatching(ctl, end - nowNs(), lost);
  // A worker ends its operation under way and stops; one completing after
  // the end is not counted.
  ctl.stage.store(kStop);
  return ctl.failed.load() != 0 ? 0 : o.measureNs;
}

Result<ConcurrentResult> gather(const ConcurrentOptions& o, int64_t measuredNs,
                                const WorkerRecord* recs) {
  const int workers = o.readers + o.writers;
  for (int w = 0; w < workers; ++w)
    if (recs[w].failed) return std::unexpected(layerError(recs[w].error));
  ConcurrentResult r;
  r.options = o;
  r.measuredNs = measuredNs;
  r.readers.workers = o.readers;
  r.writers.workers = o.writers;
  for (int w = 0; w < workers; ++w) {
    const WorkerRecord& rec = recs[w];
    RoleResult& role = w < o.readers ? r.readers : r.writers;
    role.latency.merge(rec.latency);
    role.operations += rec.operations;
    role.transactions += rec.transactions;
    role.busyWaits += rec.busy.waits;
    role.busyFailures += rec.busyFailures;
    role.rowsInserted += rec.rowsInserted;
    if (rec.operations == 0) ++role.idleWorkers;
    addStats(role.stats, rec.stats);
    if (w >= o.readers && rec.walCheckpoints) {
      CheckpointCount& c = r.checkpoints;
      r.walCheckpoints = true;
      c.pages = rec.checkpoints.pages;
      c.pageSize = rec.checkpoints.pageSize;
      c.add(rec.checkpoints);
    }
  }
  r.readers.opsPerSec = throughput(r.readers.operations, measuredNs);
  r.writers.opsPerSec = throughput(r.writers.operations, measuredNs);
  return r;
}

Result<ConcurrentResult> runThreads(const ConcurrentOptions& o, const WorkerStore& store) {
  const int workers = o.readers + o.writers;
  Control ctl;
  std::vector<WorkerRecord> recs(static_cast<size_t>(workers));
  std::vector<std::thread> threads;
  threads.reserve(size_t(workers));
  for (int w = 0; w < workers; ++w)
    threads.emplace_back(runWorker, w, std::cref(o), std::cref(store), std::ref(ctl),
                         std::ref(recs[size_t(w)]));
  const int64_t measured = coordinate(ctl, workers, o, nullptr);
  for (std::thread& t : threads) t.join();
  return gather(o, measured, recs.data());
}

// Shared anonymous memory for the control record and every worker's record.
class SharedRecords {
 public:
  explicit SharedRecords(int workers)
      : bytes_(kRecordsAt + sizeof(WorkerRecord) * size_t(workers)) {
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = p;
    ctl_ = new (p) Control();
    recs_ = reinterpret_cast<WorkerRecord*>(static_cast<char*>(p) + kRecordsAt);
    for (int w = 0; w < workers; ++w) new (recs_ + w) WorkerRecord();
  }
  ~SharedRecords() {
    if (base_ != nullptr) munmap(base_, bytes_);
  }
  SharedRecords(const SharedRecords&) = delete;
  SharedRecords& operator=(const SharedRecords&) = delete;
  bool ok() const { return base_ != nullptr; }
  // The records follow the control record, aligned for their type.
  static constexpr size_t kRecordsAt =
      (sizeof(Control) + alignof(WorkerRecord) - 1) / alignof(WorkerRecord) * alignof(WorkerRecord);
  Control& ctl() { return *ctl_; }
  WorkerRecord* recs() { return recs_; }

 private:
  size_t bytes_;
  void* base_ = nullptr;
  Control* ctl_ = nullptr;
  WorkerRecord* recs_ = nullptr;
};
static_assert(std::is_trivially_destructible_v<WorkerRecord>);

Result<ConcurrentResult> runProcesses(const ConcurrentOptions& o, const WorkerStore& store) {
  const int workers = o.readers + o.writers;
  SharedRecords shared(workers);
  if (!shared.ok()) return std::unexpected(systemError("shared memory for the workers", errno));
  Control& ctl = shared.ctl();
  std::vector<pid_t> pids;
  pids.reserve(size_t(workers));
  Status forkError;
  const pid_t parent = getpid();
  for (int w = 0; w < workers; ++w) {
    pid_t pid = -1;
    {
      // The run's pending samples file is the coordinator's to remove: a
      // worker forgets it before it can act on a stop signal.
      StopSignalsHeld held;
      pid = fork();
      if (pid == 0) clearPendingFile();
    }
    if (pid == 0) {
      // A worker never outlives the run: when the coordinator dies (kill
      // -9 included) its workers are killed too, mid-transaction, as a
      // killed thread would be.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
      runWorker(w, o, store, ctl, shared.recs()[w]);
      _exit(0);
    }
    if (pid < 0) {
      forkError = systemError("starting worker process", errno);
      ctl.failed.store(1);
      ctl.ready.fetch_add(workers - w);  // the ones never started
      break;
    }
    pids.push_back(pid);
  }
  // A worker process ends with status 0 once it has stopped on its own
  // (at the window's end, which it may reach just before the coordinator
  // wakes) or kept its error in its record; any other end is a death, and
  // its status says how.
  std::vector<int> status(pids.size(), -1);  // -1 while running
  std::string ended;
  auto note = [&](size_t i, int st) {
    status[i] = st;
    if (!ended.empty()) return;
    if (WIFSIGNALED(st))
      ended = "worker process " + std::to_string(pids[i]) + " ended by signal " +
              std::to_string(WTERMSIG(st));
    else if (WIFEXITED(st) && WEXITSTATUS(st) != 0)
      ended = "worker process " + std::to_string(pids[i]) + " ended with status " +
              std::to_string(WEXITSTATUS(st));
  };
  LostCheck lost = [&] {
    bool any = false;
    for (size_t i = 0; i < pids.size(); ++i) {
      int st = 0;
      if (status[i] == -1 && waitpid(pids[i], &st, WNOHANG) == pids[i]) {
        note(i, st);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) any = true;
      }
    }
    return any;
  };
  const int64_t measured = coordinate(ctl, workers, o, lost);
  for (size_t i = 0; i < pids.size(); ++i) {
    int st = 0;
    if (status[i] != -1) continue;
    while (waitpid(pids[i], &st, 0) < 0 && errno == EINTR) {
    }
    note(i, st);
  }
  if (!forkError.ok()) return std::unexpected(forkError.error());
  Result<ConcurrentResult> r = gather(o, measured, shared.recs());
  if (r && !ended.empty()) return std::unexpected(layerError(ended));
  if (r && measured == 0) return std::unexpected(layerError("a worker process ended early"));
  return r;
}

}  // namespace

Status checkOptions(const ConcurrentOptions& o) {
  if (o.readers < 0 || o.writers < 0) return layerError("worker counts must not be negative");
  if (o.readers + o.writers > kMaxWorkers)
    return layerError("at most " + std::to_string(kMaxWorkers) + " workers in all");
  if (o.readers + o.writers == 0) return layerError("a concurrent run needs a reader or a writer");
  if (o.measureNs <= 0) return layerError("the measured window must be longer than 0 s");
  if (o.warmupNs < 0) return layerError("the warm-up must not be negative");
  if (o.batch < 1) return layerError("batch must be at least 1");
  if (o.batch > 1 && o.writers == 0) return layerError("batch needs writers");
  return Status();
}

Result<ConcurrentResult> runConcurrent(const ConcurrentOptions& o, const WorkerStore& store) {
  if (Status ok = checkOptions(o); !ok.ok()) return std::unexpected(ok.error());
  if (store.seeded.kmod < 1) return std::unexpected(layerError("key modulus must be at least 1"));
  return o.processes ? runProcesses(o, store) : runThreads(o, store);
}

}  // namespace wrenmill
