// Unreduce on hand-made streams for every compression factor: follower sets, the DLE escape,
// copies (also from before the first byte), and the exact end of an entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/method_decoders.h"
#include "codecs/legacy/legacy_test_support.h"

namespace nq::codecs {
namespace {

using testing::Bytes;
using testing::MemoryDecoderContext;

constexpr std::uint8_t kDle = 144;

// Writes follower sets, then bytes coded through them, and DLE-escaped copies.
class ReduceWriter {
 public:
  explicit ReduceWriter(int factor, std::vector<std::vector<std::uint8_t>> sets = {})
      : factor_(factor), sets_(std::move(sets)) {
    sets_.resize(256);
    for (int i = 255; i >= 0; --i) {
      w_.Bits(static_cast<std::uint32_t>(sets_[i].size()), 6);
      for (const auto f : sets_[i]) w_.Bits(f, 8);
    }
  }

  // A byte through the follower set of the byte before it.
  ReduceWriter& Raw(std::uint8_t c) {
    const auto& set = sets_[last_];
    if (set.empty()) {
      w_.Bits(c, 8);
    } else {
      std::size_t i = 0;
      while (i < set.size() && set[i] != c) ++i;
      if (i < set.size()) {
        w_.Bits(0, 1);
        w_.Bits(static_cast<std::uint32_t>(i), IndexBits(set.size()));
      } else {
        w_.Bits(1, 1);
        w_.Bits(c, 8);
      }
    }
    last_ = c;
    return *this;
  }
  ReduceWriter& Index(unsigned index) {  // a follower index, possibly past the set's end
    w_.Bits(0, 1);
    w_.Bits(index, IndexBits(sets_[last_].size()));
    last_ = index < sets_[last_].size() ? sets_[last_][index] : 0;
    return *this;
  }
  ReduceWriter& Literal(const std::string& s) {
    for (const char ch : s) {
      Raw(static_cast<std::uint8_t>(ch));
      if (static_cast<std::uint8_t>(ch) == kDle) Raw(0);
    }
    return *this;
  }
  // Lengths 3 and up; a length of 3 from the nearest 256 bytes cannot be said.
  ReduceWriter& Copy(unsigned distance, unsigned length) {
    const unsigned mask = 0x7Fu >> (factor_ - 1);
    const unsigned high = (distance - 1) >> 8;
    const unsigned extra = length - 3;
    Raw(kDle);
    if (extra < mask) {
      Raw(static_cast<std::uint8_t>((high << (8 - factor_)) | extra));
    } else {
      Raw(static_cast<std::uint8_t>((high << (8 - factor_)) | mask));
      Raw(static_cast<std::uint8_t>(extra - mask));
    }
    Raw(static_cast<std::uint8_t>((distance - 1) & 0xFF));
    return *this;
  }
  Bytes Take() { return w_.Take(); }

 private:
  static unsigned IndexBits(std::size_t count) {
    unsigned bits = 1;
    while ((std::size_t{1} << bits) < count) ++bits;
    return bits;
  }
  testing::BitWriter w_;
  int factor_;
  std::vector<std::vector<std::uint8_t>> sets_;
  std::uint8_t last_ = 0;
};

MemoryDecoderContext Unreduce(int factor, const Bytes& stream, std::int64_t unpacked) {
  MemoryDecoderContext ctx(stream);
  ctx.StartRun(unpacked, static_cast<std::int64_t>(stream.size()));
  DecodeEntry(ctx, testing::MakeHeader(static_cast<unsigned>(factor + 1),
                                       static_cast<std::int64_t>(stream.size()), unpacked));
  return ctx;
}

// What a copy produces: bytes from distance back, zeros before the first byte.
void ExpectCopy(Bytes& out, unsigned distance, unsigned length) {
  for (unsigned k = 0; k < length; ++k) {
    out.push_back(out.size() >= distance ? out[out.size() - distance] : 0);
  }
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Unreduce, EveryFactorDecodesCopiesShortLongAndFar) {
  for (int factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE("factor " + std::to_string(factor));
    const unsigned mask = 0x7Fu >> (factor - 1);
    const unsigned farthest = 256u << factor;  // 512, 1024, 2048, 4096
    ReduceWriter w(factor);
    Bytes expected;
    std::string text;
    for (int i = 0; i < 5000; ++i) text += static_cast<char>('a' + (i * 7 + i / 26) % 26);
    w.Literal(text);
    expected = Text(text);
    w.Copy(8, 4);  // short
    ExpectCopy(expected, 8, 4);
    w.Copy(26, mask + 3 + 200);  // long: the length byte follows
    ExpectCopy(expected, 26, mask + 3 + 200);
    w.Copy(farthest, 10);
    ExpectCopy(expected, farthest, 10);
    w.Copy(300, mask + 2);  // the longest length without the extra byte
    ExpectCopy(expected, 300, mask + 2);
    const auto ctx = Unreduce(factor, w.Take(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(ctx.output, expected);
    EXPECT_TRUE(ctx.errors.empty());
  }
}

TEST(Unreduce, DleFollowedByZeroIsOneDleByte) {
  ReduceWriter w(2);
  w.Literal("A\x90" "B");
  const auto ctx = Unreduce(2, w.Take(), 3);
  EXPECT_EQ(ctx.output, Bytes({'A', kDle, 'B'}));
}

TEST(Unreduce, CopiesFromBeforeTheFirstByteGiveZeros) {
  ReduceWriter w(4);
  w.Literal("x").Copy(5, 4).Literal("y").Copy(3, 4);
  const auto ctx = Unreduce(4, w.Take(), 10);
  EXPECT_EQ(ctx.output, Bytes({'x', 0, 0, 0, 0, 'y', 0, 0, 'y', 0}));
}

TEST(Unreduce, TheEntryEndsAfterExactlyItsSize) {
  // "a" after "a" costs two bits: the padding of the last byte would make more of them.
  std::vector<std::vector<std::uint8_t>> sets(256);
  sets['a'] = {'a'};
  ReduceWriter w(1, sets);
  w.Literal(std::string(11, 'a'));
  auto ctx = Unreduce(1, w.Take(), 11);
  EXPECT_EQ(ctx.output, Bytes(11, 'a'));
  // A copy running past the size is cut there.
  ReduceWriter copy(3);
  copy.Literal("abc").Copy(3, 10);
  ctx = Unreduce(3, copy.Take(), 8);
  EXPECT_EQ(ctx.output, Text("abcabcab"));
}

TEST(Unreduce, FollowerSetsCodeBytesByIndex) {
  std::vector<std::vector<std::uint8_t>> sets(256);
  sets['a'] = {'x', 'y', 'z'};  // two index bits
  sets['x'] = {'a'};
  ReduceWriter w(1, sets);
  w.Raw('a').Raw('z').Raw('q').Raw('a').Raw('x').Raw('a').Index(3);  // index 3: past the set
  const auto ctx = Unreduce(1, w.Take(), 7);
  EXPECT_EQ(ctx.output, Bytes({'a', 'z', 'q', 'a', 'x', 'a', 0}));
}

TEST(Unreduce, MoreThan32FollowersIsABadBlock) {
  testing::BitWriter w;
  w.Bits(33, 6);  // the set of byte 255
  for (int i = 0; i < 40; ++i) w.Bits(0, 8);
  const auto ctx = Unreduce(1, w.Take(), 10);
  EXPECT_EQ(ctx.errors, std::vector<int>{kMsgBadBlock});
  EXPECT_TRUE(ctx.output.empty());
}

TEST(Unreduce, InputThatEndsEarlyStopsAtTheLastWholeSymbol) {
  ReduceWriter w(2);
  w.Literal("hello");
  Bytes stream = w.Take();
  stream.pop_back();  // the "o"
  const auto ctx = Unreduce(2, stream, 5);
  EXPECT_EQ(ctx.output, Text("hell"));
  EXPECT_TRUE(ctx.errors.empty());
  // Nothing but a part of the follower sets: no output, no error.
  const auto sets = Unreduce(2, Bytes(stream.begin(), stream.begin() + 50), 5);
  EXPECT_TRUE(sets.output.empty());
  EXPECT_TRUE(sets.errors.empty());
}

}  // namespace
}  // namespace nq::codecs
