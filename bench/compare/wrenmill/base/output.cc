#include "base/output.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wrenmill {
namespace {

// The file setPendingFile() registered, and whether a fatal exit keeps it.
std::string pendingPath;
bool pendingKept = false;

// Standard output was closed when the run started; /dev/null holds its place.
bool stdoutClosed = false;

// What fatal() calls first (setBeforeFatal).
std::atomic<void (*)()> beforeFatal{nullptr};

// The pending file's path for the signal handler, which may read only
// what needs no allocation: set while signalPathSet is 1.
char signalPath[PATH_MAX];
volatile std::sig_atomic_t signalPathSet = 0;

// Async-signal-safe: unlink, then the signal again at its default action
// (SA_RESETHAND restored it; the signal stays blocked until the handler
// returns, and then ends the process).
void onStopSignal(int sig) {
  if (signalPathSet != 0) ::unlink(signalPath);
  ::raise(sig);
}

}  // namespace

void removePendingFileOnSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

bool reserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as every lower one is open.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null != fd) {
      if (null >= 0) ::close(null);
      return false;
    }
    if (fd == STDOUT_FILENO) stdoutClosed = true;
  }
  return true;
}

Status writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t w = ::write(fd, s.data(), s.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return systemError("write error", errno);
    }
    s.remove_prefix(static_cast<size_t>(w));
  }
  return Status();
}

void emitLine(std::string_view line) {
  if (stdoutClosed) fatal(systemError("write error", EBADF).text());
  must(writeAll(STDOUT_FILENO, line));
}

StopSignalsHeld::StopSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &old_);
}

StopSignalsHeld::~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void setPendingFile(std::string path, bool keep) {
  // Rewritten only when it changes: a signal meanwhile sees it unset.
  if (path != pendingPath || signalPathSet == 0) {
    signalPathSet = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (path.size() < sizeof signalPath) {
      std::memcpy(signalPath, path.c_str(), path.size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      signalPathSet = 1;
    }
  }
  pendingPath = std::move(path);
  pendingKept = keep;
}

void clearPendingFile() {
  signalPathSet = 0;
  pendingPath.clear();
}

void setBeforeFatal(void (*before)()) { beforeFatal.store(before); }

void fatal(std::string_view text) {
  if (void (*before)() = beforeFatal.load(); before != nullptr) before();
  std::string line = "wrenmill: ";
  line += escapeControls(text);
  if (!pendingPath.empty()) {
    if (pendingKept) {
      line += " (the samples of the finished workloads are in " + escapeControls(pendingPath) + ")";
    } else {
      ::unlink(pendingPath.c_str());
    }
  }
  line += '\n';
  writeAll(STDERR_FILENO, line);
  // _Exit: no destructors and no exit handlers; the engine's files stay as
  // the last completed statement left them.
  std::_Exit(1);
}

}  // namespace wrenmill
