/*
 * Splits a target at its first "?" and leaves the settings to parseSettings; without a "?", or
 * with a leading one, the whole text is the file name.
 */
#include "store/target.h"

namespace wrenmill {

Result<StoreTarget> parseTarget(std::string_view dsn) {
  StoreTarget t;
  const size_t q = dsn.find('?');
  if (q == std::string_view::npos || q == 0) {
    t.file = std::string(dsn);
    return t;
  }
  t.file = std::string(dsn.substr(0, q));
  Result<StoreSettings> s = parseSettings(dsn.substr(q + 1), SettingsRules::kTarget);
  if (!s) return std::unexpected(std::move(s.error()));
  t.settings = *s;
  return t;
}

}  // namespace wrenmill
