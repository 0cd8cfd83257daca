#include "workloads/progress.h"

#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/output.h"

namespace wrenmill {
namespace {

constexpr int kSignal = SIGALRM;
constexpr char kErase[] = "\r\x1b[K";  // to the line's start, then clear to its end

// The line of this process, for the handler and a fatal exit.
std::atomic<ProgressLine*> current{nullptr};

int64_t nowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

timespec toTimespec(int64_t ns) {
  return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
}

// Writes all of [s, s + n) to fd; a terminal that cannot be written is
// left as it is.
void put(int fd, const char* s, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= size_t(w);
  }
}

// A line built in place, cut at its room; safe in a signal handler.
struct Text {
  char buf[192];
  size_t len = 0;
  void add(const char* s) {
    while (*s != '\0' && len + 1 < sizeof buf) buf[len++] = *s++;
  }
  void count(int64_t n) {
    char c[32];
    formatCount(n, c, sizeof c);
    add(c);
  }
  // "3 s", "2 min 05 s".
  void seconds(int64_t ns) {
    const int64_t s = ns / 1'000'000'000;
    if (s >= 60) {
      count(s / 60);
      add(" min ");
      const char two[] = {char('0' + s % 60 / 10), char('0' + s % 10), '\0'};
      add(two);
    } else {
      count(s);
    }
    add(" s");
  }
};

}  // namespace

size_t formatCount(int64_t n, char* out, size_t size) {
  char digits[24];
  uint64_t magnitude = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
  int len = 0;
  do {
    digits[len++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  size_t k = 0;
  auto add = [&](char c) {
    if (k + 1 < size) out[k++] = c;
  };
  if (n < 0) add('-');
  for (int i = len - 1; i >= 0; --i) {
    add(digits[i]);
    if (i > 0 && i % 3 == 0) add(',');
  }
  if (size > 0) out[k] = '\0';
  return k;
}

ProgressLine::ProgressLine(int fd, ProgressTiming timing)
    : fd_(fd), timing_(timing), owner_(::getpid()) {
  if (::isatty(fd_) != 1) return;
  // Aimed at this thread alone: never a worker thread's.
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = kSignal;
  ev._sigev_un._tid = pid_t(::syscall(SYS_gettid));
  if (::timer_create(CLOCK_MONOTONIC, &ev, &timer_) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = &ProgressLine::onTick;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(kSignal, &sa, &previous_);
  current.store(this);
  setBeforeFatal(&ProgressLine::eraseBeforeFatal);
  armed_ = true;
}

ProgressLine::~ProgressLine() {
  if (!armed_) return;
  stop();
  ::timer_delete(timer_);
  ::sigaction(kSignal, &previous_, nullptr);
  setBeforeFatal(nullptr);
  current.store(nullptr);
}

void ProgressLine::begin(std::string_view name, int64_t total, const SampleBuf& done) {
  if (!armed_) return;
  stop();
  total_ = total;
  done_ = &done;
  plannedNs_ = 0;
  start(name);
}

void ProgressLine::beginTimed(std::string_view name, std::chrono::nanoseconds planned) {
  if (!armed_) return;
  stop();
  total_ = 0;
  done_ = nullptr;
  plannedNs_ = planned.count();
  start(name);
}

void ProgressLine::end() {
  if (armed_) stop();
}

void ProgressLine::start(std::string_view name) {
  const size_t n = std::min(name.size(), sizeof name_ - 1);
  std::memcpy(name_, name.data(), n);
  name_[n] = '\0';
  startNs_ = nowNs();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A first expiry of 0 would disarm the timer.
  const itimerspec when{toTimespec(std::max<int64_t>(timing_.every.count(), 1)),
                        toTimespec(std::max<int64_t>(timing_.after.count(), 1))};
  ::timer_settime(timer_, 0, &when, nullptr);
}

// An expiry already due is delivered as timer_settime returns, before the
// erasure: none comes after it.
void ProgressLine::stop() {
  const itimerspec none{};
  ::timer_settime(timer_, 0, &none, nullptr);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  erase();
}

void ProgressLine::draw() {
  Text t;
  t.add("\rwrenmill: ");
  t.add(name_);
  t.add(": ");
  const int64_t elapsed = nowNs() - startNs_;
  if (done_ != nullptr) {
    t.count(std::min<int64_t>(int64_t(done_->size()), total_));
    t.add(" of ");
    t.count(total_);
    t.add(" operations, ");
    t.seconds(elapsed);
  } else {
    t.seconds(elapsed);
    t.add(" of ");
    t.seconds(plannedNs_);
  }
  // A line wider than the terminal would wrap, and only its last row be
  // drawn over and erased.
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1)
    t.len = std::min(t.len, size_t(ws.ws_col));  // the "\r" and ws_col - 1 columns
  t.len = std::min(t.len, sizeof t.buf - sizeof kErase);
  std::memcpy(t.buf + t.len, kErase + 1, sizeof kErase - 2);
  put(fd_, t.buf, t.len + sizeof kErase - 2);
  shown_ = 1;
}

void ProgressLine::erase() {
  if (shown_ == 0) return;
  put(fd_, kErase, sizeof kErase - 1);
  shown_ = 0;
}

void ProgressLine::onTick(int) {
  const int saved = errno;
  if (ProgressLine* p = current.load(std::memory_order_relaxed); p != nullptr) p->draw();
  errno = saved;
}

void ProgressLine::eraseBeforeFatal() {
  ProgressLine* p = current.load();
  if (p != nullptr && ::getpid() == p->owner_) p->stop();
}

}  // namespace wrenmill
