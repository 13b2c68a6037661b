// Method 14 (LZMA): entries made by liblzma decode to the same bytes, with and without the end
// marker, over every lc/lp/pb shape, small dictionaries that wrap, and input in small pieces;
// damaged, cut and mis-sized entries fail with an error and never write past the entry's size.
#include <gtest/gtest.h>

#include "codecs/lzma/lzma_io.h"
#include "codecs/lzma/lzma_test_support.h"

namespace nq::codecs::testing {
namespace {

constexpr std::uint32_t kLzma = 14;
constexpr std::uint16_t kEndMarkerFlag = 2;

#ifdef NQ_HAVE_LIBLZMA

struct RoundTrip {
  const char* kind;
  std::size_t size;
  LzmaShape shape;
  std::uint32_t readChunk;
};

TEST(LzmaEntry, DecodesWhatLiblzmaEncodes) {
  const RoundTrip cases[] = {
      {"text", 0, {}, 0xFFFFFFFF},
      {"text", 1, {}, 0xFFFFFFFF},
      {"text", 100000, {}, 0xFFFFFFFF},
      {"random", 70000, {}, 0xFFFFFFFF},
      {"runs", 300000, {}, 0xFFFFFFFF},
      {"binary", 400000, {}, 0xFFFFFFFF},
      {"binary", 200000, {0, 2, 0, 1u << 16, 6}, 0xFFFFFFFF},
      {"text", 200000, {4, 0, 4, 1u << 16, 6}, 0xFFFFFFFF},
      {"binary", 150000, {0, 4, 2, 1u << 16, 9}, 0xFFFFFFFF},
      // A dictionary far smaller than the entry: the circular buffer wraps many times.
      {"text", 500000, {3, 0, 2, 4096, 6}, 0xFFFFFFFF},
      {"binary", 300000, {3, 0, 2, 4096, 1}, 7},  // input in 7-byte pieces
      // A dictionary of megabytes (a buffer mapped from the system) that wraps twice.
      {"text", 9u << 20, {3, 0, 2, 4u << 20, 1}, 0xFFFFFFFF},
  };
  for (const RoundTrip& c : cases) {
    for (const bool marker : {false, true}) {
      SCOPED_TRACE(std::string(c.kind) + " size " + std::to_string(c.size) + " lc " +
                   std::to_string(c.shape.lc) + (marker ? " marker" : ""));
      const auto data = SampleData(c.kind, c.size);
      const auto packed = MakeLzmaEntry(data, marker, c.shape);
      ASSERT_FALSE(packed.empty());
      const auto out = DecodeOne(packed, kLzma, static_cast<std::int64_t>(data.size()),
                                 marker ? kEndMarkerFlag : 0, c.readChunk);
      EXPECT_TRUE(out.errors.empty());
      EXPECT_TRUE(out.output == data);
      EXPECT_EQ(out.crc, Crc32Of(data.data(), data.size()));
      EXPECT_EQ(out.bytesRemaining, 0);
    }
  }
}

TEST(LzmaEntry, WrongSizesAndMarkersFail) {
  const auto data = SampleData("text", 50000);
  const auto withMarker = MakeLzmaEntry(data, true);
  const auto without = MakeLzmaEntry(data, false);
  const auto size = static_cast<std::int64_t>(data.size());
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* packed;
    std::int64_t size;
    std::uint16_t flags;
  } cases[] = {
      {"marker before the declared size", &withMarker, size + 10, kEndMarkerFlag},
      {"data past the declared size, marker expected", &withMarker, size - 10, kEndMarkerFlag},
      {"flag says marker, stream has none", &without, size, kEndMarkerFlag},
      {"stream ends before the declared size", &without, size + 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = DecodeOne(*c.packed, kLzma, c.size, c.flags);
    EXPECT_FALSE(out.errors.empty());
    EXPECT_LE(out.output.size(), static_cast<std::size_t>(c.size));
    EXPECT_EQ(out.bytesRemaining, 0);
  }
  // Without the flag the stream ends at the declared size (an error only when a match runs
  // past it); nothing beyond the size is written either way.
  const auto shorter = DecodeOne(withMarker, kLzma, size - 10, 0);
  EXPECT_LE(shorter.output.size(), data.size() - 10);
  EXPECT_TRUE(std::equal(shorter.output.begin(), shorter.output.end(), data.begin()));
}

TEST(LzmaEntry, CutAndFlippedEntriesFailCleanly) {
  const auto data = SampleData("binary", 60000);
  const auto size = static_cast<std::int64_t>(data.size());
  for (const bool marker : {false, true}) {
    const auto packed = MakeLzmaEntry(data, marker);
    const std::uint16_t flags = marker ? kEndMarkerFlag : 0;
    for (std::size_t cut = 0; cut < packed.size(); cut += 1 + cut / 8) {
      const std::vector<std::uint8_t> part(packed.begin(), packed.begin() + cut);
      const auto out = DecodeOne(part, kLzma, size, flags);
      ASSERT_FALSE(out.errors.empty()) << "cut at " << cut;
      ASSERT_LT(out.output.size(), data.size());
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
      auto bad = packed;
      bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      const auto out = DecodeOne(bad, kLzma, size, flags);
      ASSERT_LE(out.output.size(), data.size());
      if (out.output != data) {
        ASSERT_NE(out.crc, Crc32Of(data.data(), data.size()));
      }
    }
  }
}

#endif  // NQ_HAVE_LIBLZMA

TEST(LzmaEntry, BadHeadersAndHugeDictionariesAreRefused) {
  // version, properties size, lc/lp/pb, dictionary; then a range coder start.
  const std::vector<std::uint8_t> tail = {0, 0, 0, 0, 0};
  const auto entry = [&](std::uint8_t propSize, std::uint8_t props, std::uint32_t dict) {
    std::vector<std::uint8_t> e = {9, 20, propSize, 0, props};
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<std::uint8_t>(dict >> (8 * i)));
    e.insert(e.end(), tail.begin(), tail.end());
    return e;
  };
  EXPECT_EQ(DecodeOne(entry(5, 225, 1 << 16), kLzma, 100).errors, std::vector<int>{kMsgBadBlock});
  EXPECT_EQ(DecodeOne(entry(4, 93, 1 << 16), kLzma, 100).errors, std::vector<int>{kMsgBadBlock});
  EXPECT_EQ(DecodeOne({9, 20, 5}, kLzma, 100).errors, std::vector<int>{kMsgBadBlock});
  // The buffer is the smaller of the dictionary and the entry: a 4 GB dictionary for a small
  // entry costs nothing, for a 1 GB entry it is refused before anything is allocated.
  EXPECT_EQ(DecodeOne(entry(5, 93, 0xFFFFFFFF), kLzma, 1 << 30).errors,
            std::vector<int>{kMsgDictionaryTooLarge});
  const auto small = DecodeOne(entry(5, 93, 0xFFFFFFFF), kLzma, 0);
  EXPECT_TRUE(small.errors.empty());
  EXPECT_TRUE(small.output.empty());
}

}  // namespace
}  // namespace nq::codecs::testing
