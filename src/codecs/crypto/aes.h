// AES block encryption (FIPS-197) with 128, 192 and 256-bit keys. Only the forward cipher is
// here: the counter mode of encrypted ZIP entries never decrypts a block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nq::codecs {

inline constexpr std::size_t kAesBlockSize = 16;

// The expanded key: round keys as bytes in the order of the state (AES-NI loads them as they
// stand), rounds = 10, 12 or 14.
struct AesKey {
  alignas(16) std::array<std::uint8_t, 15 * kAesBlockSize> RoundKeys{};
  int Rounds = 0;
};

// False (and an empty key) for a key length other than 16, 24 or 32 bytes.
bool AesExpandKey(AesKey& key, const std::uint8_t* bytes, std::size_t length);

// One block, table-driven; in and out may be the same.
void AesEncryptBlockPortable(const AesKey& key, const std::uint8_t* in, std::uint8_t* out);

}  // namespace nq::codecs
