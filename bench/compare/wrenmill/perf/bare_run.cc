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

#include "phases.h"
#include "schema.h"

namespace {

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
  per.reserve(size_t(n));
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    die();
  if (sqlite3_exec(db, "PRAGMA busy_timeout = 5000; PRAGMA synchronous = NORMAL;", nullptr, nullptr,
                   nullptr) != SQLITE_OK ||
      sqlite3_exec(db, std::string(kSchema).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    die();
  sqlite3_stmt* insB = prepare(kInsertBucket);
  sqlite3_stmt* insI = prepare(kInsertItem);
  int64_t bref = 0;
  for (int64_t i = 1; i <= n; ++i) {
    if ((i - 1) % 100 == 0) {
      std::string tag = std::string("b").append(std::to_string((i - 1) / 100));
      sqlite3_bind_text(insB, 1, tag.data(), int(tag.size()), SQLITE_TRANSIENT);
      exec(insB);
      bref = sqlite3_last_insert_rowid(db);
    }
    int64_t t0 = now();
    sqlite3_bind_int64(insI, 1, i % kmod);
    sqlite3_bind_int64(insI, 2, itemValue(i));
    sqlite3_bind_int64(insI, 3, bref);
    exec(insI);
    per.push_back(now() - t0);
  }
  per.clear();
  sqlite3_stmt* rd = prepare(kReadValue);
  int64_t s = 42;
  for (int64_t i = 0; i < n / 2; ++i) {
    s = lcgNext(s);
    int64_t t0 = now();
    sqlite3_bind_int64(rd, 1, s % kmod);
    exec(rd);
    per.push_back(now() - t0);
  }
  per.clear();
  sqlite3_stmt* qr = prepare(kQueryValues);
  s = 7;
  int64_t rows = 0;
  for (int64_t i = 0; i < n / 10; ++i) {
    s = lcgNext(s);
    int64_t t0 = now();
    sqlite3_bind_int64(qr, 1, s % kmod);
    while (sqlite3_step(qr) == SQLITE_ROW) ++rows;
    sqlite3_reset(qr);
    per.push_back(now() - t0);
  }
  per.clear();
  sqlite3_stmt* up = prepare(kUpdateValue);
  s = 99;
  for (int64_t i = 0; i < n / 2; ++i) {
    int64_t t0 = now();
    if (i % 2 != 0) {
      s = lcgNext(s);
      sqlite3_bind_int64(up, 1, s % kmod);
      exec(up);
    } else {
      sqlite3_bind_int64(insI, 1, i + 2000000);
      sqlite3_bind_int64(insI, 2, itemValue(i));
      sqlite3_bind_int64(insI, 3, bref);
      exec(insI);
    }
    per.push_back(now() - t0);
  }
  for (sqlite3_stmt* st : {insB, insI, rd, qr, up}) sqlite3_finalize(st);
  sqlite3_close(db);
  std::printf("bare %lld items, query rows %lld\n", (long long)n, (long long)rows);
  return 0;
}
