// The optional file of every latency sample of a run (WRENMILL_SAMPLES):
// "phase,op,ns" and then one row per operation, in the order the samples
// were taken. Rows are buffered and written after a phase's timer stopped.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace wrenmill {

class SampleFile {
 public:
  SampleFile() = default;  // closed: writes nothing
  ~SampleFile();
  SampleFile(SampleFile&& o) noexcept;
  SampleFile& operator=(SampleFile&& o) noexcept;
  SampleFile(const SampleFile&) = delete;
  SampleFile& operator=(const SampleFile&) = delete;

  // Creates or truncates `path` and writes the header. On failure returns
  // the fatal text "cannot write samples to PATH: <system error text>".
  std::expected<void, std::string> open(const std::string& path);

  bool isOpen() const { return fd_ >= 0; }

  // Appends one row per sample of `phase`, numbered from 0, and writes them
  // all out before returning. Fails with the same text as open().
  std::expected<void, std::string> write(std::string_view phase, std::span<const int64_t> ns);

 private:
  std::expected<void, std::string> flush();
  std::string failure(int err) const;

  int fd_ = -1;            // owned; closed by the destructor
  std::string path_;       // as given, for messages
  static constexpr size_t kBufSize = 1 << 16;
  std::unique_ptr<char[]> buf_;  // rows not yet written; kBufSize bytes, taken by open()
  size_t used_ = 0;              // bytes of buf_ in use
};

}  // namespace wrenmill
