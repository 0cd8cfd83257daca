// Store target parsing: either the file name and settings the rules give,
// or one of the malformed-settings errors, or a value no setting takes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  wrenmill::Result<wrenmill::StoreTarget> t = wrenmill::parseTarget(in);
  const size_t q = in.find('?');
  const bool hasSettings = q != std::string_view::npos && q > 0;
  if (!t) {
    const std::string e = t.error().text();
    if (!hasSettings) std::abort();  // only settings can be malformed
    if (e != "invalid semicolon separator in query" && !e.starts_with("invalid URL escape \"%") &&
        !e.starts_with("invalid _"))
      std::abort();
    return 0;
  }
  if (t->file != (hasSettings ? in.substr(0, q) : in)) std::abort();
  // Mode names come from the typed value: always upper-case keywords.
  const wrenmill::StoreSettings& s = t->settings;
  for (std::string_view m :
       {s.journalMode ? wrenmill::modeName(*s.journalMode) : std::string_view(),
        wrenmill::modeName(s.synchronous)})
    for (char c : m)
      if (c >= 'a' && c <= 'z') std::abort();
  return 0;
}
