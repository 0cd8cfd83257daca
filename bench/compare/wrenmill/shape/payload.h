// Row size (--value-bytes): every item gets a payload, a BLOB of
// incompressible bytes of one size or of sizes drawn uniformly from a
// range, written by the seed and by the write workload's inserts and
// fetched by the reads and queries. Without the option the schema has no
// payload column at all.
//
// The bytes come from one pool filled once before the store is created;
// an item's payload is a slice of it, its length and place a function of
// the item's identity, so that two runs write the same bytes and no
// insert allocates or fills anything.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "shape/keys.h"
#include "store/store.h"

namespace wrenmill {

// Payload sizes in bytes, min to max inclusive; equal for one size.
struct ValueBytes {
  int64_t min = 0;
  int64_t max = 0;
};

// Bytes of a row besides its payload, at most: the record's header and
// its three integers. A payload may be the engine's length limit less this.
inline constexpr int64_t kRowBesidePayload = 64;

// The largest payload this engine build takes: its limit on the length of
// a value (SQLITE_LIMIT_LENGTH) less kRowBesidePayload.
int64_t payloadLimit();

// Reads a --value-bytes value, "B" or "B1-B2" (B1 at most B2), whole
// numbers from 0 to `limit`; false with `problem` saying what is wrong.
bool parseValueBytes(std::string_view text, int64_t limit, ValueBytes& out, std::string& problem);

// Bytes one item takes in a store of `pageSize`-byte pages when its
// payload is `bytes` long, by the engine's cell layout: its share of a
// table leaf page (whole cells to a page, a cell of more than half a page
// alone on one), with a payload too large for the leaf the part kept there
// and the overflow pages, and its two index cells. The in-memory memory
// check counts it per item.
uint64_t payloadRowBytes(int64_t bytes, int64_t pageSize);

// The page size an in-memory store gets from this engine build.
int64_t memoryPageSize();

// Bytes of store the payloads of `sizes` add per operation of a run: a
// run inserts 1.25 items per operation (N by the seed, N/4 by the write
// workload), each taking payloadRowBytes of the mean size.
uint64_t payloadBytesPerOp(const ValueBytes& sizes, int64_t pageSize);

// The pool the payloads are cut from. Only read once made, by several
// threads at once in a concurrent run.
class PayloadPool {
 public:
  // Bytes of the pool beyond the largest payload: the room its slices are
  // spread over.
  static constexpr int64_t kSpread = 4 * 1024 * 1024;

  // Fills a pool of sizes.max + kSpread bytes from a fixed seed; fails
  // when it cannot be had.
  static Result<PayloadPool> make(const ValueBytes& sizes);

  const ValueBytes& sizes() const { return sizes_; }
  int64_t poolBytes() const { return bytes_; }

  // The payload of the item `id`: its length uniform in sizes, its start
  // uniform in the pool, both from a hash of id.
  Blob of(uint64_t id) const {
    const uint64_t h = mix64(id + 0x9E3779B97F4A7C15u);
    const auto span = uint64_t(sizes_.max - sizes_.min) + 1;
    const int64_t len = sizes_.min + int64_t(scaled(h, span));
    const uint64_t at = scaled(mix64(h), uint64_t(bytes_ - len) + 1);
    return Blob{pool_.get() + at, int(len)};
  }

 private:
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  ValueBytes sizes_;
  int64_t bytes_ = 0;  // the pool's size
  std::unique_ptr<unsigned char[], Free> pool_;
};

// An item's identity for its payload: the seed's item number, or for a
// write workload's insert its key with the top bit set (so that its bytes
// differ from any seed item's).
inline uint64_t seedPayloadId(int64_t item) { return uint64_t(item); }
inline uint64_t insertPayloadId(int64_t key) { return uint64_t(key) | (uint64_t(1) << 63); }

}  // namespace wrenmill
