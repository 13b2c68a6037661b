// CRC-32 as the ZIP format uses it (reflected polynomial 0xEDB88320). The engine keeps the raw
// register: it starts at 0xFFFFFFFF and the caller XORs it with 0xFFFFFFFF at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nq::codecs {

inline constexpr std::uint32_t kCrcPolynomial = 0xEDB88320;
inline constexpr std::uint32_t kCrcInit = 0xFFFFFFFF;

namespace detail {
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
    table[i] = c;
  }
  return table;
}
}  // namespace detail

inline constexpr std::array<std::uint32_t, 256> kCrcTable = detail::MakeCrcTable();

// One byte of the table method; the cipher's key update uses it too.
constexpr std::uint32_t CrcStep(std::uint32_t state, std::uint8_t byte) {
  return kCrcTable[(state ^ byte) & 0xFF] ^ (state >> 8);
}

// Feeds length bytes into the register and returns it; a length of 0 or less changes nothing.
// Uses carry-less multiplication where the processor has it.
std::uint32_t CrcUpdate32(const void* data, std::int64_t length, std::uint32_t state);

// The table-driven form without processor extensions (slicing by eight bytes).
std::uint32_t CrcUpdate32Portable(const void* data, std::size_t length, std::uint32_t state);

// The finished CRC-32 of a buffer (start, feed, final XOR).
inline std::uint32_t Crc32Of(const void* data, std::size_t length) {
  return CrcUpdate32(data, static_cast<std::int64_t>(length), kCrcInit) ^ kCrcInit;
}

}  // namespace nq::codecs
