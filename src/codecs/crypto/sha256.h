// SHA-256 (FIPS 180-4), the strongest check an xz block can carry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nq::codecs {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  void Update(const void* data, std::size_t length);
  // Pads, finishes and returns the digest; the object is then spent until Reset.
  Digest Finish();
  void Reset() { *this = Sha256(); }

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t fill_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace nq::codecs
