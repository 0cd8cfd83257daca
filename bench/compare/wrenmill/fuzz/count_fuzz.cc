// Count parsing: never fails, and any count it reads prints and reads back
// as itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "args/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const int64_t n = wrenmill::parseCount(in);
  if (wrenmill::parseCount(std::to_string(n)) != n) std::abort();
  // Text after the digits is ignored.
  if (n != 0 && wrenmill::parseCount(std::to_string(n) + std::string(in)) == n) {
    // Only a non-digit first byte keeps the number whole.
    if (!in.empty() && in[0] >= '0' && in[0] <= '9') std::abort();
  }
  return 0;
}
