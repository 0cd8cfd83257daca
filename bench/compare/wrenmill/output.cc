#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace wrenmill {

int writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t w = ::write(fd, s.data(), s.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    s.remove_prefix(static_cast<size_t>(w));
  }
  return 0;
}

void emitLine(std::string_view line) {
  if (int err = writeAll(STDOUT_FILENO, line); err != 0) fatal("write error: " + errnoText(err));
}

void fatal(std::string_view text) {
  std::string line = "wrenmill: ";
  line += text;
  line += '\n';
  writeAll(STDERR_FILENO, line);
  // _Exit: no destructors and no exit handlers; the engine's files stay as
  // the last completed statement left them.
  std::_Exit(1);
}

}  // namespace wrenmill
