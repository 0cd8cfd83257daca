/*
 * Builds short texts for messages and paths, each function from its argument alone with no state
 * kept between calls. quoted() rests on escapeControls(); the others stand apart.
 */
#include "base/text.h"

#include <vector>

namespace wrenmill {

std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Unsigned, because UTF-8 bytes from 0x80 up are negative in a signed char and would be taken
    // for control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    }
  }
  return out;
}

std::string quoted(std::string_view s) {
  std::string q(1, '"');
  q += escapeControls(s);
  q += '"';
  return q;
}

std::string secondsText(int64_t ns) {
  std::string s = std::to_string(ns / 1'000'000'000);
  int64_t frac = ns % 1'000'000'000;
  if (frac == 0) return s;
  std::string f = std::to_string(frac);
  // Puts back the leading zeros the number lost: 50,000,000 ns gives "50000000", padded to
  // "050000000" and trimmed to "05", so "0.05".
  f.insert(0, 9 - f.size(), '0');
  while (f.back() == '0') f.pop_back();
  return s + "." + f;
}

std::string cleanPath(std::string_view p) {
  const bool rooted = !p.empty() && p[0] == '/';
  std::vector<std::string_view> out;
  size_t up = 0;  // leading ".." elements kept in `out`
  while (!p.empty()) {
    size_t slash = p.find('/');
    std::string_view e = p.substr(0, slash);
    p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      // The first `up` elements can't be cancelled: "../a/../.." drops the "a" and ends as
      // "../..".
      if (out.size() > up) {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(e);
        ++up;
      }
      continue;
    }
    out.push_back(e);
  }
  std::string s = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) s += '/';
    s += out[i];
  }
  return s.empty() ? "." : s;
}

}  // namespace wrenmill
