// The latency buffer: room for every sample of a run, taken once before the
// first workload, so that appending inside a timed loop never allocates;
// and the rule for whether an in-memory run fits the machine at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "base/status.h"

namespace wrenmill {

// Bytes an in-memory store takes per operation of a run (N seed items, the
// write workload's N/4 more, their indexes and the engine's pages). Peak
// resident memory of "wrenmill ram N" grows by 71 to 75 bytes per
// operation from N = 10^5 to 4 * 10^6, 8 of them the latency buffer; this
// is the rest, rounded up for the deeper trees of larger counts.
inline constexpr uint64_t kMemoryStoreBytesPerOp = 72;

// The machine's physical memory in bytes (0 when it cannot be read).
uint64_t physicalMemory();

// Refuses, before anything is reserved or created, an in-memory run of `n`
// operations whose store and latency buffers (one, or two when the samples
// are kept) would not fit the machine's physical memory; `extraPerOp` more
// bytes of store per operation (the payloads) and `extraFixed` more in all
// (the payload pool, the key tables) count too. A count whose buffer alone
// does not fit is left to SampleBuf::reserve() to refuse.
Status checkMemoryRun(int64_t n, bool keepSamples, uint64_t extraPerOp = 0,
                      uint64_t extraFixed = 0);

// Bytes the shared in-memory store of a concurrent run of `n` operations
// may grow to: the larger of `engineLimit` (the engine's own limit for such
// a store) and what the seed needs (kMemoryStoreBytesPerOp, and
// `extraPerOp` for the payloads, per operation),
// but never more than `physical` less the latency buffers (one, or two
// when the samples are kept), so that writers running long end at the
// limit instead of in swapping or the out-of-memory killer. With
// `physical` unknown (0), the larger of the two.
uint64_t storeLimitFor(int64_t n, bool keepSamples, uint64_t physical, uint64_t engineLimit,
                       uint64_t extraPerOp = 0);

// Refuses, before anything is reserved or created, latency buffers for `n`
// samples (one, or two when the samples are kept) that together would not
// fit the machine's physical memory, with SampleBuf::reserve()'s text.
Status checkBuffers(int64_t n, bool keepSamples);

class SampleBuf {
 public:
  SampleBuf() = default;
  ~SampleBuf() { std::free(data_); }
  SampleBuf(SampleBuf&& o) noexcept;
  SampleBuf& operator=(SampleBuf&& o) noexcept;
  SampleBuf(const SampleBuf&) = delete;
  SampleBuf& operator=(const SampleBuf&) = delete;

  // Takes room for `n` samples and touches every page of it, so that no page
  // fault lands in a sample later. Fails, naming the cause, when `n` samples
  // do not fit this machine's memory.
  Status reserve(int64_t n);

  void clear() { size_.store(0, std::memory_order_relaxed); }
  // The caller keeps within the reserved room: no workload takes more samples
  // than the run's operation count.
  void push(int64_t ns) {
    const size_t i = size_.load(std::memory_order_relaxed);
    data_[i] = ns;
    size_.store(i + 1, std::memory_order_relaxed);
  }

  // Samples held. Another thread may read it while samples are pushed (the
  // progress line, progress.h): relaxed, so that a push costs what it did.
  size_t size() const { return size_.load(std::memory_order_relaxed); }
  std::span<int64_t> view() { return {data_, size()}; }

 private:
  int64_t* data_ = nullptr;      // owned, malloc'd
  std::atomic<size_t> size_{0};  // samples held
};

}  // namespace wrenmill
