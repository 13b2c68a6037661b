// AES counter-mode kernels on x86 AES instructions: AES-NI with eight blocks in flight, and
// VAES on 512-bit registers with sixteen. Elsewhere the "available" checks are false.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/crypto/aes.h"

namespace nq::codecs {

bool AesNiAvailable();
bool AesVaesAvailable();
// Same contract as AesCtrXorBlocksPortable.
void AesNiCtrXorBlocks(const AesKey& key, std::uint64_t counter, std::uint8_t* data,
                       std::size_t blocks);
void AesVaesCtrXorBlocks(const AesKey& key, std::uint64_t counter, std::uint8_t* data,
                         std::size_t blocks);

}  // namespace nq::codecs
