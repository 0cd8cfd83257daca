// The machine's synchronous-write limit: back-to-back pairs of one write
// (4 KiB unless KIB says otherwise) and fdatasync on a file in DIR, the
// least a durable commit costs. "append" grows the file like a fresh log;
// "overwrite" cycles through 1000 blocks like a log reused after
// checkpoints.
//
//   wrenmill_syncrate DIR [seconds] [append|overwrite] [KIB]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wrenmill_syncrate DIR [seconds] [append|overwrite] [KIB]\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
  const bool overwrite = argc > 3 && std::strcmp(argv[3], "overwrite") == 0;
  const std::string path = std::string(argv[1]) + "/syncrate.tmp";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    std::perror(path.c_str());
    return 1;
  }
  const long kib = argc > 4 ? std::atol(argv[4]) : 4;
  if (kib < 1 || kib > 1024) {
    std::fprintf(stderr, "wrenmill_syncrate: KIB must be 1 to 1024\n");
    return 2;
  }
  std::vector<char> buf(size_t(kib) * 1024, 'w');
  const long size = long(buf.size());
  const char* block = buf.data();
  constexpr long kBlocks = 1000;
  if (overwrite) {  // lay the blocks down first, as a reused log has them
    for (long b = 0; b < kBlocks; ++b)
      if (pwrite(fd, block, size, b * size) != size) return 1;
    fdatasync(fd);
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  long pairs = 0;
  double elapsed = 0;
  while (elapsed < seconds) {
    const long block_no = overwrite ? pairs % kBlocks : pairs;
    if (pwrite(fd, block, size, block_no * size) != size || fdatasync(fd) != 0) {
      std::perror("write+fdatasync");
      unlink(path.c_str());
      return 1;
    }
    ++pairs;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  close(fd);
  unlink(path.c_str());
  std::printf("%s %ld KiB: %ld pairs in %.2f s: %.0f write+fdatasync/s\n",
              overwrite ? "overwrite" : "append", kib, pairs, elapsed, pairs / elapsed);
  return 0;
}
