// The concurrent run's reads and writes with bare SQLite calls: each
// worker a thread with its own connection, the same settings, keys and
// statements, released together, with nothing timed per operation. Set
// beside the harness's figures, it shows what the harness costs.
//
//   wrenmill_bare_concurrent <ram|durable> N READERS WRITERS SECONDS WARMUP BATCH [DIR] [timed]
//
// With "timed", readers also read the clock around each read and count it
// in a latency histogram, as the harness does: the cost of timing alone.
//
// Prints one line: readers, reads, reads/s, writers, statements,
// statements/s, busy failures.
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "measure/latency_histogram.h"
#include "shape/rules.h"
#include "store/schema.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures how many SQLite reads and writes per second threads reach against one store. The main
// function fills these globals and seeds the store before it starts a thread, so the workers read
// them without locks. A worker opens its connection, prepares its statements, reports through the
// ready counter and waits for the stage to leave 0. The main thread then moves the stage through
// 1, 2 and 3, joins the workers, and adds up the counters they kept for themselves.
std::string file;  // the store every connection opens
bool durable = false;
int64_t kmod = 1, bref = 0;
int readers = 0, writers = 0, batch = 1;
bool timed = false;         // readers time each read into a histogram
std::atomic<int> stage{0};  // 0 waiting, 1 warm-up, 2 measured, 3 stop
std::atomic<int> ready{0};

[[noreturn]] void die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "bare: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
  std::exit(1);
}

sqlite3* openConn() {
  sqlite3* db = nullptr;
  // On most failures SQLite still hands back a handle, which is what lets die print its message;
  // the handle stays null when it could not be allocated. The URI flag is needed for the in-memory
  // name, which selects its VFS through a query parameter.
  if (sqlite3_open_v2(
          file.c_str(), &db,
          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
          nullptr) != SQLITE_OK)
    die(db, "open");
  // The busy timeout comes first so that the later settings, the switch to WAL among them, wait
  // for a lock held by another connection instead of failing at once.
  const char* settings = durable ? "PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; "
                                   "PRAGMA locking_mode = NORMAL; PRAGMA synchronous = FULL; "
                                   "PRAGMA foreign_keys = ON;"
                                 : "PRAGMA busy_timeout = 5000; PRAGMA locking_mode = NORMAL; "
                                   "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;";
  if (sqlite3_exec(db, settings, nullptr, nullptr, nullptr) != SQLITE_OK) die(db, "settings");
  return db;
}

sqlite3_stmt* prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  // The length is passed because a string_view need not end in a null byte.
  if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &s, nullptr) != SQLITE_OK)
    die(db, "prepare");
  return s;
}

// The low byte holds the primary code, so extended codes match too: SQLITE_BUSY_SNAPSHOT is 517,
// and 517 & 0xff is 5, SQLITE_BUSY.
bool busy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Aligned so that no two workers' counters share a cache line.
struct alignas(64) Count {
  int64_t ops = 0;       // measured reads or statements
  int64_t failures = 0;  // measured busy or locked ends
};

void waitStart() {
  // Called after the connection and statements are set up, so that this work falls outside the
  // warm-up and the measured window.
  ready.fetch_add(1);
  while (stage.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void reader(int j, Count& c) {
  sqlite3* db = openConn();
  sqlite3_stmt* rd = prepare(db, wrenmill::kReadValue);
  waitStart();
  int64_t s = wrenmill::kReadSeed + j, v = 0;
  bool counting = false;
  auto hist = std::make_unique<wrenmill::LatencyHistogram>();
  // A relaxed load is enough: the stage publishes no other data, and the counters are read after
  // the join.
  for (int st; (st = stage.load(std::memory_order_relaxed)) != 3;) {
    // The flag changes between operations, so a read begun during warm-up is not counted even if
    // it ends in the measured window.
    if (st == 2 && !counting) counting = true, c = Count();
    s = wrenmill::lcgNext(s);
    Clock::time_point t0;
    if (timed) t0 = Clock::now();
    sqlite3_bind_int64(rd, 1, s % kmod);
    int rc = sqlite3_step(rd);
    if (rc == SQLITE_ROW) v += sqlite3_column_int64(rd, 0);
    sqlite3_reset(rd);
    if (timed) hist->record((Clock::now() - t0).count());
    // A key without a row ends in SQLITE_DONE and counts as a completed read.
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
      c.ops += counting;
    } else if (busy(rc)) {
      c.failures += counting;
    } else {
      die(db, "read");
    }
  }
  if (v == -1 || hist->count() == -1) std::puts("");  // keeps the results live
  sqlite3_finalize(rd);
  sqlite3_close(db);
}

int run(sqlite3_stmt* s) {
  // The step's code is kept because the reset, which readies the statement for its next run, has a
  // result of its own.
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return rc;
}

void writer(int j, Count& c) {
  sqlite3* db = openConn();
  sqlite3_stmt* insI = prepare(db, wrenmill::kInsertItem);
  sqlite3_stmt* up = prepare(db, wrenmill::kUpdateValue);
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
  // not midway through a batch.
  sqlite3_stmt* begin = prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = prepare(db, "COMMIT");
  sqlite3_stmt* rollback = prepare(db, "ROLLBACK");
  waitStart();
  int64_t s = wrenmill::kWriteSeed + j;
  uint64_t i = 0;
  bool counting = false;
  for (int st; (st = stage.load(std::memory_order_relaxed)) != 3;) {
    if (st == 2 && !counting) counting = true, c = Count();
    // With a batch of 1 no transaction is opened and each statement commits by itself; SQLITE_OK
    // merely lets the loop start.
    int rc = batch > 1 ? run(begin) : SQLITE_OK;
    // The statement number advances even after a failing statement, so a rolled-back batch does
    // not reuse its insert keys.
    for (int k = 0; k < batch && (rc == SQLITE_OK || rc == SQLITE_DONE); ++k, ++i) {
      if (i % 2 != 0) {
        s = wrenmill::lcgNext(s);
        sqlite3_bind_int64(up, 1, s % kmod);
        rc = run(up);
      } else {
        // Striding by the writer count keeps writers' keys apart: with two writers, writer 0
        // inserts at base + 0, + 4, + 8 and writer 1 at base + 1, + 5, + 9, odd numbers being
        // updates.
        sqlite3_bind_int64(
            insI, 1,
            int64_t(uint64_t(wrenmill::kWriteKeyBase) + i * uint64_t(writers) + uint64_t(j)));
        sqlite3_bind_int64(insI, 2, wrenmill::itemValue(int64_t(i)));
        sqlite3_bind_int64(insI, 3, bref);
        rc = run(insI);
      }
    }
    if ((rc == SQLITE_OK || rc == SQLITE_DONE) && batch > 1) rc = run(commit);
    if (rc == SQLITE_OK || rc == SQLITE_DONE) {
      // A batch of 10 adds 10, without BEGIN and COMMIT; a batch that ends busy adds one failure
      // and no statements.
      c.ops += counting ? batch : 0;
    } else if (busy(rc)) {
      // A batch that fails after BEGIN can leave its transaction open, and the next BEGIN would
      // then fail with an error that ends the program.
      if (!sqlite3_get_autocommit(db)) run(rollback);
      c.failures += counting;
    } else {
      die(db, "write");
    }
  }
  for (sqlite3_stmt* st : {insI, up, begin, commit, rollback}) sqlite3_finalize(st);
  sqlite3_close(db);
}

void seed(sqlite3* db, int64_t n) {
  if (sqlite3_exec(db, std::string(wrenmill::kSchema).c_str(), nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    die(db, "schema");
  sqlite3_stmt* insB = prepare(db, wrenmill::kInsertBucket);
  sqlite3_stmt* insI = prepare(db, wrenmill::kInsertItem);
  // One transaction around the seed spares a durable store a sync for each row.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int64_t i = 1; i <= n; ++i) {
    if ((i - 1) % wrenmill::kBucketSize == 0) {
      std::string tag = std::string(1, wrenmill::kBucketTagPrefix)
                            .append(std::to_string((i - 1) / wrenmill::kBucketSize));
      sqlite3_bind_text(insB, 1, tag.data(), int(tag.size()), SQLITE_TRANSIENT);
      if (run(insB) != SQLITE_DONE) die(db, "seed");
      // After the loop this holds the last bucket's row id, which the writers use for their
      // inserts.
      bref = sqlite3_last_insert_rowid(db);
    }
    sqlite3_bind_int64(insI, 1, i % kmod);
    sqlite3_bind_int64(insI, 2, wrenmill::itemValue(i));
    sqlite3_bind_int64(insI, 3, bref);
    if (run(insI) != SQLITE_DONE) die(db, "seed");
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) die(db, "seed");
  sqlite3_finalize(insB);
  sqlite3_finalize(insI);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: wrenmill_bare_concurrent <ram|durable> N READERS WRITERS SECONDS WARMUP "
                 "BATCH [DIR]\n");
    return 2;
  }
  durable = std::string(argv[1]) == "durable";
  const int64_t n = std::atoll(argv[2]);
  readers = std::atoi(argv[3]);
  writers = std::atoi(argv[4]);
  const double seconds = std::atof(argv[5]), warmup = std::atof(argv[6]);
  batch = std::max(1, std::atoi(argv[7]));
  file = durable ? std::string(argc > 8 ? argv[8] : ".") + "/bench.db"
                 : "file:/bare-" + std::to_string(getpid()) + "?vfs=memdb";
  // The flag is the ninth argument, so DIR has to be given before it, even for a ram run, which
  // ignores it.
  timed = argc > 9 && std::string(argv[9]) == "timed";
  kmod = wrenmill::keyModulus(n);
  // Stays open until the workers are joined: a shared memdb store disappears when its last
  // connection closes.
  sqlite3* main = openConn();
  seed(main, n);

  // Readers take the first slots and writers follow: with 3 readers, writer 1 has slot 4.
  std::vector<Count> counts(size_t(readers + writers));
  std::vector<std::thread> threads;
  for (int j = 0; j < readers; ++j) threads.emplace_back(reader, j, std::ref(counts[size_t(j)]));
  for (int j = 0; j < writers; ++j)
    threads.emplace_back(writer, j, std::ref(counts[size_t(readers + j)]));
  while (ready.load() < readers + writers)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  stage.store(1);
  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  const Clock::time_point t1 = Clock::now();
  stage.store(2);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // Rates use the elapsed time, since a sleep may overrun: 1000 reads in a 2 s sleep that took 2.5
  // s are 400 reads/s.
  const double window = std::chrono::duration<double>(Clock::now() - t1).count();
  stage.store(3);
  for (std::thread& t : threads) t.join();

  int64_t reads = 0, stmts = 0, failures = 0;
  for (int j = 0; j < readers + writers; ++j) {
    (j < readers ? reads : stmts) += counts[size_t(j)].ops;
    failures += counts[size_t(j)].failures;
  }
  sqlite3_close(main);
  std::printf(
      "bare readers %d reads %lld reads/s %.0f writers %d statements %lld statements/s %.0f "
      "busy_failures %lld\n",
      readers, (long long)reads, double(reads) / window, writers, (long long)stmts,
      double(stmts) / window, (long long)failures);
  return 0;
}
