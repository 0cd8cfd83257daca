#include "workloads.h"

#include <charconv>
#include <chrono>
#include <string_view>

#include "output.h"
#include "rules.h"

namespace wrenmill {
namespace {

using Clock = std::chrono::steady_clock;

int64_t sinceNs(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

}  // namespace

WorkloadResult runSeed(BenchStore& store, int64_t n, SampleBuf& per, Seeded& seeded) {
  const int64_t kmod = keyModulus(n);
  seeded = Seeded{kmod, 0};
  per.clear();
  const Clock::time_point start = Clock::now();
  int64_t i = 1;
  int64_t b = 0;
  char tag[24] = {'b'};  // "b" and the bucket number, formatted in place
  while (i <= n) {
    const char* end = std::to_chars(tag + 1, tag + sizeof tag, b).ptr;
    ExecResult bucket =
        must(store.db.exec(Stmt(store.st.insertBucket), std::string_view(tag, size_t(end - tag))));
    seeded.lastBucket = bucket.lastInsertId;
    ++b;
    for (int64_t j = 0; j < kBucketSize && i <= n; ++j, ++i) {
      const Clock::time_point t0 = Clock::now();
      must(store.db.exec(Stmt(store.st.insertItem), i % kmod, itemValue(i), seeded.lastBucket));
      per.push(sinceNs(t0));
    }
  }
  const int64_t elapsed = sinceNs(start);
  return {"seed", seedOps(n), elapsed, per.view(), std::nullopt};
}

WorkloadResult runRead(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per) {
  const int64_t kmod = seeded.kmod;
  const int64_t ops = readOps(n);
  int64_t s = kReadSeed;
  int64_t v = 0;  // the value read; not used
  per.clear();
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < ops; ++i) {
    s = lcgNext(s);
    const Clock::time_point t0 = Clock::now();
    // A missing row leaves v as it was; any other failure is fatal, so no
    // throughput is ever reported for failed reads.
    if (Status st = store.db.queryRow(Stmt(store.st.readValue), v, s % kmod);
        !st.ok() && !st.isNoRow())
      must(st);
    per.push(sinceNs(t0));
  }
  const int64_t elapsed = sinceNs(start);
  return {"read", ops, elapsed, per.view(), std::nullopt};
}

WorkloadResult runQuery(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per) {
  const int64_t kmod = seeded.kmod;
  const int64_t ops = queryOps(n);
  int64_t s = kQuerySeed;
  int64_t rows = 0;
  per.clear();
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < ops; ++i) {
    s = lcgNext(s);
    const Clock::time_point t0 = Clock::now();
    Cursor c = must(store.db.query(Stmt(store.st.queryValues), s % kmod));
    while (c.next()) ++rows;
    must(c.err());
    c.close();
    per.push(sinceNs(t0));
  }
  const int64_t elapsed = sinceNs(start);
  return {"query", ops, elapsed, per.view(), rows};
}

WorkloadResult runWrite(BenchStore& store, const Seeded& seeded, int64_t n, SampleBuf& per) {
  const int64_t kmod = seeded.kmod;
  const int64_t ops = writeOps(n);
  int64_t s = kWriteSeed;
  per.clear();
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < ops; ++i) {
    const Clock::time_point t0 = Clock::now();
    if (i % 2 != 0) {
      s = lcgNext(s);
      must(store.db.exec(Stmt(store.st.updateValue), s % kmod));
    } else {
      must(store.db.exec(Stmt(store.st.insertItem), i + kWriteKeyBase, itemValue(i),
                         seeded.lastBucket));
    }
    per.push(sinceNs(t0));
  }
  const int64_t elapsed = sinceNs(start);
  return {"write", ops, elapsed, per.view(), std::nullopt};
}

}  // namespace wrenmill
