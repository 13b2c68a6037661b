// The extra blocks beyond sizes: WinZip AES, Unicode path, NTFS and extended-timestamp times,
// including blocks too short or of an unknown form, which are passed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/read_extra.h"

namespace nq::archive {
namespace {

std::vector<std::uint8_t> Block(std::uint16_t tag, const std::string& data) {
  std::string b;
  b += static_cast<char>(tag & 0xFF);
  b += static_cast<char>(tag >> 8);
  b += static_cast<char>(data.size() & 0xFF);
  b += static_cast<char>(data.size() >> 8);
  b += data;
  return {b.begin(), b.end()};
}

ExtraDetails Details(const std::vector<std::vector<std::uint8_t>>& blocks) {
  std::vector<std::uint8_t> extra;
  for (const auto& b : blocks) extra.insert(extra.end(), b.begin(), b.end());
  SizeFields fields;
  ExtraDetails details;
  ReadExtra(extra, HeaderKind::Local, fields, &details);
  return details;
}

TEST(ExtraDetails, ReadsEachBlockAndPassesOverMalformedOnes) {
  using std::string_literals::operator""s;
  const ExtraDetails aes = Details({Block(0x9901, "\x02\x00" "AE\x03\x08\x00"s)});
  EXPECT_TRUE(aes.HasAes);
  EXPECT_EQ(aes.Aes.Version, 2);
  EXPECT_EQ(aes.Aes.KeyBits(), 256);
  EXPECT_EQ(aes.Aes.Method, 8);
  EXPECT_EQ(aes.Aes.Overhead(), 16u + 2 + 10);
  EXPECT_FALSE(Details({Block(0x9901, "\x02\x00" "XY\x03\x08\x00"s)}).HasAes);  // other vendor
  EXPECT_FALSE(Details({Block(0x9901, "\x02\x00" "AE\x03"s)}).HasAes);          // too short
  EXPECT_FALSE(Details({Block(0x9901, "\x02\x00" "AE\x04\x08\x00"s)}).Aes.Valid());

  const ExtraDetails path = Details({Block(0x7075, "\x01\x78\x56\x34\x12" "na\xc3\xafve"s)});
  EXPECT_TRUE(path.HasUnicodePath);
  EXPECT_EQ(path.UnicodePathCrc, 0x12345678u);
  EXPECT_EQ(path.UnicodePath, "na\xc3\xafve");
  EXPECT_FALSE(Details({Block(0x7075, "\x02\x78\x56\x34\x12x"s)}).HasUnicodePath);  // version 2

  // 2009-02-13 23:31:31 UTC both ways; NTFS wins over an extended timestamp.
  const std::string unixTime = "\x01\xd3\x02\x96\x49"s;
  const std::string ntfs = "\0\0\0\0\x01\x00\x18\x00"s + "\x80\x8b\x2f\x33\x33\x8e\xc9\x01"s +
                           std::string(16, '\0');
  EXPECT_EQ(Details({Block(0x5455, unixTime)}).ModTime, 1234567891);
  const ExtraDetails both = Details({Block(0x5455, "\x01\x00\x00\x00\x00"s), Block(0x000A, ntfs)});
  EXPECT_EQ(both.ModTime, 1234567891);
  EXPECT_FALSE(Details({Block(0x5455, "\x02\xd3\x02\x96\x49"s)}).HasModTime);  // no mtime bit
  EXPECT_FALSE(Details({Block(0x000A, "\0\0\0\0\x01\x00\x08\x00"s)}).HasModTime);  // cut short
}

}  // namespace
}  // namespace nq::archive
