// Unshrink on hand-made LZW streams, run through DecodeEntry as the engine does: code-size
// growth, the not-yet-defined code, partial clearing and the errors it raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "codecs/method_decoders.h"
#include "codecs/legacy/legacy_test_support.h"

namespace nq::codecs {
namespace {

using testing::Bytes;
using testing::MemoryDecoderContext;

class ShrinkWriter {
 public:
  ShrinkWriter& Code(unsigned code) {
    w_.Bits(code, size_);
    return *this;
  }
  ShrinkWriter& Chars(const std::string& s) {
    for (const char c : s) Code(static_cast<std::uint8_t>(c));
    return *this;
  }
  ShrinkWriter& Grow() {
    Code(256).Code(1);
    ++size_;
    return *this;
  }
  ShrinkWriter& Clear() { return Code(256).Code(2); }
  Bytes Take() { return w_.Take(); }

 private:
  testing::BitWriter w_;
  unsigned size_ = 9;
};

MemoryDecoderContext Unshrink(const Bytes& stream, std::int64_t unpacked = 100) {
  MemoryDecoderContext ctx(stream);
  ctx.StartRun(unpacked, static_cast<std::int64_t>(stream.size()));
  DecodeEntry(ctx, testing::MakeHeader(1, static_cast<std::int64_t>(stream.size()), unpacked));
  return ctx;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Unshrink, EmptyInputIsABadBlock) {
  const auto ctx = Unshrink({});
  EXPECT_EQ(ctx.errors, std::vector<int>{kMsgBadBlock});
  EXPECT_EQ(ctx.notices, std::vector<std::string>{"Bad block"});
  EXPECT_TRUE(ctx.output.empty());
}

TEST(Unshrink, CodeSizeGrowsOneBitPerRequest) {
  // 256,1 at 9 bits; the codes after it and the next 256,1 are 10 bits; then 11.
  ShrinkWriter w;
  w.Chars("ab").Grow().Chars("c").Code(257).Grow().Chars("d").Code(259);
  const auto ctx = Unshrink(w.Take());
  EXPECT_EQ(Text(ctx.output), "abcabdca");
  EXPECT_TRUE(ctx.errors.empty());
}

TEST(Unshrink, UndefinedCodeIsThePreviousStringAndItsFirstCharacter) {
  ShrinkWriter w;
  w.Chars("a").Code(257).Code(257).Code(258);  // 257 = "aa" is made by its own use
  w.Chars("xy").Code(262);                      // likewise "yy"
  const auto ctx = Unshrink(w.Take());
  EXPECT_EQ(Text(ctx.output), "aaaaaaaaxyyy");
}

TEST(Unshrink, PartialClearFreesLeavesAndReusesTheLowestCode) {
  ShrinkWriter w;
  // 257 "ab", 258 "ba", 259 "abc" (a child of 257).
  w.Chars("ab").Code(257).Chars("c");
  // The clear frees 258 and 259 but keeps 257, which has a child; 257 is a leaf afterwards
  // and stays. The next new code is 258 = "cd".
  w.Clear().Chars("d").Code(257).Code(258);
  const auto ctx = Unshrink(w.Take());
  EXPECT_EQ(Text(ctx.output), "ababcdabcd");
  EXPECT_TRUE(ctx.errors.empty());
}

TEST(Unshrink, DamagedStreamsRaiseAfterWritingWhatCameBefore) {
  struct Case {
    const char* what;
    Bytes stream;
    int error;
    std::string written;
  };
  ShrinkWriter wide;  // code size 14: a code above 8,191
  wide.Chars("a").Grow().Grow().Grow().Grow().Grow().Chars("b").Code(8192);
  ShrinkWriter badSub;
  badSub.Chars("a").Code(256).Code(3);
  ShrinkWriter endAfterControl;
  endAfterControl.Chars("a").Code(256);
  ShrinkWriter loop;  // 257 is first used while free, then defined as its own child
  loop.Code(257).Chars("x").Code(257);
  const std::vector<Case> cases = {
      {"code above 8,191", wide.Take(), kMsgBadBlock, "ab"},
      {"sub-code 3", badSub.Take(), kMsgBadBlock, "a"},
      {"input ends after 256", endAfterControl.Take(), kMsgBadBlock, "a"},
      {"string that never ends", loop.Take(), kMsgStackOverflow, "\x01x"},
  };
  for (const auto& c : cases) {
    const auto ctx = Unshrink(c.stream);
    EXPECT_EQ(ctx.errors, std::vector<int>{c.error}) << c.what;
    EXPECT_EQ(ctx.notices.size(), 1u) << c.what;
    EXPECT_EQ(Text(ctx.output), c.written) << c.what;
  }
}

TEST(Unshrink, InputThatEndsEarlyStopsQuietly) {
  ShrinkWriter w;
  w.Chars("abc");
  Bytes stream = w.Take();
  stream.pop_back();  // "c" loses its last bits
  const auto ctx = Unshrink(stream);
  EXPECT_EQ(Text(ctx.output), "ab");
  EXPECT_TRUE(ctx.errors.empty());
}

// Long strings grow one character per code: 40,000 bytes need only a few hundred codes.
std::pair<Bytes, std::string> GrowingRun() {
  ShrinkWriter w;
  w.Chars("z");
  std::string expected = "z";
  std::string previous = "z";
  for (unsigned next = 257; expected.size() < 40000; ++next) {
    if (next == 512) w.Grow();
    w.Code(next);  // not defined yet: the previous string and a 'z'
    previous += "z";
    expected += previous;
  }
  return {w.Take(), expected};
}

TEST(Unshrink, CancelStopsAfterTheBlockItWasNoticedIn) {
  const auto [stream, expected] = GrowingRun();
  MemoryDecoderContext ctx(stream);
  ctx.cancelAfterProgress = 1;
  ctx.StartRun(static_cast<std::int64_t>(expected.size()), static_cast<std::int64_t>(stream.size()));
  DecodeEntry(ctx, testing::MakeHeader(1, static_cast<std::int64_t>(stream.size()),
                                       static_cast<std::int64_t>(expected.size())));
  // The string being written when the first block went out is finished, then nothing more.
  EXPECT_GE(ctx.output.size(), 32768u);
  EXPECT_LT(ctx.output.size(), 32768u + 300u);
  EXPECT_EQ(Text(ctx.output), expected.substr(0, ctx.output.size()));
  EXPECT_TRUE(ctx.errors.empty());
}

TEST(Unshrink, FailedWriteRaisesErrorWriting) {
  const auto [stream, expected] = GrowingRun();
  MemoryDecoderContext ctx(stream);
  ctx.shortWriteAt = 0;
  ctx.StartRun(static_cast<std::int64_t>(expected.size()), static_cast<std::int64_t>(stream.size()));
  DecodeEntry(ctx, testing::MakeHeader(1, static_cast<std::int64_t>(stream.size()),
                                       static_cast<std::int64_t>(expected.size())));
  EXPECT_NE(std::find(ctx.errors.begin(), ctx.errors.end(), kMsgErrorWriting), ctx.errors.end());
  EXPECT_EQ(ctx.notices, std::vector<std::string>{"Error writing to file"});
  EXPECT_EQ(ctx.writeCalls, 1);  // the block that failed is not written again
}

TEST(Unshrink, OutputGoesOutInBlocksWithProgress) {
  const auto [stream, expected] = GrowingRun();
  const auto ctx = Unshrink(stream, static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(Text(ctx.output), expected);
  EXPECT_EQ(ctx.writeCalls, 2);
  ASSERT_EQ(ctx.progress.size(), 2u);
  EXPECT_EQ(ctx.progress[0].done, 32768);
  EXPECT_EQ(ctx.progress[1].done, static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(ctx.Run().EntryRemaining, 0);
}

}  // namespace
}  // namespace nq::codecs
