// CRC-64 as the xz container uses it (ECMA-182 polynomial, reflected: 0xC96C5795D7870F42),
// the register starting at all ones and inverted at the end, like CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nq::codecs {

inline constexpr std::uint64_t kCrc64Init = ~std::uint64_t{0};

// Feeds length bytes into the raw register and returns it (slicing by eight bytes).
std::uint64_t Crc64Update(const void* data, std::size_t length, std::uint64_t state);

// The finished CRC-64 of a buffer.
inline std::uint64_t Crc64Of(const void* data, std::size_t length) {
  return Crc64Update(data, length, kCrc64Init) ^ kCrc64Init;
}

}  // namespace nq::codecs
