#include "payload.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace wrenmill {

namespace {

// What a new in-memory connection answers: its length limit, or its
// page size; 0 when it cannot be opened.
int64_t probe(bool pageSize) {
  sqlite3* db = nullptr;
  int64_t v = 0;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    if (!pageSize) {
      v = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    } else {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW)
        v = sqlite3_column_int64(s, 0);
      sqlite3_finalize(s);
    }
  }
  sqlite3_close(db);
  return v;
}

}  // namespace

int64_t payloadLimit() {
  const int64_t limit = probe(false);
  return limit > kRowBesidePayload ? limit - kRowBesidePayload : 0;
}

int64_t memoryPageSize() {
  const int64_t size = probe(true);
  return size > 0 ? size : 4096;
}

uint64_t payloadBytesPerOp(const ValueBytes& sizes, int64_t pageSize) {
  return payloadRowBytes(sizes.min + (sizes.max - sizes.min) / 2, pageSize) * 5 / 4;
}

namespace {

// A size: digits only. One of more than 18 digits reads as the largest
// int64, which is above any limit.
bool size(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v > 99999999999999999 ? INT64_MAX : v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

bool parseValueBytes(std::string_view text, int64_t limit, ValueBytes& out, std::string& problem) {
  const size_t dash = text.find('-');
  ValueBytes v;
  const bool ok = dash == std::string_view::npos
                      ? size(text, v.min)
                      : size(text.substr(0, dash), v.min) && size(text.substr(dash + 1), v.max);
  if (dash == std::string_view::npos) v.max = v.min;
  if (!ok) {
    problem = "not B or B1-B2, whole numbers of bytes from 0 to " + std::to_string(limit);
    return false;
  }
  if (v.min > limit || v.max > limit) {
    problem = "above this engine's limit of " + std::to_string(limit) + " bytes for a payload";
    return false;
  }
  if (v.min > v.max) {
    problem = "B1 must not be above B2";
    return false;
  }
  out = v;
  return true;
}

uint64_t payloadRowBytes(int64_t bytes, int64_t pageSize) {
  const int64_t u = pageSize;
  // The record: its header and three integers beside the payload.
  const int64_t p = bytes + 12;
  const int64_t maxLocal = u - 35;
  const int64_t minLocal = (u - 12) * 32 / 255 - 23;
  if (p <= maxLocal) {
    // The cell (row id and length, the record) and its pointer; whole
    // cells to a page.
    const int64_t cell = p + 5 + 2;
    const int64_t perPage = (u - 8) / cell > 0 ? (u - 8) / cell : 1;
    return uint64_t((u + perPage - 1) / perPage);
  }
  // The engine's rule for what stays in the leaf; the rest fills overflow
  // pages of u - 4 bytes each.
  const int64_t surplus = minLocal + (p - minLocal) % (u - 4);
  const int64_t local = surplus <= maxLocal ? surplus : minLocal;
  const int64_t overflow = (p - local + u - 5) / (u - 4);
  return uint64_t(overflow * u + local + 4 + 4 + 2);
}

Result<PayloadPool> PayloadPool::make(const ValueBytes& sizes) {
  PayloadPool pool;
  pool.sizes_ = sizes;
  pool.bytes_ = sizes.max + kSpread;
  pool.pool_.reset(static_cast<unsigned char*>(std::malloc(size_t(pool.bytes_))));
  if (!pool.pool_)
    return std::unexpected(layerError("cannot reserve memory for payloads of up to " +
                                      std::to_string(sizes.max) + " bytes: out of memory"));
  // Random bytes, the same in every run: no compressor finds a repeat
  // within a payload, and every page of the pool is touched now.
  SplitMix g(0x7061796c6f616473u);
  unsigned char* p = pool.pool_.get();
  for (int64_t at = 0; at < pool.bytes_; at += 8) {
    const uint64_t word = g.next();
    std::memcpy(p + at, &word, size_t(pool.bytes_ - at < 8 ? pool.bytes_ - at : 8));
  }
  return pool;
}

}  // namespace wrenmill
