#include "concurrent.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "clock.h"
#include "output.h"
#include "worker.h"
#include "worker_record.h"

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
