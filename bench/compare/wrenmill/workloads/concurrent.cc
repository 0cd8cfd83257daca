#include "workloads/concurrent.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/output.h"
#include "measure/worker_record.h"
#include "store/schema.h"
#include "workloads/worker.h"

namespace wrenmill {
namespace {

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

// One more connection, for --long-reader: once ready it counts itself in
// ctl.ready like a worker; from the release to the stop it holds one read
// transaction after another, each `holdNs` long, so that no checkpoint
// can pass the log's frames it might read. Its first error stops the run.
class LongReader {
 public:
  LongReader(const WorkerStore& store, Control& ctl, int64_t holdNs)
      : store_(store), ctl_(ctl), holdNs_(holdNs) {
    if (holdNs_ > 0) thread_ = std::thread([this] { run(); });
  }
  ~LongReader() { finish(); }
  // Joins it: "" or its error.
  std::string finish() {
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  void run() {
    Result<StoreConn> c = store_.open();
    ctl_.ready.fetch_add(1);
    if (!c) return fail(c.error().text());
    StoreConn conn = std::move(*c);
    while (ctl_.stage.load(std::memory_order_acquire) == kWaiting && ctl_.failed.load() == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    while (ctl_.stage.load(std::memory_order_relaxed) == kRunning) {
      if (Status s = conn.exec(kLongReadBegin); !s.ok()) return fail(s.text());
      const int64_t until = nowNs() + holdNs_;
      for (int64_t left = holdNs_; left > 0 && ctl_.stage.load() == kRunning;
           left = until - nowNs())
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(left, 10'000'000)));
      if (Status s = conn.exec(kLongReadEnd); !s.ok()) return fail(s.text());
    }
  }
  void fail(const std::string& text) {
    error_ = "long reader: " + text;
    ctl_.failed.store(1);
  }

  const WorkerStore& store_;
  Control& ctl_;
  const int64_t holdNs_;
  std::string error_;
  std::thread thread_;
};

// One more connection, for --checkpointer: ready like a worker, then from
// the release to the stop a checkpoint of its mode every `periodNs`, each
// counted (time, frames copied, whether it copied the whole log) when it
// ends in the window.
class Checkpointer {
 public:
  Checkpointer(const WorkerStore& store, Control& ctl, int mode, int64_t periodNs,
               int64_t intervalNs, int64_t intervals)
      : store_(store), ctl_(ctl), mode_(mode), periodNs_(periodNs), intervalNs_(intervalNs) {
    count_.byCheckpointer = true;
    byInterval_.assign(size_t(periodNs_ > 0 ? intervals : 0), 0);
    if (periodNs_ > 0) thread_ = std::thread([this] { run(); });
  }
  ~Checkpointer() { finish(); }
  std::string finish() {
    if (thread_.joinable()) thread_.join();
    return error_;
  }
  bool running() const { return periodNs_ > 0; }
  const CheckpointCount& count() const { return count_; }
  // The checkpoints that completed in each interval, when they are recorded.
  const std::vector<int64_t>& byInterval() const { return byInterval_; }

 private:
  void run() {
    Result<StoreConn> c = store_.open();
    ctl_.ready.fetch_add(1);
    if (!c) return fail(c.error().text());
    StoreConn conn = std::move(*c);
    sqlite3* db = conn.handle();
    Result<Stmt> noop = conn.prepare(kWalFrames);
    if (!noop) return fail(noop.error().text());
    while (ctl_.stage.load(std::memory_order_acquire) == kWaiting && ctl_.failed.load() == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    count_.window = CountedWindow{ctl_.windowStart.load(), ctl_.windowEnd.load()};
    const bool canPeek = sqlite3_libversion_number() >= kWalPeekVersion;
    int logBefore = 0, doneBefore = 0;
    for (int64_t next = nowNs() + periodNs_; ctl_.stage.load() == kRunning; next += periodNs_) {
      while (nowNs() < next && ctl_.stage.load() == kRunning)
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(std::min<int64_t>(next - nowNs(), 10'000'000)));
      if (ctl_.stage.load() != kRunning) break;
      // The log's frames and those already copied, read just before it
      // without a checkpoint (NOOP), outside its timing: a writer restarts
      // the log once it is all copied, and a truncate that succeeds leaves
      // it empty and reports none. An engine before 3.51.0 has no NOOP
      // mode (its pragma would checkpoint): there the checkpoint before
      // this one's figures stand in.
      if (canPeek) {
        if (sqlite3_step(noop->get()) == SQLITE_ROW) {
          logBefore = sqlite3_column_int(noop->get(), 1);
          doneBefore = sqlite3_column_int(noop->get(), 2);
        }
        sqlite3_reset(noop->get());
      }
      int log = 0, done = 0;
      const int64_t t0 = nowNs();
      const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, mode_, &log, &done);
      const int64_t t1 = nowNs();
      if (rc != SQLITE_OK && rc != SQLITE_BUSY) return fail(connError(db).text());
      const int logPrev = logBefore, donePrev = doneBefore;
      if (!canPeek) logBefore = log, doneBefore = done;
      if (count_.window.holds(t1)) {
        ++count_.count;
        count_.totalNs += t1 - t0;
        count_.maxNs = std::max(count_.maxNs, t1 - t0);
        // Frames copied before do not count again; a truncated log copied
        // all it held but those.
        if (mode_ == SQLITE_CHECKPOINT_TRUNCATE && rc == SQLITE_OK && log == 0)
          count_.framesCopied += std::max(0, logPrev - donePrev);
        else
          count_.framesCopied += log >= logPrev && done >= donePrev ? done - donePrev : done;
        count_.incomplete += rc == SQLITE_BUSY || done < log;
        if (!byInterval_.empty())
          ++byInterval_[std::min(size_t((t1 - count_.window.start) / intervalNs_),
                                 byInterval_.size() - 1)];
      }
    }
  }
  void fail(const std::string& text) {
    error_ = "checkpointer: " + text;
    ctl_.failed.store(1);
  }

  const WorkerStore& store_;
  Control& ctl_;
  const int mode_;
  const int64_t periodNs_;
  const int64_t intervalNs_;
  CheckpointCount count_;
  std::vector<int64_t> byInterval_;
  std::string error_;
  std::thread thread_;
};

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

// The control record and every worker's records in one mapping: shared
// with worker processes, or private to this process's threads. Each is
// constructed in place before the workers start, so that no page of it is
// first touched inside the measured window.
class RunRecords {
 public:
  RunRecords(const ConcurrentOptions& o, bool shared) : layout_(o) {
    const int flags = (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_ANONYMOUS;
    void* p = mmap(nullptr, layout_.bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    new (base_) Control();
    for (int w = 0; w < layout_.workers; ++w) new (recAt(w)) WorkerRecord();
    if (layout_.detailed) {
      for (int w = 0; w < layout_.workers; ++w) new (detailAt(w)) WorkerDetail();
      for (int j = 0; j < layout_.writers; ++j) new (writerAt(j)) WriterDetail();
      for (int j = 0; j < layout_.clients; ++j) new (clientAt(j)) ClientDetail();
      for (int64_t i = 0; i < layout_.cells; ++i) new (cellAt(i)) IntervalCell();
    }
  }
  ~RunRecords() {
    if (base_ != nullptr) munmap(base_, layout_.bytes);
  }
  RunRecords(const RunRecords&) = delete;
  RunRecords& operator=(const RunRecords&) = delete;
  bool ok() const { return base_ != nullptr; }

  Control& ctl() { return *reinterpret_cast<Control*>(base_); }
  WorkerParts parts(int w) {
    if (!layout_.detailed) return {recAt(w), nullptr, nullptr, nullptr, nullptr};
    const int j = w - layout_.readers;                    // the writer's index
    const int c = w - layout_.readers - layout_.writers;  // the client's index
    return {recAt(w), detailAt(w), j >= 0 && j < layout_.writers ? writerAt(j) : nullptr,
            c >= 0 ? clientAt(c) : nullptr,
            layout_.intervals > 0 ? cellAt(int64_t(w) * layout_.intervals) : nullptr};
  }
  const WorkerRecord& rec(int w) const { return *const_cast<RunRecords*>(this)->recAt(w); }
  WorkerParts parts(int w) const { return const_cast<RunRecords*>(this)->parts(w); }
  int64_t intervals() const { return layout_.intervals; }

  // Where each kind of record lies, each aligned for its type.
  struct Layout {
    explicit Layout(const ConcurrentOptions& o)
        : readers(o.readers),
          writers(o.writers),
          clients(o.load.clients),
          workers(o.workers()),
          detailed(o.load.any()),
          intervals(detailed ? intervalCount(o.measureNs, o.load.intervalsOf(o.measureNs)) : 0),
          cells(intervals * workers) {
      recsAt = align(sizeof(Control), alignof(WorkerRecord));
      detailsAt = align(recsAt + sizeof(WorkerRecord) * size_t(workers), alignof(WorkerDetail));
      const size_t details = detailed ? size_t(workers) : 0,
                   writing = detailed ? size_t(writers) : 0;
      writersAt = align(detailsAt + sizeof(WorkerDetail) * details, alignof(WriterDetail));
      clientsAt = align(writersAt + sizeof(WriterDetail) * writing, alignof(ClientDetail));
      cellsAt = align(clientsAt + sizeof(ClientDetail) * (detailed ? size_t(clients) : 0),
                      alignof(IntervalCell));
      bytes = cellsAt + sizeof(IntervalCell) * size_t(cells);
    }
    static size_t align(size_t at, size_t a) { return (at + a - 1) / a * a; }
    int readers, writers, clients, workers;
    bool detailed;
    int64_t intervals;  // of each worker; 0: none recorded
    int64_t cells;      // every worker's, worker by worker
    size_t recsAt, detailsAt, writersAt, clientsAt, cellsAt, bytes;
  };

 private:
  WorkerRecord* recAt(int w) { return reinterpret_cast<WorkerRecord*>(base_ + layout_.recsAt) + w; }
  WorkerDetail* detailAt(int w) {
    return reinterpret_cast<WorkerDetail*>(base_ + layout_.detailsAt) + w;
  }
  WriterDetail* writerAt(int j) {
    return reinterpret_cast<WriterDetail*>(base_ + layout_.writersAt) + j;
  }
  ClientDetail* clientAt(int j) {
    return reinterpret_cast<ClientDetail*>(base_ + layout_.clientsAt) + j;
  }
  IntervalCell* cellAt(int64_t i) {
    return reinterpret_cast<IntervalCell*>(base_ + layout_.cellsAt) + i;
  }

  Layout layout_;
  char* base_ = nullptr;
};

// A role's detail: its workers' merged.
std::shared_ptr<const RoleDetail> roleDetail(const RunRecords& recs, int first, int workers) {
  auto d = std::make_shared<RoleDetail>();
  for (int w = first; w < first + workers; ++w) {
    const WorkerParts p = recs.parts(w);
    d->service.merge(p.detail->service);
    d->lateness.merge(p.detail->lateness);
    d->unitsDue += p.detail->unitsDue;
    d->unitsEnded += p.detail->unitsEnded;
    d->busySnapshot += p.detail->busySnapshot;
    if (p.writer != nullptr) {
      d->lockWait.merge(p.writer->lockWait);
      d->statements.merge(p.writer->statements);
      d->commit.merge(p.writer->commit);
    }
    if (p.client != nullptr)
      for (int t = 0; t < kOpTypes; ++t) d->byType[t].merge(p.client->byType[t]);
  }
  return d;
}

// Every worker's cells of each interval, merged by role.
void gatherIntervals(const ConcurrentOptions& o, const RunRecords& recs, ConcurrentResult& r) {
  r.intervalNs = o.load.intervalsOf(o.measureNs);
  r.intervals.resize(size_t(recs.intervals()));
  for (size_t i = 0; i < r.intervals.size(); ++i)
    r.intervals[i].startNs = int64_t(i) * r.intervalNs;
  for (int w = 0; w < o.workers(); ++w) {
    const IntervalCell* cells = recs.parts(w).intervals;
    const int role = w < o.readers ? 0 : w < o.readers + o.writers ? 1 : 2;
    for (size_t i = 0; cells != nullptr && i < r.intervals.size(); ++i) {
      IntervalResult& in = r.intervals[i];
      in.roles[role].response.merge(cells[i].response);
      in.roles[role].service.merge(cells[i].service);
      in.roles[role].operations += cells[i].operations;
      in.walFrames = std::max(in.walFrames, cells[i].walFrames);
      in.checkpoints += cells[i].checkpoints;
    }
  }
}

Result<ConcurrentResult> gather(const ConcurrentOptions& o, int64_t measuredNs,
                                const RunRecords& recs) {
  const int workers = o.workers();
  for (int w = 0; w < workers; ++w)
    if (recs.rec(w).failed) return std::unexpected(layerError(recs.rec(w).error));
  ConcurrentResult r;
  r.options = o;
  r.measuredNs = measuredNs;
  r.readers.workers = o.readers;
  r.writers.workers = o.writers;
  r.clients.workers = o.load.clients;
  for (int w = 0; w < workers; ++w) {
    const WorkerRecord& rec = recs.rec(w);
    RoleResult& role = w < o.readers               ? r.readers
                       : w < o.readers + o.writers ? r.writers
                                                   : r.clients;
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
  r.clients.opsPerSec = throughput(r.clients.operations, measuredNs);
  for (RoleResult* role : {&r.readers, &r.writers, &r.clients})
    role->opsPerSecMilli = throughputMilli(role->operations, measuredNs);
  r.readers.targetRate = o.load.readerRate;
  r.writers.targetRate = o.load.writerRate;
  r.clients.targetRate = o.load.clientRate;
  if (o.load.any()) {
    r.readers.detail = roleDetail(recs, 0, o.readers);
    r.writers.detail = roleDetail(recs, o.readers, o.writers);
    r.clients.detail = roleDetail(recs, o.readers + o.writers, o.load.clients);
    for (RoleResult* role : {&r.readers, &r.writers, &r.clients})
      role->saturated = role->targetRate > 0 && behindSchedule(*role->detail, role->workers);
    gatherIntervals(o, recs, r);
  }
  return r;
}

// The long reader and the checkpointer: connections beside the workers.
int sideConnections(const ConcurrentOptions& o) {
  return (o.load.longReaderNs > 0) + (o.load.checkpointerNs > 0);
}

// The run's checkpoints are the checkpointer's, when it ran: the workers'
// log hook still kept the log's largest size.
Result<ConcurrentResult> withCheckpointer(Result<ConcurrentResult> r, const Checkpointer& c) {
  if (r && c.running() && r->walCheckpoints) {
    const int64_t frames = r->checkpoints.maxFrames;
    const int pageSize = r->checkpoints.pageSize;
    r->checkpoints = c.count();
    r->checkpoints.maxFrames = frames;
    r->checkpoints.pageSize = pageSize;
    for (size_t i = 0; i < r->intervals.size() && i < c.byInterval().size(); ++i)
      r->intervals[i].checkpoints = c.byInterval()[i];
  }
  return r;
}

Result<ConcurrentResult> runThreads(const ConcurrentOptions& o, const WorkerStore& store) {
  const int workers = o.workers();
  RunRecords recs(o, false);
  if (!recs.ok()) return std::unexpected(systemError("memory for the workers' records", errno));
  Control& ctl = recs.ctl();
  std::vector<std::thread> threads;
  threads.reserve(size_t(workers));
  for (int w = 0; w < workers; ++w)
    threads.emplace_back(runWorker, w, std::cref(o), std::cref(store), std::ref(ctl),
                         recs.parts(w));
  LongReader reader(store, ctl, o.load.longReaderNs);
  Checkpointer checkpointer(store, ctl, o.load.checkpointerMode, o.load.checkpointerNs,
                            o.load.intervalsOf(o.measureNs), recs.intervals());
  const int64_t measured = coordinate(ctl, workers + sideConnections(o), o, nullptr);
  for (std::thread& t : threads) t.join();
  for (const std::string& e : {reader.finish(), checkpointer.finish()})
    if (!e.empty()) return std::unexpected(layerError(e));
  return withCheckpointer(gather(o, measured, recs), checkpointer);
}

Result<ConcurrentResult> runProcesses(const ConcurrentOptions& o, const WorkerStore& store) {
  const int workers = o.workers();
  RunRecords shared(o, true);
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
      runWorker(w, o, store, ctl, shared.parts(w));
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
  // After the forks: no connection of this process is open in a worker.
  LongReader reader(store, ctl, forkError.ok() ? o.load.longReaderNs : 0);
  Checkpointer checkpointer(store, ctl, o.load.checkpointerMode,
                            forkError.ok() ? o.load.checkpointerNs : 0,
                            o.load.intervalsOf(o.measureNs), shared.intervals());
  const int64_t measured =
      coordinate(ctl, workers + (forkError.ok() ? sideConnections(o) : 0), o, lost);
  std::string readerError = reader.finish();
  if (std::string e = checkpointer.finish(); readerError.empty()) readerError = e;
  for (size_t i = 0; i < pids.size(); ++i) {
    int st = 0;
    if (status[i] != -1) continue;
    while (waitpid(pids[i], &st, 0) < 0 && errno == EINTR) {
    }
    note(i, st);
  }
  if (!forkError.ok()) return std::unexpected(forkError.error());
  if (!readerError.empty()) return std::unexpected(layerError(readerError));
  Result<ConcurrentResult> r = withCheckpointer(gather(o, measured, shared), checkpointer);
  if (r && !ended.empty()) return std::unexpected(layerError(ended));
  if (r && measured == 0) return std::unexpected(layerError("a worker process ended early"));
  return r;
}

}  // namespace

Status checkOptions(const ConcurrentOptions& o) {
  if (o.readers < 0 || o.writers < 0 || o.load.clients < 0)
    return layerError("worker counts must not be negative");
  if (o.workers() > kMaxWorkers)
    return layerError("at most " + std::to_string(kMaxWorkers) + " workers in all");
  if (o.workers() == 0) return layerError("a concurrent run needs a reader or a writer");
  if (o.measureNs <= 0) return layerError("the measured window must be longer than 0 s");
  if (o.warmupNs < 0) return layerError("the warm-up must not be negative");
  if (o.batch < 1) return layerError("batch must be at least 1");
  if (o.batch > 1 && o.writers == 0) return layerError("batch needs writers");
  if (o.load.intervalNs > o.measureNs)
    return layerError("the interval must not be longer than the measured window");
  if (intervalBytes(o.workers(), intervalCount(o.measureNs, o.load.intervalsOf(o.measureNs))) >
      kMaxIntervalBytes)
    return layerError("the intervals' records would take more than " +
                      std::to_string(kMaxIntervalBytes >> 20) + " MiB");
  return Status();
}

size_t workerRecordBytes(const ConcurrentOptions& o) { return RunRecords::Layout(o).bytes; }

Result<ConcurrentResult> runConcurrent(const ConcurrentOptions& o, const WorkerStore& store) {
  if (Status ok = checkOptions(o); !ok.ok()) return std::unexpected(ok.error());
  if (store.seeded.kmod < 1) return std::unexpected(layerError("key modulus must be at least 1"));
  return o.processes ? runProcesses(o, store) : runThreads(o, store);
}

// "2 readers, 1 writer, 4 clients": each role that has workers.
std::string workersText(const ConcurrentOptions& o) {
  std::string text;
  for (auto [n, one] : {std::pair{o.readers, "reader"}, std::pair{o.writers, "writer"},
                        std::pair{o.load.clients, "client"}}) {
    if (n == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(n) + " " + one + (n == 1 ? "" : "s");
  }
  return text;
}

}  // namespace wrenmill
