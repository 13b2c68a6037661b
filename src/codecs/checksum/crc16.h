// CRC-16/ARC (polynomial 0x8005 reflected as 0xA001, initial value 0): the checksum of ARC,
// LHA and ZOO members.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nq::codecs {

// Continues crc over count bytes.
std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count);

}  // namespace nq::codecs
