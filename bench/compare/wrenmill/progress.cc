/*
 * Draws and erases one status line from a background thread, and formats counts with commas. begin
 * or beginTimed stores under mu_ what the thread reads when it next wakes; end clears active_, so
 * nothing more is drawn until another begin. shown_ records that text is on the terminal, which
 * lets erase be called at any point and write only when there is something to clear. The
 * destructor stops and joins the thread, and a hook for fatal exits reaches the line through the
 * global pointer current.
 */
#include "progress.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output.h"

namespace wrenmill {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kErase[] = "\r\x1b[K";  // to the line's start, then clear to its end

// The line drawing now, for a fatal exit to erase first.
std::atomic<ProgressLine*> current{nullptr};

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

// "3 s", "2 min 05 s".
void formatSeconds(std::chrono::nanoseconds t, char* out, size_t size) {
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(t).count();
  if (s < 60)
    std::snprintf(out, size, "%lld s", s);
  else
    std::snprintf(out, size, "%lld min %02lld s", s / 60, s % 60);
}

// The terminal's width in columns, 0 when it does not say.
size_t columns(int fd) {
  winsize ws{};
  return ::ioctl(fd, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

}  // namespace

size_t formatCount(int64_t n, char* out, size_t size) {
  char digits[24];
  // Negating as unsigned also gives the magnitude of the lowest int64_t, where a plain -n would
  // overflow.
  const uint64_t magnitude = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
  const int len = std::snprintf(digits, sizeof digits, "%llu", (unsigned long long)magnitude);
  size_t k = 0;
  auto add = [&](char c) {
    // Keeps one byte free for the terminator; characters that do not fit are dropped.
    if (k + 1 < size) out[k++] = c;
  };
  if (n < 0) add('-');
  for (int i = 0; i < len; ++i) {
    // A comma goes in where a multiple of three digits is left: for 45678, len is 5 and at i = 2
    // three are left, so the result is 45,678.
    if (i > 0 && (len - i) % 3 == 0) add(',');
    add(digits[i]);
  }
  if (size > 0) out[k] = '\0';
  return k;
}

ProgressLine::ProgressLine(int fd, ProgressTiming timing)
    : fd_(fd), timing_(timing), owner_(::getpid()) {
  if (::isatty(fd_) != 1) return;
  thread_ = std::thread([this] { run(); });
  current.store(this);
  setBeforeFatal(&ProgressLine::eraseBeforeFatal);
}

ProgressLine::~ProgressLine() {
  if (!drawing()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    erase();
    stop_ = true;
  }
  // mu_ is released by now, because run needs it to return from its wait and see stop_; joining
  // with it held would deadlock.
  wake_.notify_all();
  thread_.join();
  setBeforeFatal(nullptr);
  current.store(nullptr);
}

void ProgressLine::begin(std::string_view name, int64_t total, const SampleBuf& done) {
  if (!drawing()) return;
  std::lock_guard<std::mutex> lock(mu_);
  erase();
  const size_t n = std::min(name.size(), sizeof name_ - 1);
  std::memcpy(name_, name.data(), n);
  name_[n] = '\0';
  total_ = total;
  // Only the address is kept, so the buffer must live until end returns. end takes mu_ and so
  // waits for a draw in progress.
  done_ = &done;
  planned_ = std::chrono::nanoseconds(0);
  start_ = Clock::now();
  active_ = true;
}

void ProgressLine::beginTimed(std::string_view name, std::chrono::nanoseconds planned) {
  if (!drawing()) return;
  std::lock_guard<std::mutex> lock(mu_);
  erase();
  const size_t n = std::min(name.size(), sizeof name_ - 1);
  std::memcpy(name_, name.data(), n);
  name_[n] = '\0';
  total_ = 0;
  done_ = nullptr;
  planned_ = planned;
  start_ = Clock::now();
  active_ = true;
}

void ProgressLine::end() {
  if (!drawing()) return;
  std::lock_guard<std::mutex> lock(mu_);
  erase();
  active_ = false;
}

void ProgressLine::run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    // The wait gives up mu_, so begin, end and the destructor can change the state meanwhile;
    // stop_ and active_ are therefore tested again after it.
    wake_.wait_for(lock, timing_.every);
    if (!stop_ && active_) draw();
  }
}

void ProgressLine::draw() {
  const std::chrono::nanoseconds elapsed = Clock::now() - start_;
  if (elapsed < timing_.after) return;
  char line[256] = "\r";
  char time[32];
  formatSeconds(elapsed, time, sizeof time);
  int len;
  if (done_ != nullptr) {
    char done[32];
    char total[32];
    formatCount(std::min<int64_t>(int64_t(done_->size()), total_), done, sizeof done);
    formatCount(total_, total, sizeof total);
    len = std::snprintf(line + 1, sizeof line - 1, "wrenmill: %s: %s of %s operations, %s", name_,
                        done, total, time);
  } else {
    char planned[32];
    formatSeconds(planned_, planned, sizeof planned);
    len = std::snprintf(line + 1, sizeof line - 1, "wrenmill: %s: %s of %s", name_, time, planned);
  }
  // Leaves room for the leading return and the erase sequence: at most 256 - 1 - 5 = 250 bytes of
  // text.
  size_t text = std::min(size_t(std::max(len, 0)), sizeof line - 1 - sizeof kErase);
  // A line wider than the terminal would wrap, and only its last row be
  // drawn over and erased.
  if (const size_t width = columns(fd_); width > 1) text = std::min(text, width - 1);
  // Clearing after the text, not before it, removes the tail of a longer earlier line without
  // blanking the line first.
  std::memcpy(line + 1 + text, kErase + 1, sizeof kErase - 1);
  put(fd_, line, 1 + text + sizeof kErase - 2);
  shown_ = true;
}

void ProgressLine::erase() {
  if (!shown_) return;
  put(fd_, kErase, sizeof kErase - 1);
  shown_ = false;
}

void ProgressLine::eraseBeforeFatal() {
  ProgressLine* p = current.load();
  // A forked child inherits current but not the drawing thread, and its copy of mu_ may be locked
  // for good.
  if (p == nullptr || ::getpid() != p->owner_) return;
  std::lock_guard<std::mutex> lock(p->mu_);
  p->erase();
  // Keeps the thread from drawing again between this erase and the exit.
  p->active_ = false;
}

}  // namespace wrenmill
