#include "report/sample_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/output.h"
#include "base/status.h"

namespace wrenmill {
namespace {
constexpr std::string_view kHeader = "phase,op,ns\n";
// The longest row: a phase name, two 20-character integers, 2 commas, newline.
constexpr size_t kMaxRow = 64;
}  // namespace

SampleFile::~SampleFile() {
  if (fd_ >= 0) ::close(fd_);
  // Never put in place: the run chose not to keep it.
  if (!partial_.empty()) {
    ::unlink(partial_.c_str());
    clearPendingFile();
  }
}

SampleFile::SampleFile(SampleFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      path_(std::move(o.path_)),
      target_(std::move(o.target_)),
      partial_(std::exchange(o.partial_, std::string())),
      buf_(std::move(o.buf_)),
      used_(std::exchange(o.used_, 0)) {}

SampleFile& SampleFile::operator=(SampleFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    if (!partial_.empty()) ::unlink(partial_.c_str());
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    target_ = std::move(o.target_);
    partial_ = std::exchange(o.partial_, std::string());
    buf_ = std::move(o.buf_);
    used_ = std::exchange(o.used_, 0);
  }
  return *this;
}

Error SampleFile::failure(int err) const {
  return systemError("cannot write samples to " + path_, err);
}

Status SampleFile::open(const std::string& path) {
  path_ = path;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return failure(EISDIR);
    return layerError("cannot write samples to " + path_ + ": not a regular file");
  }
  // A link is written through: the file it names is replaced, the link
  // itself stays. A link that names nothing is replaced like a missing file.
  target_ = path;
  struct stat lst;
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
      target_ = real;
      std::free(real);
    }
  }
  std::string partial = target_ + ".partial-XXXXXX";
  {
    // No stop signal between the file's creation and its registration.
    StopSignalsHeld held;
    fd_ = ::mkostemp(partial.data(), O_CLOEXEC);
    if (fd_ < 0) return failure(errno);
    setPendingFile(partial, false);
  }
  partial_ = std::move(partial);
  // As an ordinary new file: 0644 less the umask, not mkostemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0644 & ~mask);
  buf_ = std::make_unique<char[]>(kBufSize);
  std::memcpy(buf_.get(), kHeader.data(), kHeader.size());
  used_ = kHeader.size();
  return flush();
}

Status SampleFile::flush() {
  if (Status s = writeAll(fd_, std::string_view(buf_.get(), used_)); !s.ok())
    return failure(s.error().sysErrno);
  used_ = 0;
  return Status();
}

Status SampleFile::write(std::string_view phase, std::span<const int64_t> ns) {
  if (fd_ < 0) return Status();
  if (phase.size() > kMaxRow - 44) phase = phase.substr(0, kMaxRow - 44);
  for (size_t i = 0; i < ns.size(); ++i) {
    if (kBufSize - used_ < kMaxRow) {
      if (Status f = flush(); !f.ok()) return f;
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
  if (Status f = flush(); !f.ok()) return f;
  // A workload's rows are all out: a failure from here on keeps the file.
  setPendingFile(partial_, true);
  return Status();
}

Status SampleFile::commit() {
  if (fd_ < 0) return Status();
  if (::rename(partial_.c_str(), target_.c_str()) != 0) return failure(errno);
  clearPendingFile();
  ::close(fd_);
  fd_ = -1;
  partial_.clear();
  return Status();
}

}  // namespace wrenmill
