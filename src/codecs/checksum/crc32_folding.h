// CRC-32 by folding 128-bit lanes with carry-less multiplication (x86 PCLMULQDQ, and
// VPCLMULQDQ on 512-bit registers). Elsewhere the "available" checks are false.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nq::codecs {

bool CrcFoldingClmulAvailable();
bool CrcFoldingAvx512Available();
// Same contract as CrcUpdate32Portable; short inputs fall back to it.
std::uint32_t CrcFoldClmul(const void* data, std::size_t length, std::uint32_t state);
std::uint32_t CrcFoldAvx512(const void* data, std::size_t length, std::uint32_t state);

}  // namespace nq::codecs
