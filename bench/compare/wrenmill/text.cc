/*
 * Splits nanoseconds with integer arithmetic, so no digit is rounded.
 */
#include "text.h"

namespace wrenmill {

std::string secondsText(int64_t ns) {
  std::string s = std::to_string(ns / 1'000'000'000);
  int64_t frac = ns % 1'000'000'000;
  if (frac == 0) return s;
  std::string f = std::to_string(frac);
  // Restores leading zeros: 50000000 becomes 050000000, giving 0.05.
  f.insert(0, 9 - f.size(), '0');
  while (f.back() == '0') f.pop_back();
  return s + "." + f;
}

}  // namespace wrenmill
