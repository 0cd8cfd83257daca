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
  std::string lockingMode;  // upper-cased; empty when not set (the store uses NORMAL)
  // Further settings as given; empty when not set, and then never applied.
  std::string cacheSize;          // _cache_size: pages, or KiB when negative
  std::string pageSize;           // _page_size: bytes per page
  std::string mmapSize;           // _mmap_size: bytes of the file mapped
  std::string walAutocheckpoint;  // _wal_autocheckpoint: log pages per checkpoint
  std::string unknownKey;         // the first key that names no setting; empty when none
  // The first piece with a key but no value ("_journal_mode=") or a value
  // but no key ("=WAL"), as given; empty when none. Read as absent here.
  std::string emptyValueKey;      // that piece's key, when its value is empty
  std::string emptyKeyPiece;      // that piece, when its key is empty
};

// `s` with ASCII letters upper-cased: setting keywords compare this way.
std::string upper(std::string s);

// Splits `dsn` and reads its settings. Fails on a piece holding ";" or on a
// bad percent-escape, before anything is opened.
Result<StoreTarget> parseTarget(std::string_view dsn);

}  // namespace wrenmill
