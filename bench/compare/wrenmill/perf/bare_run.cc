// The four workloads with bare SQLite calls and a plain reserved vector of
// samples: the floor wrenmill's peak memory is compared against.
//
//   wrenmill_bare N
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shape/rules.h"
#include "store/schema.h"

namespace {

// Seeds an in-memory store and then runs point reads, multi-row queries and mixed writes over it,
// one after another on this single connection. The helpers share the connection and end the
// program on an SQLite error. Each phase puts one elapsed time per operation into the same vector,
// which is emptied between phases. The write phase depends on the seed: it reuses the insert
// statement and the last bucket's row id.
sqlite3* db;

[[noreturn]] void die() {
  std::fprintf(stderr, "bare: %s\n", sqlite3_errmsg(db));
  std::exit(1);
}

sqlite3_stmt* prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &s, nullptr) != SQLITE_OK) die();
  return s;
}

void exec(sqlite3_stmt* s) {
  int rc = sqlite3_step(s);
  // A row is accepted as well as completion because the point reads come through here; one step is
  // taken and the value is not fetched.
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) die();
  sqlite3_reset(s);
}

int64_t now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wrenmill;
  const int64_t n = argc > 1 ? std::atoll(argv[1]) : 0;
  const int64_t kmod = keyModulus(n);
  std::vector<int64_t> per;
  // Reserved once for the seed's n samples. Clearing keeps the capacity, so later phases allocate
  // nothing more unless they run more than n operations.
  per.reserve(size_t(n));
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    die();
  if (sqlite3_exec(db, "PRAGMA busy_timeout = 5000; PRAGMA synchronous = NORMAL;", nullptr, nullptr,
                   nullptr) != SQLITE_OK ||
      sqlite3_exec(db, std::string(kSchema).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    die();
  sqlite3_stmt* insertBucket = prepare(kInsertBucket);
  sqlite3_stmt* insertItem = prepare(kInsertItem);
  int64_t lastBucket = 0;
  for (int64_t i = 1; i <= n; ++i) {
    // Counting from 1, the first item of each group opens its bucket: if the bucket size were 10,
    // items 1, 11 and 21 would open buckets tagged 0, 1 and 2.
    if ((i - 1) % kBucketSize == 0) {
      std::string tag =
          std::string(1, kBucketTagPrefix).append(std::to_string((i - 1) / kBucketSize));
      sqlite3_bind_text(insertBucket, 1, tag.data(), int(tag.size()), SQLITE_TRANSIENT);
      exec(insertBucket);
      lastBucket = sqlite3_last_insert_rowid(db);
    }
    // The clock starts after the bucket insert, so that cost is in no item's sample.
    int64_t t0 = now();
    sqlite3_bind_int64(insertItem, 1, i % kmod);
    sqlite3_bind_int64(insertItem, 2, itemValue(i));
    sqlite3_bind_int64(insertItem, 3, lastBucket);
    exec(insertItem);
    per.push_back(now() - t0);
  }
  per.clear();
  sqlite3_stmt* readValue = prepare(kReadValue);
  int64_t s = kReadSeed;
  for (int64_t i = 0; i < readOps(n); ++i) {
    s = lcgNext(s);
    int64_t t0 = now();
    sqlite3_bind_int64(readValue, 1, s % kmod);
    exec(readValue);
    per.push_back(now() - t0);
  }
  per.clear();
  sqlite3_stmt* queryValues = prepare(kQueryValues);
  s = kQuerySeed;
  int64_t rows = 0;
  for (int64_t i = 0; i < queryOps(n); ++i) {
    s = lcgNext(s);
    int64_t t0 = now();
    sqlite3_bind_int64(queryValues, 1, s % kmod);
    while (sqlite3_step(queryValues) == SQLITE_ROW) ++rows;
    // The reset is inside the timed span, as it is for the operations that go through exec.
    sqlite3_reset(queryValues);
    per.push_back(now() - t0);
  }
  per.clear();
  sqlite3_stmt* updateValue = prepare(kUpdateValue);
  s = kWriteSeed;
  for (int64_t i = 0; i < writeOps(n); ++i) {
    int64_t t0 = now();
    // Even numbers insert and odd ones update: 0 inserts at the base key, 1 updates, 2 inserts at
    // base + 2. The key sequence advances on updates alone.
    if (i % 2 != 0) {
      s = lcgNext(s);
      sqlite3_bind_int64(updateValue, 1, s % kmod);
      exec(updateValue);
    } else {
      sqlite3_bind_int64(insertItem, 1, i + kWriteKeyBase);
      sqlite3_bind_int64(insertItem, 2, itemValue(i));
      sqlite3_bind_int64(insertItem, 3, lastBucket);
      exec(insertItem);
    }
    per.push_back(now() - t0);
  }
  // Statements are finalized first because sqlite3_close refuses to close a connection that still
  // has some.
  for (sqlite3_stmt* st : {insertBucket, insertItem, readValue, queryValues, updateValue})
    sqlite3_finalize(st);
  sqlite3_close(db);
  std::printf("bare %lld items, query rows %lld\n", (long long)n, (long long)rows);
  return 0;
}
