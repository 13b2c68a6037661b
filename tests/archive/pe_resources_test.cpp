#include "archive/pe_resources.h"

#include <gtest/gtest.h>

#include <random>

#include "pe_builder.h"

namespace nq::archive {
namespace {

using testing::BuildPeWithStrings;

TEST(PeStringResources, ReadsStringsAcrossBlocks) {
  auto image = BuildPeWithStrings({{1, "2048"}, {2, "x"}, {17, "seventeen"}});
  MemoryByteSource source(image.bytes);
  const PeStringResources resources(source);
  ASSERT_TRUE(resources.Valid());
  EXPECT_EQ(resources.LoadString(1), u"2048");
  EXPECT_EQ(resources.LoadString(17), u"seventeen");
  EXPECT_EQ(resources.LoadString(3), u"");  // present block, empty slot
  EXPECT_FALSE(resources.LoadString(40).has_value());
  // The executable path reads at most five characters.
  EXPECT_EQ(LoadShortResourceString(resources, 17), "seven");
  EXPECT_EQ(LoadShortResourceString(resources, 40), "");
}

TEST(PeStringResources, NotAnImageHasNoResources) {
  const std::vector<std::vector<std::uint8_t>> samples = {
      {}, {'M', 'Z'}, std::vector<std::uint8_t>(64, 0), std::vector<std::uint8_t>(4096, 'M')};
  for (const auto& bytes : samples) {
    MemoryByteSource source(bytes);
    EXPECT_FALSE(PeStringResources(source).Valid());
  }
}

// Corrupting any byte of the headers and the resource tree must give a string or nothing,
// never a read outside the image or an allocation as large as a field claims.
TEST(PeStringResources, CorruptedImagesNeverMisbehave) {
  const auto image = BuildPeWithStrings({{1, "12345"}, {5, "7"}});
  std::mt19937 rng(11);
  for (int round = 0; round < 4000; ++round) {
    auto bytes = image.bytes;
    std::uniform_int_distribution<std::size_t> at(0, image.resourceAt + 0x100);
    for (int k = 0; k < 1 + round % 4; ++k) {
      std::size_t pos = at(rng) % bytes.size();
      bytes[pos] = static_cast<std::uint8_t>(rng());
    }
    MemoryByteSource source(bytes);
    const PeStringResources resources(source);
    for (std::uint32_t id = 1; id <= 7; ++id) {
      const auto text = resources.LoadString(id);
      if (text) {
        EXPECT_LE(text->size(), 65535u);
      }
    }
  }
}

}  // namespace
}  // namespace nq::archive
