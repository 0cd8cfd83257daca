// The optional file of every latency sample of a run (WRENMILL_SAMPLES):
// "phase,op,ns" and then one row per operation, in the order the samples
// were taken. Rows are buffered and written after a workload's timer
// stopped, by the reporter (report.h).
//
// The rows go to a new file beside PATH ("PATH.partial-XXXXXX"), renamed
// to PATH only when the run completes (when PATH is a symbolic link, beside
// and onto the file it names, so the link stays): a run that fails leaves an existing
// PATH as it was. The fatal line of such a run names the new file when it
// holds the rows of at least one finished workload, and removes it
// otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"

namespace wrenmill {

class SampleFile {
 public:
  SampleFile() = default;  // closed: writes nothing
  ~SampleFile();
  SampleFile(SampleFile&& o) noexcept;
  SampleFile& operator=(SampleFile&& o) noexcept;
  SampleFile(const SampleFile&) = delete;
  SampleFile& operator=(const SampleFile&) = delete;

  // Creates the new file beside `path` and writes the header. A `path`
  // that exists and is not a regular file (a directory, FIFO or device) is
  // refused before anything is created. On failure returns the fatal text
  // "cannot write samples to PATH: <reason>", PATH as given.
  Status open(const std::string& path);

  // Appends one row per sample of `phase`, numbered from 0, and writes them
  // all out before returning. Fails with the same text as open().
  Status write(std::string_view phase, std::span<const int64_t> ns);

  // Puts the file in place at the path given to open(), replacing what was
  // there. Fails with the same text as open().
  Status commit();

  // The new file the rows are written to until commit().
  const std::string& partialPath() const { return partial_; }

 private:
  Status flush();
  Error failure(int err) const;

  int fd_ = -1;          // owned; closed by the destructor
  std::string path_;     // as given, for messages
  std::string target_;   // the file replaced at commit(): path_, or what its link names
  std::string partial_;  // the new file beside path_, until commit()
  static constexpr size_t kBufSize = 1 << 16;
  std::unique_ptr<char[]> buf_;  // rows not yet written; kBufSize bytes, taken by open()
  size_t used_ = 0;              // bytes of buf_ in use
};

}  // namespace wrenmill
