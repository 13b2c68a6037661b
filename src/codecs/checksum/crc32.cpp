/*
 * Runs the ZIP CRC-32 register over a buffer, with the kernel chosen once per process: a
 * carry-less folding kernel or a portable slicing-by-eight loop. The eight slice tables are
 * derived from the single-byte table at compile time.
 */
#include "codecs/checksum/crc32.h"

#include <cstring>

#include "codecs/checksum/crc32_folding.h"

namespace nq::codecs {
namespace {

// Eight tables: table k gives the effect of a byte followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSliceTables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  t[0] = kCrcTable;
  for (int k = 1; k < 8; ++k) {
    // Table k is table k-1 advanced by one more zero byte: shift right eight and fold the dropped
    // low byte back through the base table.
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ kCrcTable[t[k - 1][i] & 0xFF];
  }
  return t;
}
constexpr auto kSlice = MakeSliceTables();

std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

using CrcKernel = std::uint32_t (*)(const void*, std::size_t, std::uint32_t);

CrcKernel ChooseKernel() {
  if (CrcFoldingAvx512Available()) return CrcFoldAvx512;
  if (CrcFoldingClmulAvailable()) return CrcFoldClmul;
  return CrcUpdate32Portable;
}

}  // namespace

std::uint32_t CrcUpdate32Portable(const void* data, std::size_t length, std::uint32_t state) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (length >= 8) {
    // The register is XORed into the first four bytes only. The last four enter without it and
    // take the tables for fewer trailing zero bytes.
    const std::uint32_t lo = LoadLe32(p) ^ state;
    const std::uint32_t hi = LoadLe32(p + 4);
    state = kSlice[7][lo & 0xFF] ^ kSlice[6][(lo >> 8) & 0xFF] ^ kSlice[5][(lo >> 16) & 0xFF] ^
            kSlice[4][lo >> 24] ^ kSlice[3][hi & 0xFF] ^ kSlice[2][(hi >> 8) & 0xFF] ^
            kSlice[1][(hi >> 16) & 0xFF] ^ kSlice[0][hi >> 24];
    p += 8;
    length -= 8;
  }
  while (length-- > 0) state = CrcStep(state, *p++);
  return state;
}

std::uint32_t CrcUpdate32(const void* data, std::int64_t length, std::uint32_t state) {
  if (length <= 0) return state;
  // The static local picks the kernel on the first call and keeps it for every later one.
  static const CrcKernel kernel = ChooseKernel();
  return kernel(data, static_cast<std::size_t>(length), state);
}

}  // namespace nq::codecs
