// A store target: a file name with optional settings after the first "?"
// (at a position other than the first), read by the store target's rules
// (settings.h). The run itself never composes one: it passes the store
// path and its settings (config.h) separately; targets are for the fuzz
// target and the tests.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "store/settings.h"

namespace wrenmill {

struct StoreTarget {
  std::string file;        // handed to the engine; "file:..." is read as a URI
  StoreSettings settings;  // defaults when the target has none
};

// Splits `dsn` and reads its settings. Fails on a piece holding ";" or on a
// bad percent-escape, or on a value no setting takes.
Result<StoreTarget> parseTarget(std::string_view dsn);

}  // namespace wrenmill
