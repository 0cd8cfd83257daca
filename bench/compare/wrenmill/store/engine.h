// The identity of the engine linked into this binary, as the engine itself
// reports it at run time (--version, --engine).
#pragma once

#include <string>

namespace wrenmill {

// "SQLite <version> <source id>" on the first line, then each compile-time
// option the engine was built with, one per line, as it reports them.
std::string engineText();

}  // namespace wrenmill
