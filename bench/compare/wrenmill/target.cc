/*
 * Reads a store target into a file name and setting texts. parseTarget cuts the query at each "&",
 * decodes keys and values with unescape, and holds them in optionals until the loop ends, when
 * defaults and upper-casing are applied. Bad syntax fails the whole target, while an unknown or
 * empty key or an empty value is only recorded in the result.
 */
#include "target.h"

#include <cctype>
#include <optional>

namespace wrenmill {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one query component: "%XX" escapes and "+" as a blank.
Result<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside `s`, so a trailing "%4" fails; "%41" gives 4 * 16 + 1 = 65, an
      // "A".
      if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) {
        return std::unexpected(layerError("invalid URL escape \"" +
                                          std::string(s.substr(i, 3)) + "\""));
      }
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, which a plain char may hold for
  // non-ASCII bytes.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Result<StoreTarget> parseTarget(std::string_view dsn) {
  StoreTarget t;
  size_t q = dsn.find('?');
  if (q == std::string_view::npos || q == 0) {
    t.file = std::string(dsn);
    // This early return skips the defaults applied after the loop, so NORMAL is set here too.
    t.synchronous = "NORMAL";
    return t;
  }
  t.file = std::string(dsn.substr(0, q));
  std::string_view rest = dsn.substr(q + 1);

  // The first value of a key counts; every piece is still checked, and the
  // first malformed one fails the whole target.
  std::optional<std::string> journal, sync, locking, cache, page, mmap, autockpt;
  struct Known {
    std::string_view key;
    std::optional<std::string>* value;
  };
  const Known known[] = {{"_journal_mode", &journal},  {"_synchronous", &sync},
                         {"_locking_mode", &locking},  {"_cache_size", &cache},
                         {"_page_size", &page},        {"_mmap_size", &mmap},
                         {"_wal_autocheckpoint", &autockpt}};
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (piece.find(';') != std::string_view::npos)
      return std::unexpected(layerError("invalid semicolon separator in query"));
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    // Without "=", eq is npos: the whole piece is the key and the value is empty.
    auto key = unescape(piece.substr(0, eq));
    if (!key) return std::unexpected(key.error());
    auto value = unescape(eq == std::string_view::npos ? std::string_view()
                                                       : piece.substr(eq + 1));
    if (!value) return std::unexpected(value.error());
    const bool firstIssue = t.unknownKey.empty() && t.emptyValueKey.empty() && t.emptyKeyPiece.empty();
    if (key->empty()) {
      if (firstIssue) t.emptyKeyPiece = std::string(piece);
      continue;
    }
    if (value->empty() && firstIssue) t.emptyValueKey = *key;
    bool found = false;
    for (const Known& k : known) {
      if (*key != k.key) continue;
      found = true;
      // An empty first value still takes the slot: "_synchronous=&_synchronous=OFF" ends as
      // NORMAL.
      if (!*k.value) *k.value = std::move(*value);
    }
    // firstIssue was read before emptyValueKey could be set above, so that field is tested again:
    // an unknown key with an empty value is recorded once, as emptyValueKey.
    if (!found && firstIssue && t.emptyValueKey.empty()) t.unknownKey = *key;
  }
  // A setting that is absent and one given empty both come out as empty text.
  auto given = [](const std::optional<std::string>& v) { return v ? *v : std::string(); };
  t.journalMode = journal ? upper(*journal) : std::string();
  t.synchronous = sync && !sync->empty() ? upper(*sync) : std::string("NORMAL");
  t.lockingMode = locking ? upper(*locking) : std::string();
  t.cacheSize = given(cache);
  t.pageSize = given(page);
  t.mmapSize = given(mmap);
  t.walAutocheckpoint = given(autockpt);
  return t;
}

}  // namespace wrenmill
