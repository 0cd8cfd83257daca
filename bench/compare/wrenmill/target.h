// The store target: a file name with optional settings after the first "?",
// read by URL query rules ("a=1&b=2", percent-escapes, "+" as a blank).
#pragma once

#include <string>
#include <string_view>

#include "status.h"

namespace wrenmill {

struct StoreTarget {
  std::string file;         // handed to the engine; "file:..." is read as a URI
  std::string journalMode;  // upper-cased; empty when not set
  std::string synchronous;  // upper-cased; "NORMAL" by default
};

// Splits `dsn` and reads its settings. Fails on a piece holding ";" or on a
// bad percent-escape, before anything is opened.
Result<StoreTarget> parseTarget(std::string_view dsn);

}  // namespace wrenmill
