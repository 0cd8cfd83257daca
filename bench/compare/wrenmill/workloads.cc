#include "workloads.h"

#include <chrono>
#include <string_view>

#include "instr_count.h"
#include "operations.h"
#include "output.h"
#include "rules.h"
#include "stats.h"

namespace wrenmill {
namespace {

using Clock = std::chrono::steady_clock;

int64_t sinceNs(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

// A failed step of the single run: its error is fatal.
[[noreturn]] void failed(sqlite3* db) { fatal(connError(db).text()); }

// The single run's loop: `ops` operations of `op`, one after the other,
// each sampled exactly into `per` (emptied first), from the clock read
// just before its run() to just after it; the engine's and the process's
// counters read around it, outside the timer and outside the callgrind
// marks `before` and `name` (instr_count.h), whose dump is the loop's alone.
template <class Op>
WorkloadResult timedLoop(const char* before, const char* name, Op& op, int64_t ops,
                         const Statements& st, SampleBuf& per) {
  per.clear();
  sqlite3* db = st.db;
  const StatementList stmts = statementsOf(st, Op::kStatements);
  const StatsMark mark = markStats(db, stmts, StatsScope::kProcess);
  countMark(before);
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < ops; ++i) {
    if (!stepOk(op.before())) failed(db);
    const Clock::time_point t0 = Clock::now();
    if (!stepOk(op.run())) failed(db);
    per.push(sinceNs(t0));
  }
  const int64_t elapsed = sinceNs(start);
  countMark(name);
  return {name,       ops,          elapsed,
          per.view(), std::nullopt, statsSince(mark, db, stmts, StatsScope::kProcess)};
}

}  // namespace

WorkloadResult runSeed(BenchStore& store, int64_t n, SampleBuf& per, Seeded& seeded,
                       const PayloadPool* payload) {
  SeedOp op(store.st, keyModulus(n), payload);
  const WorkloadResult r = timedLoop("before seed", "seed", op, seedOps(n), store.st, per);
  seeded = op.seeded();
  return r;
}

WorkloadResult runRead(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per) {
  ReadOp op(store.st, seeded, Slice{});
  return timedLoop("before read", "read", op, readOps(n), store.st, per);
}

WorkloadResult runQuery(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per) {
  QueryOp op(store.st, seeded, Slice{});
  WorkloadResult r = timedLoop("before query", "query", op, queryOps(n), store.st, per);
  r.rows = op.rows();
  return r;
}

WorkloadResult runWrite(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per) {
  WriteOp op(store.st, seeded, Slice{});
  return timedLoop("before write", "write", op, writeOps(n), store.st, per);
}

}  // namespace wrenmill
