// Path cleaning: a cleaned path is clean, and the store path never grows
// beyond its directory plus "/bench.db" (and the "./" that keeps a
// "file:" name from being read as a URI).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "args/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string c = wrenmill::cleanPath(in);
  if (wrenmill::cleanPath(c) != c) std::abort();              // a fixed point
  if (c.size() > (in.empty() ? 1 : in.size())) std::abort();  // never longer
  if (c.empty() || c.find("//") != std::string::npos) std::abort();

  const std::string p = wrenmill::storePath(in);
  const bool uriGuard = p.starts_with("./file:");
  if (p.size() > in.size() + std::string_view("/bench.db").size() + (uriGuard ? 2 : 0))
    std::abort();
  if (!p.ends_with("bench.db") || p.starts_with("file:")) std::abort();
  if (wrenmill::cleanPath(p) != (uriGuard ? p.substr(2) : p)) std::abort();
  return 0;
}
