/*
 * Weighs an operation count against the machine's physical memory and owns the buffer a run's
 * latencies go into. The checks and the store limit are arithmetic alone; SampleBuf::reserve() is
 * what allocates, and it must succeed before the first push(), which writes through the pointer
 * without a test. Products of a count and a byte size are formed in 128 bits or avoided by
 * dividing the memory instead.
 */
#include "args/samples.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace wrenmill {

// The source is left null and empty, so its destructor frees nothing.
SampleBuf::SampleBuf(SampleBuf&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(o.size_.exchange(0)) {}

SampleBuf& SampleBuf::operator=(SampleBuf&& o) noexcept {
  // Without this test a self-move would free the block and then take the same dangling pointer
  // back.
  if (this != &o) {
    std::free(data_);
    data_ = std::exchange(o.data_, nullptr);
    size_.store(o.size_.exchange(0));
  }
  return *this;
}

uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf() returns -1 on failure, which the unsigned casts would turn into a huge size.
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

Status checkMemoryRun(int64_t n, bool keepSamples, uint64_t extraPerOp, uint64_t extraFixed) {
  if (n <= 0) return Status();
  const uint64_t count = uint64_t(n);
  const uint64_t physical = physicalMemory();
  // Unknown memory (0) makes the quotient 0, so every positive count leaves here unrefused.
  if (count > physical / sizeof(int64_t)) return Status();
  // With samples kept this is 72 + 16 = 88 bytes, so 1,000,000 operations without extras need
  // 88,000,000 bytes, printed as 83 MiB.
  const uint64_t perOp = kMemoryStoreBytesPerOp + sizeof(int64_t) * (keepSamples ? 2 : 1);
  const unsigned __int128 need = static_cast<unsigned __int128>(count) * perOp +
                                 static_cast<unsigned __int128>(count) * extraPerOp + extraFixed;
  if (need <= physical) return Status();
  constexpr uint64_t kMiB = 1024 * 1024;
  return layerError("cannot run " + std::to_string(n) +
                    " operations in memory: the store and its latency samples would need "
                    "about " +
                    std::to_string(uint64_t(need / kMiB)) + " MiB, and the machine has " +
                    std::to_string(physical / kMiB) + " MiB in all");
}

uint64_t storeLimitFor(int64_t n, bool keepSamples, uint64_t physical, uint64_t engineLimit,
                       uint64_t extraPerOp) {
  const uint64_t count = n > 0 ? uint64_t(n) : 0;
  const unsigned __int128 need = static_cast<unsigned __int128>(count) * kMemoryStoreBytesPerOp +
                                 static_cast<unsigned __int128>(count) * extraPerOp;
  // Within int64_t, as the engine takes it.
  const unsigned __int128 wanted = std::min<unsigned __int128>(
      need > engineLimit ? need : engineLimit, uint64_t(std::numeric_limits<int64_t>::max()));
  if (physical == 0) return uint64_t(wanted);
  const unsigned __int128 buffers =
      static_cast<unsigned __int128>(count) * sizeof(int64_t) * (keepSamples ? 2 : 1);
  // Compared first because the unsigned subtraction would wrap. With 100,000 bytes of memory and
  // 1,000 operations keeping samples, the buffers take 16,000 and the store may have at most
  // 84,000.
  const unsigned __int128 room = buffers < physical ? physical - buffers : 0;
  return uint64_t(wanted < room ? wanted : room);
}

Status checkBuffers(int64_t n, bool keepSamples) {
  if (n <= 0) return Status();
  const uint64_t physical = physicalMemory();
  const uint64_t buffers = keepSamples ? 2 : 1;
  if (uint64_t(n) <= physical / (sizeof(int64_t) * buffers)) return Status();
  return layerError("cannot reserve memory for " + std::to_string(n) +
                    " latency samples: the machine has " +
                    std::to_string(physical / (1024 * 1024)) + " MiB in all");
}

Status SampleBuf::reserve(int64_t n) {
  if (n < 0) n = 0;
  const uint64_t count = uint64_t(n);
  // Memory the buffer may take: the machine's physical memory. Beyond it
  // the run could only end in swapping or the out-of-memory killer.
  const long pageSize = sysconf(_SC_PAGESIZE);
  const uint64_t physical = physicalMemory();
  if (count > physical / sizeof(int64_t)) {
    return layerError("cannot reserve memory for " + std::to_string(n) +
                      " latency samples: the machine has " +
                      std::to_string(physical / (1024 * 1024)) + " MiB in all");
  }
  // A count of 0 still takes one element, which keeps `bytes - 1` below a valid offset.
  const size_t bytes = (count == 0 ? 1 : count) * sizeof(int64_t);
  auto* p = static_cast<int64_t*>(std::malloc(bytes));
  if (p == nullptr) {
    return layerError("cannot reserve memory for " + std::to_string(n) +
                      " latency samples: out of memory");
  }
  // Writes through a volatile pointer, one per page: a plain memset after
  // malloc may be merged into calloc, whose fresh pages stay untouched
  // until the first sample lands on each of them, inside a timer.
  const size_t step = pageSize > 0 ? size_t(pageSize) : 4096;
  volatile char* touch = reinterpret_cast<volatile char*>(p);
  for (size_t off = 0; off < bytes; off += step) touch[off] = 0;
  // malloc's block need not start on a page boundary, so the steps above can miss the page holding
  // its tail.
  touch[bytes - 1] = 0;
  // The old block goes only once the new one is in hand, so a failed reserve() leaves the earlier
  // samples intact.
  std::free(data_);
  data_ = p;
  clear();
  return Status();
}

}  // namespace wrenmill
