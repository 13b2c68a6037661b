// The CRC-16 of LHA members and headers, kept as it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/checksum/crc16.h"

namespace nq::archive {

class LhaCrc16 {
 public:
  void Add(const std::uint8_t* data, std::size_t size) { value_ = codecs::Crc16Update(value_, data, size); }
  std::uint16_t Value() const { return value_; }

 private:
  std::uint16_t value_ = 0;
};

}  // namespace nq::archive
