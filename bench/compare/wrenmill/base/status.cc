/*
 * Builds the Error values that failing calls hand back, and turns an Error into the text of a
 * message. Each constructor sets the fields its kind needs and leaves the others at their zero
 * defaults; Error::text() later joins whichever parts are present.
 */
#include "base/status.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

namespace wrenmill {

std::string errnoText(int err) {
  // strerrordesc_np returns null for numbers the system has no text for,
  // where strerror would invent "Unknown error N".
  const char* desc = strerrordesc_np(err);
  // The test for an empty text also protects the write to s[0] below.
  if (desc == nullptr || *desc == '\0') return "errno " + std::to_string(err);
  std::string s(desc);
  s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string Error::text() const {
  std::string s = message;
  if (s.empty()) s = sqlite3_errstr(code);
  if (sysErrno != 0) {
    s += ": ";
    s += errnoText(sysErrno);
  }
  return s;
}

Error layerError(std::string message) {
  Error e;
  e.message = std::move(message);
  return e;
}

Error refusedError(std::string message) {
  Error e = layerError(std::move(message));
  e.kind = ErrorKind::kRefused;
  return e;
}

Error settingError(std::string message) {
  Error e = layerError(std::move(message));
  e.kind = ErrorKind::kSetting;
  return e;
}

Error noRowError() {
  Error e;
  e.kind = ErrorKind::kNoRow;
  e.code = SQLITE_DONE;
  e.extended = SQLITE_DONE;
  e.message = "sql: no rows in result set";
  return e;
}

Error systemError(std::string message, int err) {
  Error e;
  e.kind = ErrorKind::kSystem;
  e.message = std::move(message);
  e.sysErrno = err;
  return e;
}

Error connError(sqlite3* db) {
  Error e;
  e.kind = ErrorKind::kEngine;
  e.extended = sqlite3_extended_errcode(db);
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff
  // is 10, SQLITE_IOERR.
  e.code = e.extended & 0xff;
  e.message = sqlite3_errmsg(db);
  if (e.code == SQLITE_CANTOPEN || (e.code == SQLITE_IOERR && e.extended != SQLITE_IOERR_NOMEM))
    e.sysErrno = sqlite3_system_errno(db);
  return e;
}

}  // namespace wrenmill
