// Error values of the store layer. A Status is ok or carries one StoreError;
// the ok case holds a null pointer, so success never allocates.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace wrenmill {

// One failure reported by the engine (or by the store layer itself).
struct StoreError {
  int code = 0;          // primary result code (SQLITE_*), 0 for layer errors
  int extended = 0;      // extended result code
  int sysErrno = 0;      // operating-system error number, 0 when none
  std::string message;   // engine message for the connection, may be empty
  bool noRow = false;    // a single-row read found no row
  bool setting = false;  // a setting the store did not take

  // The message (or the code's generic description when it is empty), then
  // ": " and the system's description of sysErrno when there is one.
  std::string text() const;
};

// Text for an errno: the system description with a lower-case first letter,
// or "errno N" when the system has none.
std::string errnoText(int err);

// A StoreError for a failure found by the store layer, not the engine.
StoreError layerError(std::string message);

// A StoreError for a setting the store did not take.
StoreError settingError(std::string message);

// The "no row" outcome of a single-row read.
StoreError noRowError();

class Status {
 public:
  Status() = default;  // ok
  Status(StoreError e) : err_(std::make_unique<StoreError>(std::move(e))) {}

  bool ok() const { return err_ == nullptr; }
  bool isNoRow() const { return err_ != nullptr && err_->noRow; }
  const StoreError& error() const { return *err_; }  // only when !ok()
  std::string text() const { return ok() ? std::string("ok") : err_->text(); }

 private:
  std::unique_ptr<StoreError> err_;  // null when ok
};

template <class T>
using Result = std::expected<T, StoreError>;

}  // namespace wrenmill
