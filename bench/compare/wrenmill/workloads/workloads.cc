#include "workloads/workloads.h"

#include <chrono>
#include <string_view>

#include "base/instr_count.h"
#include "base/output.h"
#include "measure/stats.h"
#include "ops/operations.h"
#include "shape/rules.h"

namespace wrenmill {
namespace {

using Clock = std::chrono::steady_clock;

int64_t sinceNs(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

// A failed step of the single run: its error is fatal.
[[noreturn]] void failed(sqlite3* db) { fatal(connError(db).text()); }

// The single run's loop: w's count of operations of `op`, one after the
// other, each sampled exactly into `per` (emptied first), from the clock
// read just before its run() to just after it; the engine's and the
// process's counters read around it, outside the timer and outside w's
// callgrind marks (instr_count.h), whose dump is the loop's alone.
// Inlined into each workload's run(), as the loop was written there: a
// copy of its own made for the table's constant entry keeps the operation
// in memory and costs 13 instructions per seed insert (callgrind).
template <class Op>
[[gnu::always_inline]] inline WorkloadResult timedLoop(const Workload& w, Op& op,
                                                       WorkloadArgs& on) {
  SampleBuf& per = on.per;
  per.clear();
  const int64_t ops = w.operations(on.n);
  sqlite3* db = on.store.st.db;
  const StatementList stmts = statementsOf(on.store.st, w.statements);
  const StatsMark mark = markStats(db, stmts, StatsScope::kProcess);
  countMark(w.beforeMark);
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < ops; ++i) {
    if (!stepOk(op.before())) failed(db);
    const Clock::time_point t0 = Clock::now();
    if (!stepOk(op.run())) failed(db);
    per.push(sinceNs(t0));
  }
  const int64_t elapsed = sinceNs(start);
  countMark(w.name);
  return {w.name,     ops,          elapsed,
          per.view(), std::nullopt, statsSince(mark, db, stmts, StatsScope::kProcess)};
}

WorkloadResult seed(const Workload& w, WorkloadArgs& on) {
  SeedOp op(on.store.st, keyModulus(on.n), on.payload);
  const WorkloadResult r = timedLoop(w, op, on);
  // What it made; the key distributions the caller gave stay.
  Seeded made = op.seeded();
  made.keys = on.seeded.keys;
  made.clientKeys = on.seeded.clientKeys;
  on.seeded = made;
  return r;
}

WorkloadResult read(const Workload& w, WorkloadArgs& on) {
  ReadOp op(on.store.st, on.seeded, Slice{});
  return timedLoop(w, op, on);
}

WorkloadResult query(const Workload& w, WorkloadArgs& on) {
  QueryOp op(on.store.st, on.seeded, Slice{});
  WorkloadResult r = timedLoop(w, op, on);
  r.total = WorkloadResult::Total{w.total, op.rows()};
  return r;
}

WorkloadResult write(const Workload& w, WorkloadArgs& on) {
  WriteOp op(on.store.st, on.seeded, Slice{});
  return timedLoop(w, op, on);
}

constexpr Workload kTable[] = {
    {"seed", "before seed", seedOps, SeedOp::kStatements, nullptr, nullptr, seed},
    {"read", "before read", readOps, ReadOp::kStatements, &WorkloadChoice::read, nullptr, read},
    {"query", "before query", queryOps, QueryOp::kStatements, &WorkloadChoice::query, "rows",
     query},
    {"write", "before write", writeOps, WriteOp::kStatements, &WorkloadChoice::write, nullptr,
     write},
};

// An entry of kTable by itself, on a run of `n` with `seeded`.
WorkloadResult runEntry(size_t i, BenchStore& store, Seeded& seeded, const PayloadPool* payload,
                        int64_t n, SampleBuf& per) {
  WorkloadArgs on{store, seeded, payload, n, per};
  return kTable[i].run(kTable[i], on);
}

}  // namespace

const std::span<const Workload> kWorkloads = kTable;

WorkloadResult runSeed(BenchStore& store, int64_t n, SampleBuf& per, Seeded& seeded,
                       const PayloadPool* payload) {
  return runEntry(0, store, seeded, payload, n, per);
}

WorkloadResult runRead(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per) {
  Seeded s = seeded;
  return runEntry(1, store, s, nullptr, n, per);
}

WorkloadResult runQuery(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per) {
  Seeded s = seeded;
  return runEntry(2, store, s, nullptr, n, per);
}

WorkloadResult runWrite(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per) {
  Seeded s = seeded;
  return runEntry(3, store, s, nullptr, n, per);
}

}  // namespace wrenmill
