// Whole-line output and the one fatal exit path: where every failure of a
// run ends.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/text.h"

namespace wrenmill {

// Writes all of `s` to `fd` (retrying on interruption and short writes).
// Fails with "write error: <errno text>".
Status writeAll(int fd, std::string_view s);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the run opens later (the samples file, the store) takes the
// number of a standard stream and receives what is meant for it. Standard
// output closed at start still fails the first result line, as a closed
// descriptor would ("write error: bad file descriptor"); standard error
// closed at start loses its lines to /dev/null. False when /dev/null
// cannot be opened: the run must not go on. Call first in main().
bool reserveStandardDescriptors();

// Writes one finished line to standard output at once. A line that cannot
// be written is fatal (standard output closed at start included): results
// are never lost silently.
void emitLine(std::string_view line);

// Writes "wrenmill: <text>" to standard error as one line (control
// characters escaped) and ends the process with status 1. Nothing is
// closed: the store is left as it is. A file registered with
// setPendingFile() is removed first, or, when kept, named at the end of
// the line.
[[noreturn]] void fatal(std::string_view text);

// A function fatal() calls before it writes its line: the progress line's
// (progress.h), which erases itself from the terminal. nullptr: none.
void setBeforeFatal(void (*before)());

// A file this run made that is not yet in place. A fatal exit removes it
// when `keep` is false, and names it in the fatal line when true; a
// signal that removePendingFileOnSignals() caught removes it either way.
void setPendingFile(std::string path, bool keep);
// The file is in place (or gone): a fatal exit leaves it alone.
void clearPendingFile();

// From now on SIGINT, SIGTERM and SIGHUP remove the pending file, then end
// the process by the same signal, as it would have ended without the
// handler (its exit status names the signal). A signal the caller set to
// be ignored stays ignored.
void removePendingFileOnSignals();

// Holds SIGINT, SIGTERM and SIGHUP back in its scope, for this thread:
// one arriving meanwhile is delivered when the scope ends. Around the
// creation of a pending file and its setPendingFile(), so that no signal
// finds the file made but not yet registered.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Returns when `s` is ok; any error is fatal.
inline void must(const Status& s) {
  if (!s.ok()) fatal(s.text());
}

// The value of an ok result; any error is fatal.
template <class T>
T must(Result<T>&& r) {
  if (!r) fatal(r.error().text());
  return std::move(*r);
}

}  // namespace wrenmill
