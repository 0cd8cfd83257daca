// The progress line: while a workload runs longer than about a second, one
// line on standard error, drawn over itself and erased when the workload
// ends, before its result line: the workload, the operations done and the
// time so far ("wrenmill: seed: 45,678 of 100,000 operations, 3 s"). Only
// when standard error is a terminal; on a pipe or a file nothing is
// written and no thread is started, so that what they receive is exactly
// what a run without it writes.
//
// A thread of its own draws the line, reading the count the timed loop
// keeps anyway, the sample buffer's size (a relaxed atomic): the loop does
// nothing more per operation. The thread formats into a buffer of its own
// and allocates nothing.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "samples.h"

namespace wrenmill {

// When the line appears, and how often it is drawn again.
struct ProgressTiming {
  std::chrono::nanoseconds after{std::chrono::seconds(1)};  // a workload shorter is not shown
  std::chrono::nanoseconds every{std::chrono::milliseconds(250)};  // redrawn this often
};

class ProgressLine {
 public:
  // Draws on `fd` when it is a terminal; otherwise does nothing at all.
  explicit ProgressLine(int fd = STDERR_FILENO, ProgressTiming timing = ProgressTiming());
  // Erases a line still shown and stops the thread.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether it draws: `fd` is a terminal.
  bool drawing() const { return thread_.joinable(); }

  // A workload of `total` operations starts; `done` holds its samples so
  // far (emptied by the workload's loop as it starts).
  void begin(std::string_view name, int64_t total, const SampleBuf& done);
  // Work of no count that is planned to last `planned`: the time so far
  // against it ("wrenmill: 2 readers, 1 writer: 4 s of 11 s").
  void beginTimed(std::string_view name, std::chrono::nanoseconds planned);
  // The work has ended: the line is erased, if shown, before this returns.
  void end();

 private:
  void run();
  void draw();   // with mu_ held
  void erase();  // with mu_ held
  static void eraseBeforeFatal();

  const int fd_;
  const ProgressTiming timing_;
  const pid_t owner_;  // a forked worker process shares no line
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool active_ = false;  // between begin and end
  bool shown_ = false;   // a line is on the terminal
  char name_[64] = {};
  int64_t total_ = 0;                // operations; 0 with a planned time instead
  const SampleBuf* done_ = nullptr;  // the count so far, or null
  std::chrono::nanoseconds planned_{0};
  std::chrono::steady_clock::time_point start_;
  std::thread thread_;
};

// `n` with a comma between each group of three digits ("45,678") into
// `out` (room for `size` bytes, terminated): the length written.
size_t formatCount(int64_t n, char* out, size_t size);

}  // namespace wrenmill
