/*
 * Turns statement slots into prepared statements on one SQLite connection, choosing each text from
 * the store's actual schema and the newest flag. Opening runs the schema first and then prepares,
 * because both the column probe and the statements need the tables to exist. Reopening cold closes
 * the connection, syncs and evicts its files one by one, then goes through the same preparation on
 * a new connection. Errors are passed up as values, and the first one ends the sequence.
 */
#include "ops/bench_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "store/schema.h"

namespace wrenmill {
namespace {

constexpr StatementSlot kAllStatements[] = {&Statements::insertBucket, &Statements::insertItem,
                                            &Statements::readValue, &Statements::queryValues,
                                            &Statements::updateValue};

// Each statement's text (schema.h), by its slot.
struct Text {
  StatementSlot slot;
  std::string_view sql;
};
constexpr Text kTexts[] = {
    {&Statements::insertBucket, kInsertBucket}, {&Statements::insertItem, kInsertItem},
    {&Statements::readValue, kReadValue},       {&Statements::queryValues, kQueryValues},
    {&Statements::updateValue, kUpdateValue},
};

// Only the slots whose text changes with a payload column; the others fall through to kTexts.
constexpr Text kPayloadTexts[] = {
    {&Statements::insertItem, kInsertItemWithPayload},
    {&Statements::readValue, kReadValueWithPayload},
    {&Statements::queryValues, kQueryValuesWithPayload},
};

std::string_view sqlOf(StatementSlot slot, bool payload, bool newest) {
  // The newest forms are tested first, as they replace both tables' entries: with newest and a
  // payload, readValue gets kReadNewestValueWithPayload, while updateValue has one newest form for
  // either schema.
  if (newest && slot == &Statements::readValue)
    return payload ? kReadNewestValueWithPayload : kReadNewestValue;
  if (newest && slot == &Statements::updateValue) return kUpdateNewestValue;
  if (payload)
    for (const Text& t : kPayloadTexts)
      if (t.slot == slot) return t.sql;
  for (const Text& t : kTexts)
    if (t.slot == slot) return t.sql;
  return {};
}

// Whether the store's items have the payload column.
Result<bool> hasPayload(sqlite3* db) {
  // The probe yields one row when the column exists and none otherwise, so SQLITE_ROW means yes,
  // SQLITE_DONE no, and any other code is an error.
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('items') WHERE name = 'payload'", -1,
                         &s, nullptr) != SQLITE_OK)
    return std::unexpected(connError(db));
  const int rc = sqlite3_step(s);
  sqlite3_finalize(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::unexpected(connError(db));
  return rc == SQLITE_ROW;
}

}  // namespace

Status prepareStatements(StoreConn& conn, Statements& st, std::span<const StatementSlot> slots) {
  st.db = conn.handle();
  Result<bool> payload = hasPayload(st.db);
  if (!payload) return std::move(payload.error());
  st.payload = *payload;
  for (StatementSlot slot : slots) {
    Result<Stmt> p = conn.prepare(sqlOf(slot, st.payload, st.newest));
    if (!p) return std::move(p.error());
    st.*slot = p->get();
  }
  return Status();
}

Result<BenchStore> openBenchStore(const std::string& file, const StoreSettings& settings,
                                  bool payload, bool newest) {
  BenchStore s;
  s.st.newest = newest;
  Result<StoreConn> db = StoreConn::open(file, settings);
  if (!db) return std::unexpected(std::move(db.error()));
  s.db = std::move(*db);
  if (Status st = s.db.exec(payload ? kSchemaWithPayload : kSchema); !st.ok())
    return std::unexpected(st.error());
  if (Status st = prepareStatements(s.db, s.st, kAllStatements); !st.ok())
    return std::unexpected(st.error());
  return s;
}

Status reopenCold(BenchStore& store, const std::string& file, const StoreSettings& settings) {
  const bool newest = store.st.newest;
  // Clears the pointers before the close ends their statements. Only newest is carried over;
  // payload is read again from the schema.
  store.st = Statements{};
  store.st.newest = newest;
  store.db.close();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string path = file + suffix;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return layerError("cannot open " + path +
                        " to drop its cached pages: " + std::strerror(errno));
    }
    // Dirty pages are not dropped: written out first, the rest are.
    const bool synced = ::fsync(fd) == 0;
    // Offset 0 and length 0 cover the whole file. posix_fadvise returns its error number instead
    // of setting errno, so err below serves fsync alone, saved before close can overwrite it.
    const int advised = synced ? ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) : 0;
    const int err = errno;
    ::close(fd);
    if (!synced) return layerError("cannot sync " + path + ": " + std::strerror(err));
    if (advised != 0)
      return layerError("cannot drop the cached pages of " + path + ": " + std::strerror(advised));
  }
  Result<StoreConn> db = StoreConn::open(file, settings);
  if (!db) return db.error();
  store.db = std::move(*db);
  // SQLite keeps this setting per connection, not in the file, so the new connection needs it
  // again.
  if (Status s = store.db.exec("PRAGMA foreign_keys = ON;"); !s.ok()) return s;
  return prepareStatements(store.db, store.st, kAllStatements);
}

}  // namespace wrenmill
