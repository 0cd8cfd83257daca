#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace wrenmill {
namespace {

// The file setPendingFile() registered, and whether a fatal exit keeps it.
std::string pendingPath;
bool pendingKept = false;

// Standard output was closed when the run started; /dev/null holds its place.
bool stdoutClosed = false;

}  // namespace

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

std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    }
  }
  return out;
}

void emitLine(std::string_view line) {
  if (stdoutClosed) fatal(systemError("write error", EBADF).text());
  must(writeAll(STDOUT_FILENO, line));
}

void setPendingFile(std::string path, bool keep) {
  pendingPath = std::move(path);
  pendingKept = keep;
}

void clearPendingFile() { pendingPath.clear(); }

void fatal(std::string_view text) {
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
