// A script statement's parameters bound from the worker's variables with
// the engine's own binding (the statement's text is never edited): each
// `:name` parameter takes the value of the variable `name`. The mapping is
// made once, when the statement is prepared; binding allocates nothing.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_expr.h"

namespace wrenmill {

// For each parameter of `s` (index 1, 2, ... at entry 0, 1, ...) the slot
// of its variable; or the first parameter without one, as
// "orders.sql:12: parameter :x has no variable" (`where` names the
// statement). Only :name parameters are bound: ?, ?NNN, @name and $name
// have no variable.
std::expected<std::vector<int>, std::string> parameterSlots(sqlite3_stmt* s, const VarTable& vars,
                                                            std::string_view where);

// What bindVariables returns when a parameter's variable has no value yet
// (`unsetSlot` then names it); otherwise the engine's result code.
inline constexpr int kUnsetVariable = -1;

// Binds each parameter of `s` from `vars` through `slots`: an integer as
// a 64-bit integer, a double as a double.
inline int bindVariables(sqlite3_stmt* s, std::span<const int> slots, std::span<const Value> vars,
                         int& unsetSlot) {
  for (size_t i = 0; i < slots.size(); ++i) {
    const Value& v = vars[size_t(slots[i])];
    int rc;
    if (v.type == Value::Type::kInt) {
      rc = sqlite3_bind_int64(s, int(i + 1), v.i);
    } else if (v.type == Value::Type::kDouble) {
      rc = sqlite3_bind_double(s, int(i + 1), v.d);
    } else {
      unsetSlot = slots[i];
      return kUnsetVariable;
    }
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace wrenmill
