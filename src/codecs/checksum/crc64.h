// CRC-64 as the xz container uses it (ECMA-182 polynomial, reflected: 0xC96C5795D7870F42),
// the register starting at all ones and inverted at the end, like CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nq::codecs {

inline constexpr std::uint64_t kCrc64Init = ~std::uint64_t{0};

// Feeds length bytes into the raw register and returns it; folds with carry-less
// multiplication where the processor has it.
std::uint64_t Crc64Update(const void* data, std::size_t length, std::uint64_t state);

// The table form (slicing by eight bytes), and the folding form (crc64_folding.cpp) with its
// processor check.
std::uint64_t Crc64UpdatePortable(const void* data, std::size_t length, std::uint64_t state);
bool Crc64ClmulAvailable();
std::uint64_t Crc64FoldClmul(const void* data, std::size_t length, std::uint64_t state);

// The finished CRC-64 of a buffer.
inline std::uint64_t Crc64Of(const void* data, std::size_t length) {
  return Crc64Update(data, length, kCrc64Init) ^ kCrc64Init;
}

}  // namespace nq::codecs
