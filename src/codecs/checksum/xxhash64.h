// XXH64, the 64-bit hash whose low 32 bits close a Zstandard frame that asks for a checksum.
// Fed in pieces of any size; Digest() does not disturb the running state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nq::codecs {

class Xxh64 {
 public:
  explicit Xxh64(std::uint64_t seed = 0) { Reset(seed); }

  void Reset(std::uint64_t seed = 0);
  void Update(const std::uint8_t* data, std::size_t size);
  std::uint64_t Digest() const;

 private:
  std::uint64_t acc_[4];
  std::uint64_t seed_;
  std::uint64_t total_;
  std::uint8_t pending_[32];  // input not yet making a whole 32-byte stripe
  std::size_t pendingSize_;
};

}  // namespace nq::codecs
