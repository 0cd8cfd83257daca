// The concurrent engine on a freshly seeded store, for measuring it beside
// the bare loop (bare_concurrent.cc) with the same arguments.
//
//   wrenmill_concurrent <ram|durable> N READERS WRITERS SECONDS WARMUP BATCH [DIR] [processes]
//
// Prints one line per role with workers, operations, operations/s, p50,
// p99, p99.99 and max in ns, busy waits and failures, and for writers the
// transactions and rows inserted; then the checkpoints in a WAL run.
#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shape/rules.h"
#include "store/schema.h"
#include "store/worker_conn.h"
#include "workloads/concurrent.h"

using namespace wrenmill;

namespace {

// Seeds a store through one connection, then hands the engine a way to open more connections to it
// and prints what the engine measured. The main function turns the arguments into options, picks
// the settings and file for a ram or durable store, and passes the key modulus and last bucket
// from seeding on to the workers. A failure in setup, seeding or the run ends the program here
// with a message and status 1.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "concurrent: %s\n", what.c_str());
  std::exit(1);
}

int step(sqlite3_stmt* s) {
  // The code is saved before the reset, which leaves the statement ready for new bindings.
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return rc;
}

// The seed's rows in one transaction; the last bucket's row id.
int64_t seed(StoreConn& c, int64_t n, int64_t kmod) {
  if (Status s = c.exec(kSchema); !s.ok()) die(s.text());
  sqlite3_stmt* insB = c.prepare(kInsertBucket)->get();
  sqlite3_stmt* insI = c.prepare(kInsertItem)->get();
  int64_t bref = 0;
  if (Status s = c.exec("BEGIN"); !s.ok()) die(s.text());
  for (int64_t i = 1; i <= n; ++i) {
    if ((i - 1) % kBucketSize == 0) {
      std::string tag =
          std::string(1, kBucketTagPrefix).append(std::to_string((i - 1) / kBucketSize));
      // SQLITE_TRANSIENT makes SQLite copy the tag, since the string ends with this block while
      // the binding remains on the statement.
      sqlite3_bind_text(insB, 1, tag.data(), int(tag.size()), SQLITE_TRANSIENT);
      if (step(insB) != SQLITE_DONE) die(connError(c.handle()).text());
      bref = sqlite3_last_insert_rowid(c.handle());
    }
    sqlite3_bind_int64(insI, 1, i % kmod);
    sqlite3_bind_int64(insI, 2, itemValue(i));
    sqlite3_bind_int64(insI, 3, bref);
    if (step(insI) != SQLITE_DONE) die(connError(c.handle()).text());
  }
  if (Status s = c.exec("COMMIT"); !s.ok()) die(s.text());
  return bref;
}

void printRole(const char* name, const RoleResult& r, int batch) {
  // Percentiles are asked for in hundredths of a percent: 5000 is p50 and 9999 is p99.99.
  std::printf("%s workers %d operations %" PRId64 " ops/s %" PRId64 " p50_ns %" PRId64
              " p99_ns %" PRId64 " p99.99_ns %" PRId64 " max_ns %" PRId64 " busy_waits %" PRId64
              " busy_failures %" PRId64,
              name, r.workers, r.operations, r.opsPerSec, r.latency.percentile(5000),
              r.latency.percentile(9900), r.latency.percentile(9999), r.latency.max(), r.busyWaits,
              r.busyFailures);
  if (std::string(name) == "writer")
    std::printf(" batch %d transactions %" PRId64 " rows_inserted %" PRId64, batch, r.transactions,
                r.rowsInserted);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: wrenmill_concurrent <ram|durable> N READERS WRITERS SECONDS WARMUP BATCH "
                 "[DIR] [processes]\n");
    return 2;
  }
  const bool durable = std::string(argv[1]) == "durable";
  const int64_t n = std::atoll(argv[2]);
  ConcurrentOptions o;
  o.readers = std::atoi(argv[3]);
  o.writers = std::atoi(argv[4]);
  // Parsed as a floating-point number, so fractions of a second work: 0.5 becomes 500000000 ns.
  o.measureNs = int64_t(std::atof(argv[5]) * 1e9);
  o.warmupNs = int64_t(std::atof(argv[6]) * 1e9);
  o.batch = std::atoi(argv[7]);
  // Being the ninth argument, this needs DIR before it, even in a ram run, where DIR is not used.
  o.processes = argc > 9 && std::string(argv[9]) == "processes";

  StoreSettings settings;
  // A ram run keeps the default-constructed settings.
  if (durable) {
    Result<StoreSettings> s = parseSettings(kDurableSettings, SettingsRules::kStrict);
    if (!s) die(s.error().text());
    settings = *s;
  }
  // The name is worked out once, because the seeding connection and the workers' connections must
  // open the same store.
  const std::string file =
      durable ? std::string(argc > 8 ? argv[8] : ".") + "/bench.db" : sharedMemoryFile();
  Result<StoreConn> c = openWorkerConn(file, settings);
  if (!c) die(c.error().text());
  const int64_t kmod = keyModulus(n);
  // The store is seeded inside this initializer, so it has to come before the run.
  const Seeded seeded{kmod, seed(*c, n, kmod)};
  // An SQLite connection must not be carried across a fork, so the seeding one is closed before a
  // run with processes. Otherwise it stays open until main returns.
  if (o.processes) c->close();

  // The callback opens a new connection per call and captures the file name and settings by
  // reference, so both must outlive the run.
  Result<ConcurrentResult> r =
      runConcurrent(o, WorkerStore{[&] { return openWorkerConn(file, settings); }, seeded, 0});
  if (!r) die(r.error().text());
  // A role without workers gets no line.
  if (o.readers > 0) printRole("reader", r->readers, o.batch);
  if (o.writers > 0) printRole("writer", r->writers, o.batch);
  if (r->walCheckpoints)
    std::printf("checkpoints count %" PRId64 " total_ns %" PRId64 " max_ns %" PRId64
                " wal_max_bytes %" PRId64 "\n",
                r->checkpoints.count, r->checkpoints.totalNs, r->checkpoints.maxNs,
                r->checkpoints.walMaxBytes());
  return 0;
}
