// .Z streams made here with compress (ncompress) at every code width from 10 to 16 bits,
// decoded byte-exact; the header's refusals, codes beyond the table, a known size that the
// data contradict, and cut-off streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/deflate/test_deflate.h"
#include "codecs/lzw/lzw_decoders.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs {
namespace {

using namespace testing;

// Writes data into a scratch directory and runs compress at the given -b width. -f makes it write
// output even when that output would not be smaller, as with noise, one byte or empty input. If
// the command fails, the result is empty, so the caller's size check fails instead of decoding
// nothing.
Bytes Compress(const Bytes& data, unsigned bits) {
  ScratchDir dir("z");
  WriteBytes(dir / "in", data);
  if (!dir.Run("compress -f -b " + std::to_string(bits) + " -c in > in.Z")) return {};
  return ReadFileBytes(dir / "in.Z");
}

// Codes of one width after a block-mode header.
Bytes HandMade(unsigned maxBits, const std::vector<unsigned>& codes, unsigned width = 9) {
  // The header is the two magic bytes, then a byte that ORs the block-mode flag 0x80 with the
  // maximum width. Every code is written at the one given width. This is enough because the
  // hand-made streams stay far below 512 codes.
  BitWriter w;
  w.Byte(0x1F);
  w.Byte(0x9D);
  w.Byte(static_cast<std::uint8_t>(0x80 | maxBits));
  for (const unsigned c : codes) w.Bits(c, width);
  return w.Take();
}

TEST(CompressZ, PeerStreamsAtEveryWidthDecodeByteExact) {
  if (!HaveTool("compress")) GTEST_SKIP() << "compress (ncompress) is not installed";
  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes mixed = SampleText(90000, 1);
  const Bytes noise = Noise(30000, 2);
  mixed.insert(mixed.end(), noise.begin(), noise.end());  // the ratio drops: compress clears
  const std::vector<Case> cases = {{"text", SampleText(120000, 3)}, {"mixed", mixed},
                                   {"noise", Noise(70000, 4)},      {"one byte", Bytes{'x'}},
                                   {"runs", Bytes(50000, 'a')},     {"empty", Bytes{}}};
  // Six inputs at each of seven widths make 42 runs, each checked for the exact bytes, no reported
  // error and a clear DataError flag.
  for (const Case& c : cases) {
    for (unsigned bits = 10; bits <= 16; ++bits) {
      SCOPED_TRACE(std::string(c.name) + " -b " + std::to_string(bits));
      const Bytes z = Compress(c.data, bits);
      ASSERT_GE(z.size(), 3u);
      // The size is unknown (-1). The last argument limits each read, to 5 bytes only in the
      // 13-bit runs, so codes split across reads are decoded there.
      const auto ctx = DecodeStream(DecodeCompressZ, z, -1, 0, bits == 13 ? 5 : 0xFFFFFFFF);
      EXPECT_TRUE(ctx.errors.empty());
      EXPECT_TRUE(ctx.output == c.data);
      EXPECT_FALSE(ctx.Run().DataError);
    }
  }
}

// The declared size is exact, one short, or one over. They must give no error, kMsgDataTooLong or
// kMsgDataEndEarly respectively. The output must never pass the declared size, so 39999 bytes at
// most in the short case.
TEST(CompressZ, KnownSizeMustMatchTheData) {
  if (!HaveTool("compress")) GTEST_SKIP() << "compress (ncompress) is not installed";
  const Bytes data = SampleText(40000, 5);
  const Bytes z = Compress(data, 12);
  const auto size = static_cast<std::int64_t>(data.size());
  struct Case {
    std::int64_t declared;
    int error;
  };
  for (const Case c :
       {Case{size, 0}, Case{size - 1, kMsgDataTooLong}, Case{size + 1, kMsgDataEndEarly}}) {
    SCOPED_TRACE(c.declared);
    const auto ctx = DecodeStream(DecodeCompressZ, z, c.declared);
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
    EXPECT_EQ(ctx.Run().DataError, c.error != 0);
    EXPECT_LE(static_cast<std::int64_t>(ctx.output.size()), c.declared);
  }
}

TEST(CompressZ, CutStreamsGiveAPrefixOfTheData) {
  if (!HaveTool("compress")) GTEST_SKIP() << "compress (ncompress) is not installed";
  const Bytes data = SampleText(30000, 6);
  const Bytes z = Compress(data, 16);
  // The cuts keep the header alone, the header plus one byte (less than one code), half the
  // stream, and all but the last byte.
  for (std::size_t keep : {std::size_t{3}, std::size_t{4}, z.size() / 2, z.size() - 1}) {
    SCOPED_TRACE(keep);
    const Bytes cut(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(keep));
    const auto ctx = DecodeStream(DecodeCompressZ, cut, -1);
    ASSERT_LE(ctx.output.size(), data.size());
    // std::equal reads only as far as the output, which the previous assertion bounds by the
    // data's size.
    EXPECT_TRUE(std::equal(ctx.output.begin(), ctx.output.end(), data.begin()));
    // With the size known, the same cut is reported.
    const auto known = DecodeStream(DecodeCompressZ, cut, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(known.errors, std::vector<int>{kMsgDataEndEarly});
  }
}

TEST(CompressZ, HandMadeStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string output;
    int error;
  };
  // Block mode reserves 256 for clear, so 257 is the first free code. In the first case, 'a','b'
  // define 257 as "ab", giving "ab"+"ab"+"c". In the second, 257 arrives before it is defined, so
  // it is the previous string plus its own first byte ("aa"), and 258 likewise gives "aaa", six
  // a's in all. After a clear, six zero codes fill the group of eight that 'a' and 256 began. The
  // decoder must skip them, or they would appear as NUL bytes. The 0xB0 header keeps width 16 but
  // sets the reserved bit 0x20.
  const std::vector<Case> cases = {
      {"literals and a string", HandMade(16, {'a', 'b', 257, 'c'}), "ababc", 0},
      {"code defined by its own use", HandMade(16, {'a', 257, 258}), "aaaaaa", 0},
      {"code beyond the table", HandMade(16, {'a', 'b', 300}), "ab", kMsgBadBlock},
      {"first code not a byte", HandMade(16, {260}), "", kMsgBadBlock},
      {"clear, then a string code", HandMade(16, {'a', 256, 0, 0, 0, 0, 0, 0, 300}), "a",
       kMsgBadBlock},
      {"clear skips its group", HandMade(16, {'a', 256, 0, 0, 0, 0, 0, 0, 'b', 'c', 257}), "abcbc",
       0},
      {"wrong magic", Bytes{0x1F, 0x8B, 0x90, 0x61}, "", kMsgBadBlock},
      {"width 17", Bytes{0x1F, 0x9D, 0x91, 0x61}, "", kMsgBadBlock},
      {"width 8", Bytes{0x1F, 0x9D, 0x88, 0x61}, "", kMsgBadBlock},
      {"reserved flag bits", Bytes{0x1F, 0x9D, 0xB0, 0x61}, "", kMsgBadBlock},
      {"header cut short", Bytes{0x1F, 0x9D}, "", kMsgDataCutShort},
      {"no data at all", Bytes{}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ctx = DecodeStream(DecodeCompressZ, c.stream, -1);
    EXPECT_EQ(std::string(ctx.output.begin(), ctx.output.end()), c.output);
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
  }
}

// With the high bit of the flag byte clear there is no clear code. So 'a','b' define 256 as "ab",
// and the stream decodes to "abab".
TEST(CompressZ, WithoutBlockModeCode256IsAString) {
  BitWriter w;
  w.Byte(0x1F);
  w.Byte(0x9D);
  w.Byte(0x10);  // 16 bits, no block mode: the first free code is 256
  for (const unsigned c : {unsigned{'a'}, unsigned{'b'}, 256u}) w.Bits(c, 9);
  const auto ctx = DecodeStream(DecodeCompressZ, w.Take(), -1);
  EXPECT_EQ(std::string(ctx.output.begin(), ctx.output.end()), "abab");
  EXPECT_TRUE(ctx.errors.empty());
}

TEST(CompressZ, CancelStopsWithoutAnError) {
  if (!HaveTool("compress")) GTEST_SKIP() << "compress (ncompress) is not installed";
  const Bytes data = SampleText(400000, 7);
  MemoryDecoderContext ctx(Compress(data, 16));
  // The first WriteBlock sets cancelled. RaiseError then stops throwing, so a run that stops must
  // leave errors empty, and the output must fall short of the data.
  ctx.cancelAfterWrites = 1;
  DecodeHeader h;
  h.PackedSize = static_cast<std::int64_t>(ctx.input.size());
  h.UnpackedSize = static_cast<std::int64_t>(data.size());
  // Sets the totals and BytesRemaining before the entry decoder runs.
  ctx.StartRun(h.UnpackedSize, h.PackedSize);
  RunEntryDecoder(ctx, h, DecodeCompressZ);
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_LT(ctx.output.size(), data.size());
}

}  // namespace
}  // namespace nq::codecs
