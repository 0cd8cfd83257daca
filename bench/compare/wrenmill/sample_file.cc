/*
 * Writes latency samples as text rows through one fixed buffer, which goes to the descriptor when
 * nearly full and at the end of each write(). Until open() has obtained a descriptor, write()
 * succeeds and does nothing. Failures come back as text naming the path.
 */
#include "sample_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <expected>
#include <utility>

#include "output.h"
#include "status.h"

namespace wrenmill {
namespace {
constexpr std::string_view kHeader = "phase,op,ns\n";
// The longest row: a phase name, two 20-character integers, 2 commas, newline.
constexpr size_t kMaxRow = 64;
}  // namespace

SampleFile::~SampleFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor, so its destructor does not close the one now owned here.
SampleFile::SampleFile(SampleFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      path_(std::move(o.path_)),
      buf_(std::move(o.buf_)),
      used_(std::exchange(o.used_, 0)) {}

SampleFile& SampleFile::operator=(SampleFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    buf_ = std::move(o.buf_);
    used_ = std::exchange(o.used_, 0);
  }
  return *this;
}

std::string SampleFile::failure(int err) const {
  return "cannot write samples to " + path_ + ": " + errnoText(err);
}

std::expected<void, std::string> SampleFile::open(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return std::unexpected(failure(errno));
  buf_ = std::make_unique<char[]>(kBufSize);
  std::memcpy(buf_.get(), kHeader.data(), kHeader.size());
  used_ = kHeader.size();
  // Writing the header at once reports a full or unwritable target here instead of at the first
  // phase.
  return flush();
}

std::expected<void, std::string> SampleFile::flush() {
  if (int err = writeAll(fd_, std::string_view(buf_.get(), used_)); err != 0)
    return std::unexpected(failure(err));
  used_ = 0;
  return {};
}

std::expected<void, std::string> SampleFile::write(std::string_view phase,
                                                   std::span<const int64_t> ns) {
  if (fd_ < 0) return {};
  if (phase.size() > kMaxRow - 44) phase = phase.substr(0, kMaxRow - 44);
  for (size_t i = 0; i < ns.size(); ++i) {
    // One check per row is enough: at most 20 + 1 + 20 + 1 + 20 + 1 = 63 bytes follow, so neither
    // the copies nor to_chars can run out of room.
    if (kBufSize - used_ < kMaxRow) {
      if (auto f = flush(); !f) return f;
    }
    char* const start = buf_.get();
    char* const end = start + kBufSize;
    char* p = start + used_;
    std::memcpy(p, phase.data(), phase.size());
    p += phase.size();
    *p++ = ',';
    p = std::to_chars(p, end, uint64_t(i)).ptr;
    *p++ = ',';
    p = std::to_chars(p, end, ns[i]).ptr;
    *p++ = '\n';
    used_ = size_t(p - start);
  }
  return flush();
}

}  // namespace wrenmill
