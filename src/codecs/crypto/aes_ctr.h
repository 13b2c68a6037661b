// AES in counter mode as encrypted ZIP entries use it: the counter block is a 16-byte
// little-endian integer starting at 1, the key stream is the encryption of each counter
// block, and data = data XOR key stream (the last block may be short). The same call
// enciphers and deciphers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/crypto/aes.h"

namespace nq::codecs {

struct AesCtr {
  AesKey Key;
  std::uint64_t Counter = 1;  // the next counter block (entries never reach 2^64 blocks)
  std::array<std::uint8_t, kAesBlockSize> Stream{};  // key stream of the last block made
  std::size_t Used = kAesBlockSize;                  // bytes of Stream already spent
};

// False for a key length other than 16, 24 or 32 bytes.
bool AesCtrStart(AesCtr& ctr, const std::uint8_t* key, std::size_t length);
void AesCtrXor(AesCtr& ctr, std::uint8_t* data, std::size_t length);

// Whole blocks with counters counter, counter + 1, ...: the portable kernel.
void AesCtrXorBlocksPortable(const AesKey& key, std::uint64_t counter, std::uint8_t* data,
                             std::size_t blocks);

}  // namespace nq::codecs
