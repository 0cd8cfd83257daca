// What the statement layer costs: each workload's operation as the timed
// loops run it (operations.h) and through bare SQLite calls doing the same
// statements, on in-memory stores seeded alike, then a table of both and
// their ratio.
//
//   build/bench/compare/wrenmill/perf/wrenmill_overhead
//
// Timings on a shared machine drift by a few percent; the same operations
// counted in instructions do not. With --instructions, run under
// callgrind (see instructions.sh), each operation runs a fixed number of
// times between two statistics dumps, one dump per operation.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "ops/bench_store.h"
#include "ops/operations.h"
#include "shape/rules.h"

namespace wrenmill {
namespace {

constexpr int64_t kSeedItems = 100000;  // store size the operations run against
constexpr int64_t kKmod = keyModulus(kSeedItems);
constexpr int64_t kIterations = 100000;  // fixed, so both sides do the same work

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "overhead: %s\n", what);
  std::exit(1);
}

// An in-memory store seeded like the benchmark's seed workload.
struct SeededStore {
  BenchStore w;
  int64_t lastBucket = 0;  // the seed's last bucket
  int64_t i = 0;           // operations done: the insert number
  int64_t k = kReadSeed;   // key sequence state

  SeededStore() {
    Result<BenchStore> opened = openBenchStore(":memory:", StoreSettings());
    if (!opened) die("open");
    w = std::move(*opened);
    for (int64_t i = 1; i <= kSeedItems; ++i) {
      if ((i - 1) % kBucketSize == 0 &&
          !stepOk(insertBucket(w.st, (i - 1) / kBucketSize, lastBucket)))
        die("seed");
      if (!stepOk(insertItem(w.st, i % kKmod, itemValue(i), lastBucket, nullptr, 0))) die("seed");
    }
  }
};

// One operation each: as the timed loops run it (operations.h), and in
// bare calls doing the same statements with the same checks.

void insertOperation(SeededStore& s) {
  ++s.i;
  if (insertItem(s.w.st, s.i + kWriteKeyBase, itemValue(s.i), s.lastBucket, nullptr, 0) !=
      SQLITE_DONE)
    die("insert");
}

void insertBare(SeededStore& s) {
  ++s.i;
  sqlite3_stmt* p = s.w.st.insertItem;
  sqlite3_reset(p);
  sqlite3_bind_int64(p, 1, s.i + kWriteKeyBase);
  sqlite3_bind_int64(p, 2, itemValue(s.i));
  sqlite3_bind_int64(p, 3, s.lastBucket);
  if (sqlite3_step(p) != SQLITE_DONE) die("insert");
}

void readOperation(SeededStore& s) {
  s.k = lcgNext(s.k);
  int64_t v = 0, bytes = 0;
  if (readValue(s.w.st, s.k % kKmod, v, bytes) != SQLITE_ROW) die("read");
  benchmark::DoNotOptimize(v);
}

void readBare(SeededStore& s) {
  s.k = lcgNext(s.k);
  int64_t v = 0;
  sqlite3_stmt* p = s.w.st.readValue;
  sqlite3_reset(p);
  sqlite3_bind_int64(p, 1, s.k % kKmod);
  int rc = sqlite3_step(p);
  if (rc == SQLITE_ROW)
    v = sqlite3_column_int64(p, 0);
  else
    die("read");
  sqlite3_reset(p);
  benchmark::DoNotOptimize(v);
}

void queryOperation(SeededStore& s) {
  s.k = lcgNext(s.k);
  int64_t rows = 0, v = 0, bytes = 0;
  if (queryValues(s.w.st, s.k % kKmod, rows, v, bytes) != SQLITE_DONE) die("query rows");
  benchmark::DoNotOptimize(v);
  benchmark::DoNotOptimize(rows);
}

void queryBare(SeededStore& s) {
  s.k = lcgNext(s.k);
  int64_t rows = 0, v = 0;
  sqlite3_stmt* p = s.w.st.queryValues;
  sqlite3_reset(p);
  sqlite3_bind_int64(p, 1, s.k % kKmod);
  int rc;
  while ((rc = sqlite3_step(p)) == SQLITE_ROW) {
    v = sqlite3_column_int64(p, 0);
    ++rows;
  }
  if (rc != SQLITE_DONE) die("query rows");
  sqlite3_reset(p);
  benchmark::DoNotOptimize(v);
  benchmark::DoNotOptimize(rows);
}

void updateOperation(SeededStore& s) {
  s.k = lcgNext(s.k);
  if (updateValue(s.w.st, s.k % kKmod) != SQLITE_DONE) die("update");
}

void updateBare(SeededStore& s) {
  s.k = lcgNext(s.k);
  sqlite3_stmt* p = s.w.st.updateValue;
  sqlite3_reset(p);
  sqlite3_bind_int64(p, 1, s.k % kKmod);
  if (sqlite3_step(p) != SQLITE_DONE) die("update");
}

using Op = void (*)(SeededStore&);
struct Named {
  const char* name;
  Op op;
};
constexpr Named kOps[] = {
    {"Insert_ops", insertOperation}, {"Insert_bare", insertBare},   {"Read_ops", readOperation},
    {"Read_bare", readBare},         {"Query_ops", queryOperation}, {"Query_bare", queryBare},
    {"Update_ops", updateOperation}, {"Update_bare", updateBare},
};

void timed(benchmark::State& st, Op op) {
  SeededStore s;
  for (auto _ : st) op(s);
}

// Under callgrind: each operation's instructions land in a dump of its own.
void countInstructions(int64_t times) {
  for (const Named& n : kOps) {
    SeededStore s;
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    for (int64_t j = 0; j < times; ++j) n.op(s);
    CALLGRIND_DUMP_STATS_AT(n.name);
    CALLGRIND_STOP_INSTRUMENTATION;
  }
}

// ---- what every latency sample carries besides the operation

void ClockRead(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}

// Keeps the median of each benchmark and prints the ops/bare table last.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        median_[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-8s %12s %12s %8s\n", "op", "ops ns/op", "bare ns/op", "ratio");
    for (const char* op : {"Insert", "Read", "Query", "Update"}) {
      auto s = median_.find(std::string(op) + "_ops");
      auto b = median_.find(std::string(op) + "_bare");
      if (s == median_.end() || b == median_.end()) continue;
      std::printf("%-8s %12.1f %12.1f %8.4f\n", op, s->second, b->second, s->second / b->second);
    }
    if (auto c = median_.find("ClockRead"); c != median_.end())
      std::printf("%-8s %12.1f\n", "clock", c->second);
  }

 private:
  std::map<std::string, double> median_;  // function name -> median ns/op
};

}  // namespace
}  // namespace wrenmill

int main(int argc, char** argv) {
  using namespace wrenmill;
  if (argc > 1 && std::string(argv[1]) == "--instructions") {
    countInstructions(argc > 2 ? std::atoll(argv[2]) : 20000);
    return 0;
  }
  for (const Named& n : kOps)
    benchmark::RegisterBenchmark(n.name, timed, n.op)
        ->Iterations(kIterations)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("ClockRead", ClockRead)->Repetitions(9)->ReportAggregatesOnly(true);
  // Operation and bare repetitions alternate in random order, so that drift of
  // the machine falls on both sides alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
