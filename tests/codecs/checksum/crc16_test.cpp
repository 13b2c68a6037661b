/*
 * Checks Crc16Update as CRC-16/ARC: the check value of the nine digits, that two chained calls on
 * a split input give the one-call result, and that a zero-length update returns the state
 * unchanged.
 */
#include "codecs/checksum/crc16.h"

#include <gtest/gtest.h>

#include <string_view>

namespace nq::codecs {
namespace {

TEST(Crc16, CheckValueAndContinuation) {
  constexpr std::string_view kText = "123456789";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kText.data());
  EXPECT_EQ(Crc16Update(0, bytes, kText.size()), 0xBB3D);  // the published check value of CRC-16/ARC
  EXPECT_EQ(Crc16Update(Crc16Update(0, bytes, 4), bytes + 4, kText.size() - 4), 0xBB3D);
  EXPECT_EQ(Crc16Update(0x1234, bytes, 0), 0x1234);
}

}  // namespace
}  // namespace nq::codecs
