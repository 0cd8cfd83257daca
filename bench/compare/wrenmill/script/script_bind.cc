/*
 * Resolves a prepared statement's parameters to variable slots and refuses the first one without a
 * set variable.
 */
#include "script/script_bind.h"

namespace wrenmill {

std::expected<std::vector<int>, std::string> parameterSlots(sqlite3_stmt* s, const VarTable& vars,
                                                            std::string_view where) {
  const int count = sqlite3_bind_parameter_count(s);
  std::vector<int> slots;
  slots.reserve(size_t(count));
  // SQLite numbers parameters from 1, so entry i - 1 of the result belongs to parameter i.
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(s, i);
    std::string shown = name != nullptr ? name : "?";
    // A plain ? has no name, so it is reported with its index, as ?2.
    if (name == nullptr) shown += std::to_string(i);
    const int slot = name != nullptr && name[0] == ':' ? vars.find(name + 1) : -1;
    if (slot < 0 || !vars.isSet(slot)) {
      std::string m = std::string(where) + ": parameter " + shown + " has no variable";
      if (name == nullptr || name[0] != ':') m += " (parameters are written :name)";
      return std::unexpected(m);
    }
    slots.push_back(slot);
  }
  return slots;
}

}  // namespace wrenmill
