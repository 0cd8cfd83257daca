// Each workload's operation, written once: the statements it uses, its
// key rule and its write rule. The single run's timed loops (workloads.h)
// and every concurrent worker (concurrent.h) run these same objects; a
// worker is the same operation on its own connection's statements, with
// its own slice of the key sequence.
//
// An operation object runs its workload's operations one after the other,
// each in two steps: before(), its part that falls outside the sample (the
// read's and query's key draw, the seed's bucket insert), then run(), the
// sampled part, after which the object is at the next operation. Both
// return the step code (store.h) and allocate nothing: after a failed step
// the connection holds the error, for the loop to report or count, and the
// statement stays as its step left it until its next use resets it.
// kStatements names the statements an operation needs prepared;
// inserted() counts the rows it has inserted so far.
#pragma once

#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <string_view>

#include "ops/bench_store.h"
#include "shape/keys.h"
#include "shape/rules.h"
#include "store/store.h"

namespace wrenmill {

// Which worker of its role an operation runs for: worker `index` of `of`.
// The single run is worker 0 of 1.
struct Slice {
  int index = 0;
  int of = 1;
};

// The statements' use, one function each.

// Inserts bucket number `b`, tagged kBucketTagPrefix and the number; its
// row id into `rowId`.
inline int insertBucket(const Statements& st, int64_t b, int64_t& rowId) {
  char tag[24] = {kBucketTagPrefix};
  const char* end = std::to_chars(tag + 1, tag + sizeof tag, b).ptr;
  const int rc = stepWith(st.insertBucket, std::string_view(tag, size_t(end - tag)));
  if (stepOk(rc)) rowId = sqlite3_last_insert_rowid(st.db);
  return rc;
}

// Inserts an item with key k and value v into `bucket`; with `payload`
// (not null), its payload `id` too.
inline int insertItem(const Statements& st, int64_t k, int64_t v, int64_t bucket,
                      const PayloadPool* payload, uint64_t id) {
  if (payload == nullptr) return stepWith(st.insertItem, k, v, bucket);
  return stepWith(st.insertItem, k, v, bucket, payload->of(id));
}

// With a payload column, the row's payload (its second column) fetched,
// its length added to `bytes`.
inline void fetchPayload(const Statements& st, sqlite3_stmt* s, int64_t& bytes) {
  if (!st.payload) return;
  sqlite3_column_blob(s, 1);
  bytes += sqlite3_column_bytes(s, 1);
}

// Reads the first value of `key` into `value`, which a key without items
// leaves as it was, and its payload when there is one. The read is
// finished (its statement reset) when it succeeds.
inline int readValue(const Statements& st, int64_t key, int64_t& value, int64_t& bytes) {
  sqlite3_stmt* s = st.readValue;
  const int rc = stepWith(s, key);
  if (rc == SQLITE_ROW) {
    value = sqlite3_column_int64(s, 0);
    fetchPayload(st, s, bytes);
  }
  if (stepOk(rc)) sqlite3_reset(s);
  return rc;
}

// readValue on a statement that is ready (reset, or never stepped), which
// it leaves reset in every case, a failed read too: bound and stepped at
// once, without a reset first that would end nothing. After a failure the
// connection still holds the error (the engine's reset hands the
// statement's error and code to it).
inline int readValueReady(const Statements& st, int64_t key, int64_t& value, int64_t& bytes) {
  sqlite3_stmt* s = st.readValue;
  int rc = sqlite3_bind_int64(s, 1, key);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    value = sqlite3_column_int64(s, 0);
    fetchPayload(st, s, bytes);
    sqlite3_reset(s);
    return SQLITE_ROW;  // a constant, so that the caller's test of it folds
  }
  sqlite3_reset(s);
  return rc;
}

// Fetches every value of `key` (and payload, when there are), adding one
// to `rows` for each row and keeping the last value in `value`. The rows
// are finished (the statement reset) at their end; a failed fetch ends
// them with its code.
inline int queryValues(const Statements& st, int64_t key, int64_t& rows, int64_t& value,
                       int64_t& bytes) {
  sqlite3_stmt* s = st.queryValues;
  int rc = stepWith(s, key);
  for (; rc == SQLITE_ROW; rc = sqlite3_step(s)) {
    value = sqlite3_column_int64(s, 0);
    fetchPayload(st, s, bytes);
    ++rows;
  }
  if (rc == SQLITE_DONE) sqlite3_reset(s);
  return rc;
}

// Adds 1 to the value of the first item of `key`.
inline int updateValue(const Statements& st, int64_t key) { return stepWith(st.updateValue, key); }

// The seed: items 1, 2, ..., item i with key i rem kmod and value
// itemValue(i) (and payload seedPayloadId(i), when there are payloads), in
// buckets of kBucketSize, each bucket inserted before its first item,
// outside that item's sample.
class SeedOp {
 public:
  static constexpr StatementSlot kStatements[] = {&Statements::insertBucket,
                                                  &Statements::insertItem};

  SeedOp(const Statements& st, int64_t kmod, const PayloadPool* payload = nullptr)
      : st_(st), kmod_(kmod), payload_(payload) {}

  int before() {
    if (done_ % kBucketSize != 0) return SQLITE_OK;
    return insertBucket(st_, bucket_++, lastBucket_);
  }
  int run() {
    const int64_t item = ++done_;
    const int rc =
        insertItem(st_, item % kmod_, itemValue(item), lastBucket_, payload_, seedPayloadId(item));
    inserted_ += stepOk(rc);
    return rc;
  }
  int64_t inserted() const { return inserted_; }
  // What the seed leaves for the workloads after it.
  Seeded seeded() const { return Seeded{kmod_, lastBucket_, done_, nullptr, payload_}; }

 private:
  const Statements& st_;
  const int64_t kmod_;
  const PayloadPool* payload_;  // null: no payloads
  int64_t done_ = 0;            // items run: the next one is done_ + 1
  int64_t bucket_ = 0;          // the next bucket's number
  int64_t lastBucket_ = 0;      // row id of the bucket inserted last
  int64_t inserted_ = 0;
};

// The point read: the first value of the next key, drawn outside the
// sample from the read workload's key source (worker j: its own, from the
// workload's seed + j).
class ReadOp {
 public:
  static constexpr StatementSlot kStatements[] = {&Statements::readValue};

  ReadOp(const Statements& st, const Seeded& seeded, Slice slice)
      : st_(st), keys_(seeded.keys, seeded.kmod, seeded.items, kReadSeed, slice.index) {}

  int before() {
    key_ = keys_.next();
    return SQLITE_OK;
  }
  int run() { return readValue(st_, key_, value_, bytes_); }
  // run() for a loop that uses the statement for nothing else (a
  // concurrent reader's): each read leaves it reset, so the next binds it
  // at once (readValueReady).
  int runReady() { return readValueReady(st_, key_, value_, bytes_); }
  int64_t inserted() const { return 0; }
  int64_t payloadBytes() const { return bytes_; }  // fetched so far

 private:
  const Statements& st_;
  KeySource keys_;
  int64_t key_ = 0;    // drawn by before()
  int64_t value_ = 0;  // the value read; not used
  int64_t bytes_ = 0;  // payload bytes fetched
};

// The query: every value of the next key, drawn outside the sample from
// the query workload's key source, counting the rows fetched.
class QueryOp {
 public:
  static constexpr StatementSlot kStatements[] = {&Statements::queryValues};

  QueryOp(const Statements& st, const Seeded& seeded, Slice slice)
      : st_(st), keys_(seeded.keys, seeded.kmod, seeded.items, kQuerySeed, slice.index) {}

  int before() {
    key_ = keys_.next();
    return SQLITE_OK;
  }
  int run() { return queryValues(st_, key_, rows_, value_, bytes_); }
  int64_t inserted() const { return 0; }
  int64_t rows() const { return rows_; }           // fetched so far
  int64_t payloadBytes() const { return bytes_; }  // fetched so far

 private:
  const Statements& st_;
  KeySource keys_;
  int64_t key_ = 0;    // drawn by before()
  int64_t rows_ = 0;   // rows fetched
  int64_t value_ = 0;  // the last value fetched; not used
  int64_t bytes_ = 0;  // payload bytes fetched
};

// The write: operation i (from 0) is, for odd i, an increment of the first
// item of the next key of the write workload's key source (worker j: its
// own, from the workload's seed + j), drawn inside the sample; for even
// i, a new item in the seed's last bucket, key kWriteKeyBase + i*W + j
// for worker j of W (so no two writers share a key, and the single run
// inserts kWriteKeyBase + i), value itemValue(i), payload
// insertPayloadId(key) when there are payloads. Under latest its own
// inserts are its most recent keys.
class WriteOp {
 public:
  static constexpr StatementSlot kStatements[] = {&Statements::insertItem,
                                                  &Statements::updateValue};

  WriteOp(const Statements& st, const Seeded& seeded, Slice slice)
      : st_(st),
        keys_(seeded.keys, seeded.kmod, seeded.items, kWriteSeed, slice.index),
        bucket_(seeded.lastBucket),
        payload_(seeded.payload),
        stride_(uint64_t(slice.of)),
        offset_(uint64_t(slice.index)) {
    keys_.recentInserts(uint64_t(kWriteKeyBase) + offset_, 2 * stride_);
  }

  int before() { return SQLITE_OK; }
  int run() {
    const int64_t i = next_++;
    if (i % 2 != 0) return updateValue(st_, keys_.next());
    // Unsigned: wraps by definition, as the key sequence does.
    const auto k = static_cast<int64_t>(uint64_t(kWriteKeyBase) + uint64_t(i) * stride_ + offset_);
    const int rc = insertItem(st_, k, itemValue(i), bucket_, payload_, insertPayloadId(k));
    inserted_ += stepOk(rc);
    keys_.noteInserted(stepOk(rc));
    return rc;
  }
  int64_t inserted() const { return inserted_; }

 private:
  const Statements& st_;
  KeySource keys_;
  const int64_t bucket_;        // the seed's last bucket
  const PayloadPool* payload_;  // null: no payloads
  const uint64_t stride_;       // writers in the role
  const uint64_t offset_;       // this writer's index
  int64_t next_ = 0;            // the next operation's i
  int64_t inserted_ = 0;
};

}  // namespace wrenmill
