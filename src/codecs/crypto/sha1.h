// SHA-1 (RFC 3174). The block function picks the SHA extensions at run time where the
// processor has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nq::codecs {

inline constexpr std::size_t kSha1BlockSize = 64;
inline constexpr std::size_t kSha1DigestSize = 20;

using Sha1State = std::array<std::uint32_t, 5>;
using Sha1Digest = std::array<std::uint8_t, kSha1DigestSize>;

inline constexpr Sha1State kSha1Init = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                        0xC3D2E1F0};

struct Sha1 {
  Sha1State State = kSha1Init;
  std::array<std::uint8_t, kSha1BlockSize> Pending{};
  std::size_t PendingLength = 0;
  std::uint64_t Length = 0;  // bytes hashed so far, the pending ones included
};

void Sha1Update(Sha1& sha, const void* data, std::size_t length);
Sha1Digest Sha1Final(Sha1& sha);  // leaves sha spent
Sha1Digest Sha1Of(const void* data, std::size_t length);

// Runs whole 64-byte blocks through the state: the chosen kernel, and the portable one.
void Sha1Compress(Sha1State& state, const std::uint8_t* blocks, std::size_t count);
void Sha1CompressPortable(Sha1State& state, const std::uint8_t* blocks, std::size_t count);

}  // namespace nq::codecs
