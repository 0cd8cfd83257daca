/*
 * Opens the benchmark's store and prepares its statements. openBenchStore() opens the connection,
 * applies the schema with or without the payload column, and has prepareStatements() fill the five
 * slots. Which text a slot gets is decided by asking the items table itself, so
 * prepareStatements() needs no flag for the store's shape.
 */
#include "bench_store.h"

#include <string_view>

#include "schema.h"

namespace wrenmill {
namespace {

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

constexpr Text kPayloadTexts[] = {
    {&Statements::insertItem, kInsertItemWithPayload},
    {&Statements::readValue, kReadValueWithPayload},
    {&Statements::queryValues, kQueryValuesWithPayload},
};

// The payload texts are searched first; insertBucket and updateValue have none and fall through to
// kTexts. A slot in neither table gives an empty text.
std::string_view sqlOf(StatementSlot slot, bool payload) {
  if (payload)
    for (const Text& t : kPayloadTexts)
      if (t.slot == slot) return t.sql;
  for (const Text& t : kTexts)
    if (t.slot == slot) return t.sql;
  return {};
}

// Whether the store's items have the payload column.
Result<bool> hasPayload(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('items') WHERE name = 'payload'", -1,
                         &s, nullptr) != SQLITE_OK)
    return std::unexpected(connError(db));
  const int rc = sqlite3_step(s);
  sqlite3_finalize(s);
  // A row means the column exists, SQLITE_DONE that it doesn't; any other code is a failure, not a
  // "no".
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
    // Stops at the first failure with the later slots untouched, so `st` is complete only after an
    // ok status.
    Result<Stmt> p = conn.prepare(sqlOf(slot, st.payload));
    if (!p) return std::move(p.error());
    st.*slot = p->get();
  }
  return Status();
}

Result<BenchStore> openBenchStore(const std::string& file, const StoreSettings& settings,
                                  bool payload) {
  BenchStore s;
  Result<StoreConn> db = StoreConn::open(file, settings);
  if (!db) return std::unexpected(std::move(db.error()));
  s.db = std::move(*db);
  // Must come before prepareStatements(): SQLite resolves table names while preparing, and
  // hasPayload() looks at the table's columns.
  if (Status st = s.db.exec(payload ? kSchemaWithPayload : kSchema); !st.ok())
    return std::unexpected(st.error());
  constexpr StatementSlot kAll[] = {&Statements::insertBucket, &Statements::insertItem,
                                    &Statements::readValue, &Statements::queryValues,
                                    &Statements::updateValue};
  if (Status st = prepareStatements(s.db, s.st, kAll); !st.ok()) return std::unexpected(st.error());
  return s;
}

}  // namespace wrenmill
