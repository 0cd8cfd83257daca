#include "status.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

namespace wrenmill {

std::string errnoText(int err) {
  // strerrordesc_np returns null for numbers the system has no text for,
  // where strerror would invent "Unknown error N".
  const char* desc = strerrordesc_np(err);
  if (desc == nullptr || *desc == '\0') return "errno " + std::to_string(err);
  std::string s(desc);
  // The cast matters because tolower is undefined for negative char values.
  s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string StoreError::text() const {
  std::string s = message;
  if (s.empty()) s = sqlite3_errstr(code);
  if (sysErrno != 0) {
    s += ": ";
    s += errnoText(sysErrno);
  }
  return s;
}

StoreError layerError(std::string message) {
  StoreError e;
  e.message = std::move(message);
  return e;
}

StoreError settingError(std::string message) {
  StoreError e = layerError(std::move(message));
  e.setting = true;
  return e;
}

StoreError noRowError() {
  StoreError e;
  e.code = SQLITE_DONE;
  e.extended = SQLITE_DONE;
  e.message = "sql: no rows in result set";
  e.noRow = true;
  return e;
}

}  // namespace wrenmill
