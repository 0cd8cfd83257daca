// A preload library that makes the store's file I/O fail on cue, for tests
// of what a run does and leaves behind when the disk fails.
//
// Set in the environment of the process under test:
//   WRENMILL_FAULT_CALL   sync (fsync, fdatasync), write (write, pwrite*) or
//                         read (read, pread*)
//   WRENMILL_FAULT_ERRNO  the errno the failing calls report (a number)
//   WRENMILL_FAULT_SKIP   matching calls that still succeed once armed
//   WRENMILL_FAULT_ARM    arm only once a standard-output line starting
//                         with this text is written (unset: armed at start)
//   WRENMILL_FAULT_COUNT  a file that receives, at a normal exit, the number
//                         of sync calls made on the store's files
//   WRENMILL_FAULT_SYNC_MS  every sync of the store's files first sleeps this
//                         many milliseconds (then succeeds, unless a fault
//                         above fails it): a slow disk
// Only calls on files whose name contains "bench.db" are touched; once the
// fault fires, every later matching call fails too, like a dead disk.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind { kNone, kSync, kWrite, kRead };

struct Config {
  Kind kind = kNone;
  int err = EIO;
  long skip = 0;
  const char* arm = nullptr;  // line prefix that arms the fault
};

const Config& config() {
  static const Config c = [] {
    Config c;
    const char* call = std::getenv("WRENMILL_FAULT_CALL");
    if (call == nullptr) return c;
    if (std::strcmp(call, "sync") == 0) c.kind = kSync;
    if (std::strcmp(call, "write") == 0) c.kind = kWrite;
    if (std::strcmp(call, "read") == 0) c.kind = kRead;
    if (const char* e = std::getenv("WRENMILL_FAULT_ERRNO")) c.err = std::atoi(e);
    if (const char* s = std::getenv("WRENMILL_FAULT_SKIP")) c.skip = std::atol(s);
    c.arm = std::getenv("WRENMILL_FAULT_ARM");
    return c;
  }();
  return c;
}

std::atomic<bool> armed{false};
std::atomic<long> passed{0};
std::atomic<long> syncs{0};  // sync calls on store files

__attribute__((destructor)) void writeSyncCount() {
  const char* path = std::getenv("WRENMILL_FAULT_COUNT");
  if (path == nullptr) return;
  if (FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "%ld\n", syncs.load());
    std::fclose(f);
  }
}

// WRENMILL_FAULT_SYNC_MS: a slow disk's sync.
void slowSync() {
  static const long ms = [] {
    const char* v = std::getenv("WRENMILL_FAULT_SYNC_MS");
    return v == nullptr ? 0L : std::atol(v);
  }();
  if (ms > 0) usleep(useconds_t(ms * 1000));
}

bool onStore(int fd) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return std::strstr(target, "bench.db") != nullptr;
}

// True when this call must fail (errno is then set).
bool fails(Kind kind, int fd) {
  const Config& c = config();
  if (c.kind != kind || (c.arm != nullptr && !armed) || !onStore(fd)) return false;
  if (passed.fetch_add(1) < c.skip) return false;
  errno = c.err;
  return true;
}

void watchOutput(int fd, const void* buf, size_t n) {
  const char* arm = config().arm;
  if (fd == STDOUT_FILENO && arm != nullptr && n >= std::strlen(arm) &&
      std::memcmp(buf, arm, std::strlen(arm)) == 0)
    armed = true;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static auto f = real<int (*)(int)>("fsync");
  if (onStore(fd)) {
    ++syncs;
    slowSync();
  }
  return fails(kSync, fd) ? -1 : f(fd);
}
int fdatasync(int fd) {
  static auto f = real<int (*)(int)>("fdatasync");
  if (onStore(fd)) {
    ++syncs;
    slowSync();
  }
  return fails(kSync, fd) ? -1 : f(fd);
}
ssize_t write(int fd, const void* b, size_t n) {
  static auto f = real<ssize_t (*)(int, const void*, size_t)>("write");
  watchOutput(fd, b, n);
  return fails(kWrite, fd) ? -1 : f(fd, b, n);
}
ssize_t pwrite(int fd, const void* b, size_t n, off_t o) {
  static auto f = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return fails(kWrite, fd) ? -1 : f(fd, b, n, o);
}
ssize_t pwrite64(int fd, const void* b, size_t n, off_t o) {
  static auto f = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return fails(kWrite, fd) ? -1 : f(fd, b, n, o);
}
ssize_t read(int fd, void* b, size_t n) {
  static auto f = real<ssize_t (*)(int, void*, size_t)>("read");
  return fails(kRead, fd) ? -1 : f(fd, b, n);
}
ssize_t pread(int fd, void* b, size_t n, off_t o) {
  static auto f = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return fails(kRead, fd) ? -1 : f(fd, b, n, o);
}
ssize_t pread64(int fd, void* b, size_t n, off_t o) {
  static auto f = real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  return fails(kRead, fd) ? -1 : f(fd, b, n, o);
}

}  // extern "C"
