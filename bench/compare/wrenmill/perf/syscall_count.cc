// A preload library that counts, per thread, the fcntl and pread calls of
// the process it is loaded into, and prints each thread's counts when the
// thread ends:
//   syscalls tid <tid> fcntl <calls> pread <calls>
// The engine takes and drops its file and WAL-index locks with fcntl and
// reads pages with pread, so these show what a read costs in system calls,
// e.g. a reader alone against one beside a writer:
//   LD_PRELOAD=build/bench/compare/wrenmill/perf/libwrenmill_syscall_count.so
//   ./build/wrenmill --readers 1 --writers 1 durable 10000 DIR
// A concurrent run starts its worker threads readers first, so their ids
// ascend in that order after the main thread's.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

struct Counts {
  uint64_t fcntl = 0;
  uint64_t pread = 0;
  ~Counts() {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "syscalls tid %ld fcntl %llu pread %llu\n",
                                static_cast<long>(syscall(SYS_gettid)),
                                static_cast<unsigned long long>(fcntl),
                                static_cast<unsigned long long>(pread));
    if (n > 0) (void)!write(STDERR_FILENO, line, static_cast<size_t>(n));
  }
};
thread_local Counts counts;

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using Fcntl = int (*)(int, int, ...);

// Counts the call and passes it on, its third argument (whatever its type)
// as it came.
int countedFcntl(Fcntl real, int fd, int cmd, va_list ap) {
  void* arg = va_arg(ap, void*);
  ++counts.fcntl;
  return real(fd, cmd, arg);
}

}  // namespace

extern "C" int fcntl(int fd, int cmd, ...) {
  static auto real = next<Fcntl>("fcntl");
  va_list ap;
  va_start(ap, cmd);
  const int rc = countedFcntl(real, fd, cmd, ap);
  va_end(ap);
  return rc;
}

// glibc's headers turn fcntl into fcntl64 for 64-bit file offsets.
extern "C" int fcntl64(int fd, int cmd, ...) {
  static auto real = next<Fcntl>("fcntl64");
  va_list ap;
  va_start(ap, cmd);
  const int rc = countedFcntl(real, fd, cmd, ap);
  va_end(ap);
  return rc;
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t at) {
  static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  ++counts.pread;
  return real(fd, buf, n, at);
}

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  ++counts.pread;
  return real(fd, buf, n, at);
}
