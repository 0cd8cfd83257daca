// Whole-line output and the one fatal exit path.
#pragma once

#include <string_view>

#include "status.h"

namespace wrenmill {

// Writes all of `s` to `fd` (retrying on interruption and short writes).
// Returns 0, or the errno of the failed write.
int writeAll(int fd, std::string_view s);

// Writes one finished line to standard output at once. A line that cannot
// be written is fatal: results are never lost silently.
void emitLine(std::string_view line);

// Writes "wrenmill: <text>" to standard error as one line and ends the
// process with status 1. Nothing is closed: the store is left as it is.
[[noreturn]] void fatal(std::string_view text);

// Returns when `s` is ok; any error is fatal.
inline void must(const Status& s) {
  if (!s.ok()) fatal(s.text());
}

// The value of an ok result; any error is fatal.
template <class T>
T must(Result<T>&& r) {
  if (!r) fatal(r.error().text());
  return std::move(*r);
}

}  // namespace wrenmill
