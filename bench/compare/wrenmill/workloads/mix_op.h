// A client's operation: each one drawn from its mix (mix.h) outside the
// sample, with its key, then run on the client's own connection. Like the
// workloads' operations (operations.h) it allocates nothing and returns
// the step code; type() names the operation last drawn.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "ops/operations.h"
#include "shape/mix.h"
#include "store/schema.h"
#include "workloads/schedule.h"

namespace wrenmill {

// The statements a client needs beyond the workloads' own, prepared on
// its connection.
struct ClientStatements {
  sqlite3_stmt* scan = nullptr;    // kScanSql (schema.h)
  sqlite3_stmt* begin = nullptr;   // an rmw's BEGIN (--begin, IMMEDIATE by default)
  sqlite3_stmt* commit = nullptr;  // its COMMIT
};

// Client inserts are keyed from here, client j of C inserting
// kClientKeyBase + i*C + j: apart from the seed's keys and the writers'.
inline constexpr int64_t kClientKeyBase = 1'000'000'000'000;

// The key source of a client's mix: a preset's own distribution when it
// has one (mixKeyChoice, mix.h), else the run's keys; as a sequence, from
// the read workload's seed + 1000000 + the client's index, apart from the
// readers'.
inline KeySource mixKeys(const Seeded& seeded, Slice slice) {
  return KeySource(seeded.clientKeys != nullptr ? seeded.clientKeys : seeded.keys, seeded.kmod,
                   seeded.items, kReadSeed + 1'000'000, slice.index);
}

class MixOp {
 public:
  static constexpr StatementSlot kStatements[] = {&Statements::readValue, &Statements::updateValue,
                                                  &Statements::insertItem};

  MixOp(const Statements& st, const ClientStatements& cs, const Seeded& seeded, Slice slice,
        const Mix& mix, int64_t scanLength, uint64_t seed)
      : st_(st),
        cs_(cs),
        keys_(mixKeys(seeded, slice)),
        draw_(seed),
        bucket_(seeded.lastBucket),
        payload_(seeded.payload),
        stride_(uint64_t(slice.of)),
        offset_(uint64_t(slice.index)),
        scanLength_(scanLength),
        drawLength_(drawsScanLength(mix)) {
    // Under latest a client's own inserts are its most recent keys.
    keys_.recentInserts(uint64_t(kClientKeyBase) + offset_, stride_);
    int sum = 0;
    for (int t = 0; t < kOpTypes; ++t) upTo_[t] = sum += mix.percent[size_t(t)];
  }

  // Draws the next operation's type and key.
  int before() {
    const int r = int(draw_.next() % 100);
    type_ = 0;
    while (type_ < kOpTypes - 1 && r >= upTo_[type_]) ++type_;
    if (OpType(type_) != OpType::kInsert) key_ = keys_.next();
    // Under preset e the scan's length, uniform from 1 to --scan-length.
    if (OpType(type_) == OpType::kScan)
      length_ =
          drawLength_ ? 1 + int64_t(scaled(draw_.next(), uint64_t(scanLength_))) : scanLength_;
    return SQLITE_OK;
  }

  int run() {
    switch (OpType(type_)) {
      case OpType::kRead:
        return readValue(st_, key_, value_, bytes_);
      case OpType::kUpdate:
        return updateValue(st_, key_);
      case OpType::kInsert: {
        const auto k =
            static_cast<int64_t>(uint64_t(kClientKeyBase) + uint64_t(inserts_) * stride_ + offset_);
        const int rc =
            insertItem(st_, k, itemValue(inserts_), bucket_, payload_, insertPayloadId(k));
        ++inserts_;
        inserted_ += stepOk(rc);
        keys_.noteInserted(stepOk(rc));
        return rc;
      }
      case OpType::kScan:
        return scan();
      case OpType::kRmw:
        return readModifyWrite();
    }
    return SQLITE_MISUSE;
  }

  int64_t inserted() const { return inserted_; }
  int type() const { return type_; }
  int64_t scanned() const { return scanned_; }  // rows the scans fetched so far

 private:
  int scan() {
    sqlite3_stmt* s = cs_.scan;
    int rc = stepWith(s, key_, length_);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(s)) {
      value_ = sqlite3_column_int64(s, 0);
      fetchPayload(st_, s, bytes_);
      ++scanned_;
    }
    if (rc == SQLITE_DONE) sqlite3_reset(s);
    return rc;
  }

  // The read and the update of one key in one transaction; a failure
  // leaves the transaction open for the worker to roll back.
  int readModifyWrite() {
    int rc = sqlite3_step(cs_.begin);
    sqlite3_reset(cs_.begin);
    if (stepOk(rc)) rc = readValue(st_, key_, value_, bytes_);
    if (stepOk(rc)) rc = updateValue(st_, key_);
    if (stepOk(rc)) {
      rc = sqlite3_step(cs_.commit);
      sqlite3_reset(cs_.commit);
    }
    return rc;
  }

  const Statements& st_;
  const ClientStatements& cs_;
  KeySource keys_;
  SplitMix64 draw_;             // which type runs next
  int upTo_[kOpTypes] = {};     // cumulative percent: type t when the draw is below upTo_[t]
  const int64_t bucket_;        // the seed's last bucket, where inserts go
  const PayloadPool* payload_;  // null: no payloads
  const uint64_t stride_;       // clients in the role
  const uint64_t offset_;       // this client's index
  const int64_t scanLength_;    // a scan's length, or under preset e the most
  const bool drawLength_;       // preset e: each scan's length drawn
  int type_ = 0;                // drawn by before()
  int64_t length_ = 0;          // the next scan's length, drawn by before()
  int64_t key_ = 0;             // drawn by before()
  int64_t value_ = 0;           // the last value read; not used
  int64_t bytes_ = 0;           // payload bytes fetched; not used
  int64_t inserts_ = 0;         // inserts run: the next one's i
  int64_t inserted_ = 0;
  int64_t scanned_ = 0;
};

}  // namespace wrenmill
