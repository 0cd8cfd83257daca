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

std::string_view sqlOf(StatementSlot slot) {
  for (const Text& t : kTexts)
    if (t.slot == slot) return t.sql;
  return {};
}

}  // namespace

Status prepareStatements(StoreConn& conn, Statements& st, std::span<const StatementSlot> slots) {
  st.db = conn.handle();
  for (StatementSlot slot : slots) {
    Result<Stmt> p = conn.prepare(sqlOf(slot));
    if (!p) return std::move(p.error());
    st.*slot = p->get();
  }
  return Status();
}

Result<BenchStore> openBenchStore(const std::string& file, const StoreSettings& settings) {
  BenchStore s;
  Result<StoreConn> db = StoreConn::open(file, settings);
  if (!db) return std::unexpected(std::move(db.error()));
  s.db = std::move(*db);
  if (Status st = s.db.exec(kSchema); !st.ok()) return std::unexpected(st.error());
  constexpr StatementSlot kAll[] = {&Statements::insertBucket, &Statements::insertItem,
                                    &Statements::readValue, &Statements::queryValues,
                                    &Statements::updateValue};
  if (Status st = prepareStatements(s.db, s.st, kAll); !st.ok()) return std::unexpected(st.error());
  return s;
}

}  // namespace wrenmill
