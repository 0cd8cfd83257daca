// The program's one error type. An Error says what kind of failure it is
// and carries its text's parts; Status is ok or one Error (the ok case
// holds a null pointer, so success never allocates), and Result<T> is a
// value or one Error. Every fallible call returns one of the two, tested
// at the call site; output.h's must() and fatal() end the run on one.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace wrenmill {

enum class ErrorKind {
  kLayer,    // found by wrenmill itself: bad input, a refused file
  kRefused,  // options or settings refused together, before anything is created (status 2)
  kEngine,   // reported by the engine for a connection
  kSetting,  // a store setting the engine did not take
  kNoRow,    // a single-row read found no row
  kSystem,   // a system call failed; sysErrno says why
};

struct Error {
  ErrorKind kind = ErrorKind::kLayer;
  int code = 0;         // the engine's primary result code (SQLITE_*), 0 when none
  int extended = 0;     // the engine's extended result code
  int sysErrno = 0;     // operating-system error number, 0 when none
  std::string message;  // what failed; the engine's message for engine errors

  // The message (or the code's generic description when it is empty), then
  // ": " and the system's description of sysErrno when there is one.
  std::string text() const;
};

// Text for an errno: the system description with a lower-case first letter,
// or "errno N" when the system has none.
std::string errnoText(int err);

// An error found by wrenmill itself.
Error layerError(std::string message);

// Options or settings that cannot run together.
Error refusedError(std::string message);

// A store setting the engine did not take.
Error settingError(std::string message);

// The "no row" outcome of a single-row read.
Error noRowError();

// A failed system call: "<message>: <errno text>".
Error systemError(std::string message, int err);

// The error of the connection's most recent failed call. The system error
// number is kept only for failures to open and for I/O errors, where it
// means something.
Error connError(sqlite3* db);

class Status {
 public:
  Status() = default;  // ok
  Status(Error e) : err_(std::make_unique<Error>(std::move(e))) {}

  bool ok() const { return err_ == nullptr; }
  bool isNoRow() const { return err_ != nullptr && err_->kind == ErrorKind::kNoRow; }
  const Error& error() const { return *err_; }  // only when !ok()
  std::string text() const { return ok() ? std::string("ok") : err_->text(); }

 private:
  std::unique_ptr<Error> err_;  // null when ok
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace wrenmill
