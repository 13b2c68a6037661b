// The CRC-16 of LHA members and headers (polynomial 0x8005, reflected, starting at 0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nq::archive {

namespace lha_detail {
constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}
inline constexpr std::array<std::uint16_t, 256> kCrc16Table = MakeCrc16Table();
}  // namespace lha_detail

class LhaCrc16 {
 public:
  void Add(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
      value_ = static_cast<std::uint16_t>((value_ >> 8) ^
                                          lha_detail::kCrc16Table[(value_ ^ data[i]) & 0xFF]);
  }
  std::uint16_t Value() const { return value_; }

 private:
  std::uint16_t value_ = 0;
};

}  // namespace nq::archive
