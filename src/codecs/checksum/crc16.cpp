/*
 * Continues a CRC-16/ARC register byte by byte through a 256-entry table built at compile time.
 */
#include "codecs/checksum/crc16.h"

#include <array>

namespace nq::codecs {
namespace {

constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    // Shifts the byte through eight reflected steps, XORing in 0xA001 whenever a one bit drops off
    // the low end.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}
constexpr auto kCrc16Table = MakeCrc16Table();

}  // namespace

std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    crc = static_cast<std::uint16_t>(kCrc16Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

}  // namespace nq::codecs
