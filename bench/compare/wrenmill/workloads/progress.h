// The progress line: while a workload runs longer than about a second, one
// line on standard error, drawn over itself each second and erased when
// the workload ends, before its result line: the workload, the operations
// done and the time so far ("wrenmill: seed: 45,678 of 100,000
// operations, 3 s"). Only when standard error is a terminal; on a pipe or
// a file nothing is written and nothing is set up, so that what they
// receive is exactly what a run without it writes.
//
// No thread draws it: a second thread would cost every operation of the
// timed loops, since the C library's locks and allocator take slower,
// atomic paths once a process has one (measured: docs/performance.md). A
// timer signal aimed at the thread that made the line draws it from its
// handler, once a second from the first second on, reading the count the
// timed loop keeps anyway (the sample buffer's size, a relaxed atomic): the
// loop does nothing more per operation, and a workload shorter than the
// first second is never interrupted. The handler formats into a buffer of
// its own and calls only what a signal handler may (clock_gettime, ioctl,
// write); it is installed with SA_RESTART, so that what it interrupts goes
// on.
#pragma once

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string_view>

#include "args/samples.h"

namespace wrenmill {

// When the line first appears, and how often it is drawn again.
struct ProgressTiming {
  std::chrono::nanoseconds after{std::chrono::seconds(1)};  // a workload shorter is not shown
  std::chrono::nanoseconds every{std::chrono::seconds(1)};  // redrawn this often
};

class ProgressLine {
 public:
  // Draws on `fd` when it is a terminal, from this thread; otherwise does
  // nothing at all. One at a time in a process.
  explicit ProgressLine(int fd = STDERR_FILENO, ProgressTiming timing = ProgressTiming());
  // Erases a line still shown; the timer and the handler go.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether it draws: `fd` is a terminal (and the timer could be made).
  bool drawing() const { return armed_; }

  // A workload of `total` operations starts; `done` holds its samples so
  // far (emptied by the workload's loop as it starts).
  void begin(std::string_view name, int64_t total, const SampleBuf& done);
  // Work of no count that is planned to last `planned`: the time so far
  // against it ("wrenmill: 2 readers, 1 writer: 4 s of 11 s").
  void beginTimed(std::string_view name, std::chrono::nanoseconds planned);
  // The work has ended: no more drawing, and the line is erased, if shown,
  // before this returns.
  void end();

 private:
  void start(std::string_view name);
  void stop();
  void draw();   // from the handler
  void erase();  // with the timer stopped, or from the handler
  static void onTick(int);
  static void eraseBeforeFatal();

  const int fd_;
  const ProgressTiming timing_;
  const pid_t owner_;  // a forked worker process shares no line
  bool armed_ = false;
  timer_t timer_{};
  struct sigaction previous_ {};
  // Read by the handler: written only while the timer is stopped.
  volatile std::sig_atomic_t shown_ = 0;  // a line is on the terminal
  char name_[64] = {};
  int64_t total_ = 0;                // operations; 0 with a planned time instead
  const SampleBuf* done_ = nullptr;  // the count so far, or null
  int64_t plannedNs_ = 0;
  int64_t startNs_ = 0;  // on the monotonic clock
};

// `n` with a comma between each group of three digits ("45,678") into
// `out` (room for `size` bytes, terminated): the length written. Safe in a
// signal handler.
size_t formatCount(int64_t n, char* out, size_t size);

}  // namespace wrenmill
