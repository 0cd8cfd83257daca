/*
 * Encodes raw bytes as printable text, percent-escaped or hex, and derives replacement values by
 * hashing a seed with a running counter.
 */
#include "replay_text.h"

#include "sha256.h"

namespace capture {

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Reading bytes as unsigned keeps 0x80 and above positive, so the shift below stays a valid
  // index: 0xE9 becomes %E9, a space %20.
  for (unsigned char c : s) {
    if (c > ' ' && c < 0x7f && c != '%') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
  }
}

void append_hex(std::string& out, const void* p, std::size_t len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < len; ++i) {
    out.push_back(kDigits[b[i] >> 4]);
    out.push_back(kDigits[b[i] & 15]);
  }
}

std::string redact(std::string_view key, char type, std::string_view value) {
  static constexpr char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  Sha256 seed_hash;
  seed_hash.update(key.data(), key.size());
  seed_hash.update(&type, 1);
  seed_hash.update(value.data(), value.size());
  auto seed = seed_hash.finish();
  std::string out(value.size(), '\0');
  std::uint64_t counter = 0;
  // Each round yields 32 bytes, so a 40-byte value takes two and uses 8 of the second; an empty
  // value runs none.
  for (std::size_t at = 0; at < out.size(); ++counter) {
    Sha256 h;
    h.update(seed.data(), seed.size());
    // Hashed as raw memory: changing the counter's width or byte order changes every non-empty
    // result.
    h.update(&counter, sizeof counter);
    auto block = h.finish();
    for (std::size_t i = 0; i < block.size() && at < out.size(); ++i, ++at) {
      // 62 letters and digits: 256 % 62 leaves a slight bias, harmless for
      // a stand-in value.
      out[at] = type == 't' ? kAlnum[block[i] % 62] : static_cast<char>(block[i]);
    }
  }
  return out;
}

}  // namespace capture
