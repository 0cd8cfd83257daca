// The timed loops must not allocate: an allocation inside a sample is the
// harness's cost, not the engine's. Every C++ allocation of this process
// and every malloc family call made from our own objects is counted while
// a loop runs. The engine's own allocations are not ours: the engine is
// given an allocator of its own that goes straight to the real malloc, so
// they are not counted whether it is linked statically (and so wrapped
// with everything else) or as a shared library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

#include "ops/bench_store.h"
#include "script/script_bind.h"
#include "script/script_file.h"
#include "shape/keys.h"
#include "shape/payload.h"
#include "store/schema.h"
#include "store/worker_conn.h"
#include "workloads/concurrent.h"
#include "workloads/script_run.h"
#include "workloads/workloads.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
void note() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" void* __real_malloc(size_t);

void* operator new(std::size_t n) {
  note();
  if (void* p = __real_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The linker routes our objects' malloc calls here (-Wl,--wrap).
extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void* __wrap_malloc(size_t n) {
  note();
  return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t m) {
  note();
  return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, size_t n) {
  note();
  return __real_realloc(p, n);
}
}

// The engine's allocator: the real malloc family, uncounted. Each block
// keeps its size in an 8-byte header, which also keeps the 8-byte alignment
// the engine needs.
namespace engine_mem {
void* xMalloc(int n) {
  auto* p = static_cast<sqlite3_int64*>(__real_malloc(size_t(n) + 8));
  if (p == nullptr) return nullptr;
  p[0] = n;
  return p + 1;
}
void xFree(void* p) {
  if (p != nullptr) std::free(static_cast<sqlite3_int64*>(p) - 1);
}
void* xRealloc(void* p, int n) {
  auto* q = static_cast<sqlite3_int64*>(
      __real_realloc(static_cast<sqlite3_int64*>(p) - 1, size_t(n) + 8));
  if (q == nullptr) return nullptr;
  q[0] = n;
  return q + 1;
}
int xSize(void* p) { return p == nullptr ? 0 : int(static_cast<sqlite3_int64*>(p)[-1]); }
int xRoundup(int n) { return (n + 7) & ~7; }
int xInit(void*) { return SQLITE_OK; }
void xShutdown(void*) {}
const sqlite3_mem_methods methods = {xMalloc,  xFree, xRealloc,  xSize,
                                     xRoundup, xInit, xShutdown, nullptr};
// Installed before the engine's first use, which is in a test body.
const int installed = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}  // namespace engine_mem

namespace wrenmill {
namespace {

// Counts allocations while `loop` runs.
template <class F>
long allocationsDuring(F loop) {
  allocations = 0;
  counting = true;
  loop();
  counting = false;
  return allocations.load();
}

TEST(TimedLoops, AllocateNothing) {
  ASSERT_EQ(engine_mem::installed, SQLITE_OK);
  // Our own objects call malloc through the wrapper: make sure it counts.
  // (volatile: the compiler may drop an allocation whose result is unused.)
  EXPECT_EQ(allocationsDuring([] {
              void* volatile p = std::malloc(16);
              std::free(p);
            }),
            1);
  EXPECT_EQ(allocationsDuring([] {
              int* volatile p = new int(1);
              delete p;
            }),
            1);

  const int64_t n = 5000;
  SampleBuf per;
  ASSERT_TRUE(per.reserve(n).ok());
  Result<BenchStore> opened = openBenchStore(":memory:", StoreSettings());
  ASSERT_TRUE(opened.has_value());
  BenchStore& w = *opened;

  WorkloadResult r;
  Seeded seeded;
  EXPECT_EQ(allocationsDuring([&] { r = runSeed(w, n, per, seeded); }), 0) << "seed";
  EXPECT_EQ(per.size(), 5000u);
  EXPECT_EQ(r.samples.size(), 5000u);
  EXPECT_EQ(allocationsDuring([&] { r = runRead(w, seeded, n, per); }), 0) << "read";
  EXPECT_EQ(per.size(), 2500u);
  EXPECT_EQ(allocationsDuring([&] { r = runQuery(w, seeded, n, per); }), 0) << "query";
  ASSERT_TRUE(r.total);
  EXPECT_EQ(r.total->value, 5000);
  EXPECT_EQ(allocationsDuring([&] { r = runWrite(w, seeded, n, per); }), 0) << "write";
  EXPECT_EQ(per.size(), 2500u);
}

TEST(TimedLoops, KeyDrawsAllocateNothing) {
  ASSERT_EQ(engine_mem::installed, SQLITE_OK);
  const int64_t n = 5000;
  SampleBuf per;
  ASSERT_TRUE(per.reserve(n).ok());
  Result<BenchStore> opened = openBenchStore(":memory:", StoreSettings());
  ASSERT_TRUE(opened.has_value());
  // Under latest the reads and increments take the newest row.
  Result<BenchStore> newest = openBenchStore(":memory:", StoreSettings(), false, true);
  ASSERT_TRUE(newest.has_value());
  Seeded seeded;
  runSeed(*opened, n, per, seeded);
  runSeed(*newest, n, per, seeded);
  for (KeyKind kind : {KeyKind::kUniform, KeyKind::kZipfian, KeyKind::kLatest, KeyKind::kHotspot}) {
    BenchStore& w = kind == KeyKind::kLatest ? *newest : *opened;
    KeyChoice c;
    c.kind = kind;
    Result<KeyDraw> keys = KeyDraw::make(c, seeded.kmod);
    ASSERT_TRUE(keys.has_value());
    seeded.keys = &*keys;
    const std::string name(keyKindName(kind));
    WorkloadResult r;
    EXPECT_EQ(allocationsDuring([&] { r = runRead(w, seeded, n, per); }), 0) << name;
    EXPECT_EQ(allocationsDuring([&] { r = runQuery(w, seeded, n, per); }), 0) << name;
    ASSERT_TRUE(r.total) << name;
    EXPECT_GT(r.total->value, 0) << name;
    EXPECT_EQ(allocationsDuring([&] { r = runWrite(w, seeded, n, per); }), 0) << name;
  }
}

TEST(TimedLoops, PayloadsAllocateNothing) {
  ASSERT_EQ(engine_mem::installed, SQLITE_OK);
  const int64_t n = 3000;
  SampleBuf per;
  ASSERT_TRUE(per.reserve(n).ok());
  Result<BenchStore> opened = openBenchStore(":memory:", StoreSettings(), true);
  ASSERT_TRUE(opened.has_value());
  BenchStore& w = *opened;
  Result<PayloadPool> pool = PayloadPool::make(ValueBytes{100, 9000});
  ASSERT_TRUE(pool.has_value());
  Seeded seeded;
  WorkloadResult r;
  EXPECT_EQ(allocationsDuring([&] { r = runSeed(w, n, per, seeded, &*pool); }), 0) << "seed";
  EXPECT_EQ(allocationsDuring([&] { r = runRead(w, seeded, n, per); }), 0) << "read";
  EXPECT_EQ(allocationsDuring([&] { r = runQuery(w, seeded, n, per); }), 0) << "query";
  ASSERT_TRUE(r.total);
  EXPECT_EQ(r.total->value, 3000);
  EXPECT_EQ(allocationsDuring([&] { r = runWrite(w, seeded, n, per); }), 0) << "write";
}

// Counts allocations in the middle of a concurrent run's measured window,
// well clear of the workers' setup before the barrier and of their ending.
long allocationsWhileMeasuring(const std::string& file, const StoreSettings& settings, int readers,
                               int writers, const LoadOptions& load,
                               const KeyDraw* keys = nullptr) {
  ConcurrentOptions o;
  o.readers = readers;
  o.writers = writers;
  o.load = load;
  o.batch = writers > 0 ? 3 : 1;
  o.warmupNs = 1'000'000'000;
  o.measureNs = 1'000'000'000;
  std::thread window([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    allocations = 0;
    counting = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    counting = false;
  });
  // The store holds 1000 items with keys 0 .. 99 in bucket 1.
  const WorkerStore store{[&] { return openWorkerConn(file, settings); },
                          Seeded{100, 1, 1000, keys}, 0};
  Result<ConcurrentResult> r = runConcurrent(o, store);
  window.join();
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  if (r) {
    EXPECT_EQ(r->readers.operations > 0, readers > 0);
    EXPECT_EQ(r->writers.transactions > 0, writers > 0);
    EXPECT_EQ(r->clients.operations > 0, load.clients > 0);
  }
  return allocations.load();
}

TEST(ConcurrentLoops, AllocateNothing) {
  ASSERT_EQ(engine_mem::installed, SQLITE_OK);
  char dir[] = "/tmp/wrenmill-alloc-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string db = std::string(dir) + "/bench.db";
  // In memory, readers beside a writer hardly ever get in (the store
  // locks as a whole), so there the roles run apart.
  Result<StoreSettings> durable = parseSettings(kDurableSettings, SettingsRules::kStrict);
  ASSERT_TRUE(durable.has_value());
  // Scheduled readers and writers, poisson arrivals, deferred writers;
  // clients drawing every type of operation.
  LoadOptions scheduled;
  scheduled.readerRate = 20'000'000'000'000;
  scheduled.writerRate = 300'000'000'000;
  scheduled.arrivals = Arrivals::kPoisson;
  scheduled.begin = BeginMode::kDeferred;
  scheduled.beginGiven = true;
  // Latest keys: the reads and increments of the newest rows.
  KeyChoice latestChoice;
  latestChoice.kind = KeyKind::kLatest;
  Result<KeyDraw> latest = KeyDraw::make(latestChoice, 100);
  ASSERT_TRUE(latest.has_value());
  LoadOptions clients;
  clients.clients = 2;
  clients.mix.percent = {20, 20, 20, 20, 20};
  // Every interval of 0.1 s recorded, a checkpointer's too; no writer, which
  // could hold the clients' writes off for the whole window.
  // Preset e: each scan's length drawn.
  LoadOptions presetE = clients;
  presetE.mix.percent = {0, 0, 5, 95, 0};
  presetE.mix.preset = 'e';
  presetE.scanLength = kPresetScanLength;
  LoadOptions intervals = clients;
  intervals.intervalNs = 100'000'000;
  intervals.checkpointerNs = 150'000'000;
  struct Case {
    const char* name;
    StoreSettings settings;  // the store's settings
    std::string file;        // what every connection opens
    int readers, writers;
    LoadOptions load;               // none: the plain loops; else the detailed ones
    const KeyDraw* keys = nullptr;  // the run's keys; null: the sequence
  } cases[] = {
      {"memory readers", StoreSettings(), sharedMemoryFile(), 2, 0, {}},
      {"memory writers", StoreSettings(), sharedMemoryFile(), 0, 2, {}},
      {"durable", *durable, db, 2, 2, {}},
      {"durable scheduled", *durable, std::string(dir) + "/scheduled.db", 2, 2, scheduled},
      {"durable clients", *durable, std::string(dir) + "/clients.db", 0, 0, clients},
      {"durable preset e", *durable, std::string(dir) + "/preset_e.db", 0, 0, presetE},
      {"durable latest", *durable, std::string(dir) + "/latest.db", 1, 1, {}, &*latest},
      {"durable latest clients", *durable, std::string(dir) + "/latest_clients.db", 0, 0, clients,
       &*latest},
      {"durable intervals", *durable, std::string(dir) + "/intervals.db", 1, 0, intervals},
  };
  for (const Case& c : cases) {
    Result<StoreConn> conn = openWorkerConn(c.file, c.settings);
    ASSERT_TRUE(conn.has_value()) << conn.error().text();
    ASSERT_TRUE(conn->exec(kSchema).ok());
    ASSERT_TRUE(
        conn->exec("INSERT INTO buckets(tag) VALUES ('b0');"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                   "INSERT INTO items(k, v, bucket) SELECT i % 100, i * 37 % 1000, 1 FROM n;")
            .ok());
    EXPECT_EQ(allocationsWhileMeasuring(c.file, c.settings, c.readers, c.writers, c.load, c.keys),
              0)
        << c.name;
  }
  std::filesystem::remove_all(dir);
}

// A script's unit: every \set evaluated (each function, integers and
// doubles), each \sleep's duration read, each statement's parameters bound
// from the variables and stepped.
TEST(ScriptLoops, EvaluationAllocatesNothing) {
  ASSERT_EQ(engine_mem::installed, SQLITE_OK);
  VarTable vars;
  auto script = parseScript(
      "\\set k random(0, :n / 10 - 1)\n"
      "\\set z random_zipfian(1, :n, 1.2) + random_exponential(1, 100, 3.5)\n"
      "\\set g random_gaussian(-5, 5, 2.5) * 2.5 - 1 / 3.0\n"
      "\\set p permute(:k, :n) + permute(:k, :n, 7) % 13\n"
      "\\set h hash(:k) % 1000 + hash(:client, 5) / 2 % 1000\n"
      "\\set m least(:k, :z, 3) + greatest(:g, 1) + abs(-:k) - -(:z)\n"
      "\\set count :count + 1\n"
      "\\sleep :k us\n"
      "SELECT :k, :z, :g, :p, :h, :m, :count;\n",
      "alloc.sql", vars);
  ASSERT_TRUE(script) << script.error();
  vars.noteSet(vars.find("count"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  const ScriptCommand& select = script->commands.back();
  ASSERT_EQ(sqlite3_prepare_v2(db, select.sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  auto slots = parameterSlots(stmt, vars, script->where(select.line));
  ASSERT_TRUE(slots) << slots.error();
  ScriptEval eval(vars.size(), evalDepth(std::span(&*script, 1)), 100000, 0, 3);
  eval.vars()[size_t(vars.find("count"))] = Value::ofInt(0);
  bool ok = true;
  int64_t slept = 0;
  FaultInfo fault;
  EXPECT_EQ(allocationsDuring([&] {
              for (int unit = 0; unit < 2000 && ok; ++unit) {
                for (const ScriptCommand& c : script->commands) {
                  int64_t us = 0;
                  int unset = 0;
                  switch (c.kind) {
                    case ScriptCommand::Kind::kSet:
                      ok = ok && eval.assign(c.expr, c.slot, fault);
                      break;
                    case ScriptCommand::Kind::kSleep:
                      ok = ok && sleepMicros(c, eval, us, fault);
                      slept += us;
                      break;
                    case ScriptCommand::Kind::kSql:
                      sqlite3_reset(stmt);
                      ok = ok && bindVariables(stmt, *slots, eval.vars(), unset) == SQLITE_OK &&
                           sqlite3_step(stmt) == SQLITE_ROW;
                      break;
                  }
                }
              }
            }),
            0);
  EXPECT_TRUE(ok) << faultText(fault, vars);
  EXPECT_GT(slept, 0);
  EXPECT_EQ(eval.vars()[size_t(vars.find("count"))].i, 2000);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// The single run of scripts: the units of two weighted scripts, each's
// \set, \sleep, statements (a read, an explicit transaction's write)
// and samples, all in the loop ScriptRun::run() times.
TEST(ScriptLoops, TheRunsUnitsAllocateNothing) {
  ASSERT_EQ(engine_mem::installed, SQLITE_OK);
  VarTable vars;
  vars.knowN(1000);
  auto reads =
      parseScript("\\set k random(0, :n / 10 - 1)\nSELECT v FROM items WHERE k = :k LIMIT 1;\n",
                  "reads.sql", vars);
  auto bumps = parseScript(
      "\\set k random_zipfian(0, :n / 10 - 1, 1.1)\n\\sleep 1 us\nBEGIN;\n"
      "UPDATE items SET v = v + 1 WHERE k = :k;\nCOMMIT;\n",
      "bumps.sql", vars);
  ASSERT_TRUE(reads && bumps);
  bumps->weight = 2;
  bumps->name = "bumps";
  reads->name = "reads";
  std::vector<Script> scripts;
  scripts.push_back(std::move(*reads));
  scripts.push_back(std::move(*bumps));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE items(k INTEGER, v INTEGER); CREATE INDEX i ON items(k);"
                         "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i "
                         "< 999) INSERT INTO items SELECT i % 100, i FROM c;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    ScriptRun run(db, scripts, vars, 1000, 4);
    EXPECT_EQ(allocationsDuring([&] { run.run(); }), 0);
    EXPECT_EQ(run.result(0).count + run.result(1).count, 1000);
    EXPECT_GT(run.result(1).count, run.result(0).count);
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace wrenmill
