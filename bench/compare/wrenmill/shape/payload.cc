#include "shape/payload.h"

#include <sqlite3.h>

#include <algorithm>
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

// Bytes of `v` as the engine's varint.
int64_t varintLength(uint64_t v) {
  int64_t n = 1;
  for (; v >= 0x80 && n < 9; v >>= 7) ++n;
  return n;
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
  // The record: its header (its length, the row id's null, three integers'
  // types, the payload's type, a varint of 2B + 12) and the three integers
  // (7 bytes at most for the counts a run reaches), then the payload.
  const int64_t p = 5 + varintLength(uint64_t(2 * bytes + 12)) + 7 + bytes;
  // The engine's rule for a table leaf's cell: all of the record when it
  // is at most maxLocal; else minLocal plus what the overflow pages (of
  // u - 4 bytes each) leave over, when that is at most maxLocal, else
  // minLocal alone; the rest in overflow pages.
  const int64_t maxLocal = u - 35;
  const int64_t minLocal = (u - 12) * 32 / 255 - 23;
  int64_t local = p, overflow = 0;
  if (p > maxLocal) {
    const int64_t surplus = minLocal + (p - minLocal) % (u - 4);
    local = surplus <= maxLocal ? surplus : minLocal;
    overflow = (p - local + u - 5) / (u - 4);
  }
  // The cell: the record's length and the row id (3 bytes for the counts a
  // run reaches) as varints, the local part, the first overflow page's
  // number; and its 2-byte pointer. Whole cells to a leaf page, whose
  // header takes 8 bytes, and at least one: a cell of more than half a page
  // takes a page of its own. Each leaf page has its cell (child page, row
  // id, pointer: about 9 bytes) in an interior page.
  const int64_t cell = varintLength(uint64_t(p)) + 3 + local + (overflow > 0 ? 4 : 0) + 2;
  const int64_t perPage = std::max<int64_t>(1, (u - 8) / cell);
  const int64_t leaf = (u + 9 + perPage - 1) / perPage;
  // Each index (the key's, the bucket's) holds a cell of its integer and
  // the row id, with its length, header and pointer: about 12 bytes.
  constexpr int64_t kIndexCells = 2 * 12;
  return uint64_t(leaf + overflow * u + kIndexCells);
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
