#include "phases.h"

#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "instr_count.h"
#include "output.h"
#include "report.h"
#include "schema.h"

namespace wrenmill {
namespace {

using Clock = std::chrono::steady_clock;

int64_t sinceNs(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

// Sequence seeds of the three keyed phases: fixed, so equal runs do equal work.
constexpr int64_t kReadSeed = 42;
constexpr int64_t kQuerySeed = 7;
constexpr int64_t kWriteSeed = 99;
// Keys of write-phase inserts start here, clear of the seed keys.
constexpr int64_t kWriteKeyBase = 2000000;
constexpr int64_t kBucketSize = 100;

}  // namespace

int64_t seedLoop(runState& r) {
  const Clock::time_point start = Clock::now();
  int64_t i = 1;
  int64_t b = 0;
  char tag[24] = {'b'};  // "b" and the bucket number, formatted in place
  while (i <= r.n) {
    const char* end = std::to_chars(tag + 1, tag + sizeof tag, b).ptr;
    ExecResult bucket = must(r.db.Exec(r.insB, std::string_view(tag, size_t(end - tag))));
    r.bref = bucket.lastInsertId;
    ++b;
    for (int64_t j = 0; j < kBucketSize && i <= r.n; ++j, ++i) {
      const Clock::time_point t0 = Clock::now();
      must(r.db.Exec(r.insI, i % r.kmod, itemValue(i), r.bref));
      r.per.push(sinceNs(t0));
    }
  }
  return sinceNs(start);
}

int64_t readLoop(runState& r) {
  const int64_t nr = readOps(r.n);
  int64_t s = kReadSeed;
  int64_t v = 0;  // the value read; not used
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < nr; ++i) {
    s = lcgNext(s);
    const Clock::time_point t0 = Clock::now();
    // A missing row leaves v as it was; any other failure is fatal, so no
    // throughput is ever reported for failed reads.
    if (Status st = r.db.QueryRow(r.rd, v, s % r.kmod); !st.ok() && !st.isNoRow()) must(st);
    r.per.push(sinceNs(t0));
  }
  return sinceNs(start);
}

int64_t queryLoop(runState& r, int64_t& rows) {
  const int64_t nq = queryOps(r.n);
  int64_t s = kQuerySeed;
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < nq; ++i) {
    s = lcgNext(s);
    const Clock::time_point t0 = Clock::now();
    Cursor c = must(r.db.Query(r.qr, s % r.kmod));
    while (c.Next()) ++rows;
    must(c.err());
    c.Close();
    r.per.push(sinceNs(t0));
  }
  return sinceNs(start);
}

int64_t writeLoop(runState& r) {
  const int64_t nw = writeOps(r.n);
  int64_t s = kWriteSeed;
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < nw; ++i) {
    const Clock::time_point t0 = Clock::now();
    if (i % 2 != 0) {
      s = lcgNext(s);
      must(r.db.Exec(r.up, s % r.kmod));
    } else {
      must(r.db.Exec(r.insI, i + kWriteKeyBase, itemValue(i), r.bref));
    }
    r.per.push(sinceNs(t0));
  }
  return sinceNs(start);
}

namespace {

// Reports a phase after its timer stopped. While samples are kept, the
// report sorts a copy, so that the file gets them in the order they were
// taken; otherwise it sorts the spent buffer itself.
void finish(runState& r, std::string_view op, int64_t n, int64_t total) {
  if (!r.kept.isOpen()) {
    report(op, n, total, r.per.view());
    return;
  }
  r.sorted.clear();
  for (int64_t ns : r.per.view()) r.sorted.push(ns);
  report(op, n, total, r.sorted.view());
  if (auto w = r.kept.write(op, r.per.view()); !w) fatal(w.error());
}

}  // namespace

// Each phase prepares its statement and empties the buffer before its timer
// starts, and reports after the timer stops.

void seedPhase(runState& r) {
  r.per.clear();
  WRENMILL_COUNT_BEFORE("seed");
  const int64_t total = seedLoop(r);
  WRENMILL_COUNT_AFTER("seed");
  finish(r, "seed", r.n, total);
}

void readPhase(runState& r) {
  r.rd = must(r.db.Prepare(kReadValue));
  r.per.clear();
  WRENMILL_COUNT_BEFORE("read");
  const int64_t total = readLoop(r);
  WRENMILL_COUNT_AFTER("read");
  finish(r, "read", readOps(r.n), total);
}

void queryPhase(runState& r) {
  r.qr = must(r.db.Prepare(kQueryValues));
  r.per.clear();
  int64_t rows = 0;
  WRENMILL_COUNT_BEFORE("query");
  const int64_t total = queryLoop(r, rows);
  WRENMILL_COUNT_AFTER("query");
  finish(r, "query", queryOps(r.n), total);
  char line[48];
  int len = std::snprintf(line, sizeof line, "query rows %" PRId64 "\n", rows);
  emitLine(std::string_view(line, size_t(len)));
}

void writePhase(runState& r) {
  r.up = must(r.db.Prepare(kUpdateValue));
  r.per.clear();
  WRENMILL_COUNT_BEFORE("write");
  const int64_t total = writeLoop(r);
  WRENMILL_COUNT_AFTER("write");
  finish(r, "write", writeOps(r.n), total);
}

}  // namespace wrenmill
