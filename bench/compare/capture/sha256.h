// SHA-256 (FIPS 180-4), small and dependency-free: the capture hashes its
// files for the manifest and derives redacted values from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace capture {

class Sha256 {
 public:
  Sha256() noexcept;
  void update(const void* data, std::size_t len) noexcept;
  std::array<std::uint8_t, 32> finish() noexcept;

 private:
  void block(const std::uint8_t* p) noexcept;
  std::uint32_t h_[8];
  std::uint8_t buf_[64];
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

// Lower-case hex of `len` bytes.
std::string to_hex(const std::uint8_t* p, std::size_t len);

// Lower-case hex digest of `data`.
std::string sha256_hex(std::string_view data);

}  // namespace capture
