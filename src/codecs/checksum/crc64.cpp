/*
 * Runs the xz CRC-64 register over a buffer, using the carry-less folding kernel where the
 * processor has it and otherwise a slicing-by-eight loop over tables built at compile time.
 */
#include "codecs/checksum/crc64.h"

#include <array>

namespace nq::codecs {
namespace {

constexpr std::uint64_t kCrc64Polynomial = 0xC96C5795D7870F42;

using Crc64Tables = std::array<std::array<std::uint64_t, 256>, 8>;

// Table k gives the register change of a byte followed by k zero bytes.
constexpr Crc64Tables MakeTables() {
  Crc64Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint64_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kCrc64Polynomial : c >> 1;
    t[0][i] = c;
  }
  // Table k is table k-1 pushed through one more zero byte, so one 8-byte round needs eight
  // independent lookups.
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr Crc64Tables kTables = MakeTables();

}  // namespace

std::uint64_t Crc64Update(const void* data, std::size_t length, std::uint64_t state) {
  // Chosen on the first call and kept for the rest of the process.
  static const auto kernel = Crc64ClmulAvailable() ? Crc64FoldClmul : Crc64UpdatePortable;
  return kernel(data, length, state);
}

std::uint64_t Crc64UpdatePortable(const void* data, std::size_t length, std::uint64_t state) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t c = state;
  for (; length >= 8; length -= 8, p += 8) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];  // little-endian load
    // The whole 64-bit register is XORed into the eight bytes, where CRC-32 covers only four.
    c ^= v;
    c = kTables[7][c & 0xFF] ^ kTables[6][(c >> 8) & 0xFF] ^ kTables[5][(c >> 16) & 0xFF] ^
        kTables[4][(c >> 24) & 0xFF] ^ kTables[3][(c >> 32) & 0xFF] ^
        kTables[2][(c >> 40) & 0xFF] ^ kTables[1][(c >> 48) & 0xFF] ^ kTables[0][c >> 56];
  }
  for (; length > 0; --length) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

}  // namespace nq::codecs
