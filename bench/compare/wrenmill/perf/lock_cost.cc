// What one shared lock and its release cost on this machine: the pair of
// fcntl(F_SETLK) calls the engine makes around a read transaction in WAL
// mode, on a byte of a file in DIR, timed over many pairs.
//   wrenmill_lock_cost DIR [PAIRS]
// prints "fcntl lock+unlock pair: <ns> ns (<pairs> pairs)".
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wrenmill_lock_cost DIR [PAIRS]\n");
    return 2;
  }
  const long pairs = argc > 2 ? std::atol(argv[2]) : 1000000;
  const std::string path = std::string(argv[1]) + "/lock-cost.tmp";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || pairs <= 0) {
    std::perror(path.c_str());
    return 1;
  }
  struct flock lk = {};
  lk.l_whence = SEEK_SET;
  lk.l_start = 120;  // one byte, as a WAL-index read mark is
  lk.l_len = 1;
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < pairs; ++i) {
    lk.l_type = F_RDLCK;
    fcntl(fd, F_SETLK, &lk);
    lk.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &lk);
  }
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  close(fd);
  unlink(path.c_str());
  std::printf("fcntl lock+unlock pair: %.0f ns (%ld pairs)\n", double(ns) / double(pairs), pairs);
  return 0;
}
