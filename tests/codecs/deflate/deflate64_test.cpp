// Deflate64 on hand-made streams: the 64 KB window's far ends, the extended length and
// distance codes, header limits, and each way a stream can fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/method_decoders.h"
#include "codecs/legacy/legacy_test_support.h"

namespace nq::codecs {
namespace {

using testing::BitWriter;
using testing::Bytes;
using testing::MemoryDecoderContext;

Bytes Pattern(std::size_t n) {
  Bytes v(n);
  std::uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245 + 12345;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

void StoredBlock(BitWriter& w, const Bytes& data, bool last) {
  w.Bits(last ? 1 : 0, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  const auto length = static_cast<std::uint32_t>(data.size());
  w.Bits(length, 16);
  w.Bits(~length & 0xFFFF, 16);
  for (const auto b : data) w.Byte(b);
}

// A dynamic block header whose code-length code gives every length 0..15 four bits.
struct DynamicCodes {
  std::vector<std::uint8_t> literalLengths, distanceLengths;
  std::vector<std::uint32_t> literalCodes, distanceCodes;
};

DynamicCodes DynamicHeader(BitWriter& w, bool last, std::vector<std::uint8_t> literalLengths,
                           std::vector<std::uint8_t> distanceLengths) {
  static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.Bits(last ? 1 : 0, 1);
  w.Bits(2, 2);
  w.Bits(static_cast<std::uint32_t>(literalLengths.size() - 257), 5);
  w.Bits(static_cast<std::uint32_t>(distanceLengths.size() - 1), 5);
  w.Bits(15, 4);
  std::vector<std::uint8_t> codeLengthLengths(19, 0);
  for (unsigned i = 0; i < 16; ++i) codeLengthLengths[i] = 4;
  for (const unsigned symbol : order) w.Bits(codeLengthLengths[symbol], 3);
  const auto codeLengthCodes = testing::CanonicalCodes(codeLengthLengths);
  for (const auto l : literalLengths) w.Code(codeLengthCodes[l], 4);
  for (const auto l : distanceLengths) w.Code(codeLengthCodes[l], 4);
  DynamicCodes codes{literalLengths, distanceLengths, testing::CanonicalCodes(literalLengths),
                     testing::CanonicalCodes(distanceLengths)};
  return codes;
}

void Put(BitWriter& w, const std::vector<std::uint32_t>& codes,
         const std::vector<std::uint8_t>& lengths, unsigned symbol) {
  w.Code(codes[symbol], lengths[symbol]);
}

int Decode(MemoryDecoderContext& ctx, const Bytes& stream, std::int64_t unpacked) {
  ctx.input = stream;
  testing::PrepareContext(ctx, testing::MakeHeader(9, static_cast<std::int64_t>(stream.size()),
                                                   unpacked));
  return DecodeDeflate64(ctx);
}

TEST(Deflate64, LongestMatchIsCopiedAcrossWindowFlushes) {
  // 'x', then symbol 285 with all 16 extra bits: 65,538 copies at distance 1.
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  testing::FixedSymbol(w, 'x');
  testing::FixedSymbol(w, 285);
  w.Bits(0xFFFF, 16);
  w.Code(0, 5);
  testing::FixedSymbol(w, 256);
  MemoryDecoderContext ctx;
  EXPECT_EQ(Decode(ctx, w.Take(), 65539), 0);
  EXPECT_EQ(ctx.output, Bytes(65539, 'x'));
  EXPECT_EQ(ctx.writeCalls, 2);  // one full window, then the rest
  EXPECT_EQ(ctx.Run().BytesRemaining, 0);
  ASSERT_EQ(ctx.progress.size(), 2u);
  EXPECT_EQ(ctx.progress[0].byFile, 100);  // 65,536 of 65,539
  EXPECT_EQ(ctx.FinalCrc(), Crc32Of(ctx.output.data(), ctx.output.size()));
}

TEST(Deflate64, DistanceCode31ReachesOneWholeWindowBack) {
  // 65,536 stored bytes, then a dynamic block with 32 distance codes (HDIST = 31) copying 10
  // bytes from distance 65,536: the very first bytes of the entry.
  const Bytes data = Pattern(65536);
  BitWriter w;
  StoredBlock(w, Bytes(data.begin(), data.begin() + 65535), false);
  StoredBlock(w, Bytes(data.begin() + 65535, data.end()), false);
  std::vector<std::uint8_t> literals(265, 0), distances(32, 0);
  literals[256] = 1;
  literals[264] = 1;  // length 10
  distances[0] = 1;
  distances[31] = 1;  // 49,153 + 14 extra bits
  const auto codes = DynamicHeader(w, true, literals, distances);
  Put(w, codes.literalCodes, codes.literalLengths, 264);
  Put(w, codes.distanceCodes, codes.distanceLengths, 31);
  w.Bits(16383, 14);
  Put(w, codes.literalCodes, codes.literalLengths, 256);

  MemoryDecoderContext ctx;
  EXPECT_EQ(Decode(ctx, w.Take(), 65546), 0);
  Bytes expected = data;
  expected.insert(expected.end(), data.begin(), data.begin() + 10);
  EXPECT_EQ(ctx.output, expected);
}

TEST(Deflate64, FixedBlockUsesDistanceCode30) {
  // 7-Zip writes fixed blocks with the two extra distance codes; they decode as in dynamic ones.
  const Bytes data = Pattern(40000);
  BitWriter w;
  StoredBlock(w, data, false);
  w.Bits(1, 1);
  w.Bits(1, 2);
  testing::FixedSymbol(w, 257);  // length 3
  w.Code(30, 5);                 // 32,769 + 14 extra bits
  w.Bits(5, 14);
  testing::FixedSymbol(w, 256);
  MemoryDecoderContext ctx;
  EXPECT_EQ(Decode(ctx, w.Take(), 40003), 0);
  Bytes expected = data;
  const std::size_t from = 40000 - 32774;
  expected.insert(expected.end(), data.begin() + from, data.begin() + from + 3);
  EXPECT_EQ(ctx.output, expected);
}

TEST(Deflate64, AllowedHeaderMaximaAndForbiddenLengthSymbols) {
  // HLIT = 31 gives 288 literal/length codes: 286 and 287 get codes but may not be used.
  for (const unsigned forbidden : {286u, 287u}) {
    std::vector<std::uint8_t> literals(288, 0), distances(32, 0);
    literals['a'] = 2;
    literals[256] = 2;
    literals[forbidden] = 1;
    distances[0] = 1;
    distances[1] = 1;
    BitWriter w;
    const auto codes = DynamicHeader(w, true, literals, distances);
    Put(w, codes.literalCodes, codes.literalLengths, 'a');
    Put(w, codes.literalCodes, codes.literalLengths, forbidden);
    w.Bits(0, 16);
    Put(w, codes.literalCodes, codes.literalLengths, 256);
    MemoryDecoderContext ctx;
    EXPECT_EQ(Decode(ctx, w.Take(), 1), -4) << forbidden;
    EXPECT_TRUE(ctx.output.empty());  // a failed block writes nothing more
  }
}

Bytes FixedStream(const std::vector<unsigned>& symbols, bool endOfBlock = true) {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  for (const unsigned s : symbols) testing::FixedSymbol(w, s);
  if (endOfBlock) testing::FixedSymbol(w, 256);
  return w.Take();
}

TEST(Deflate64, RepeatCodeAfterAZeroRunRepeatsZero) {
  // Code-length symbols 0, 1, 16, 17 and 18; after 17 or 18 the "previous length" is 0.
  std::vector<std::uint8_t> codeLengthLengths(19, 0);
  codeLengthLengths[0] = 3;
  codeLengthLengths[1] = 2;
  codeLengthLengths[16] = 2;
  codeLengthLengths[17] = 2;
  codeLengthLengths[18] = 3;
  const auto c = testing::CanonicalCodes(codeLengthLengths);
  static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  BitWriter w;
  w.Bits(5, 3);   // last, dynamic
  w.Bits(0, 5);   // 257 literal/length codes
  w.Bits(0, 5);   // 1 distance code
  w.Bits(15, 4);  // all 19 code-length lengths
  for (const unsigned symbol : order) w.Bits(codeLengthLengths[symbol], 3);
  auto put = [&](unsigned symbol) { w.Code(c[symbol], codeLengthLengths[symbol]); };
  put(18); w.Bits(86, 7);   // 97 zeros
  put(1);                   // 'a'
  put(17); w.Bits(7, 3);    // 10 zeros
  put(16); w.Bits(3, 2);    // 6 more zeros, not 6 more ones
  put(18); w.Bits(127, 7);  // 138 zeros
  put(17); w.Bits(1, 3);    // 4 zeros: up to 255
  put(1);                   // end of block
  put(0);                   // no distance codes
  w.Code(0, 1);  // 'a'
  w.Code(1, 1);  // end of block
  MemoryDecoderContext ctx;
  EXPECT_EQ(Decode(ctx, w.Take(), 1), 0);
  EXPECT_EQ(ctx.output, Bytes({'a'}));
}

TEST(Deflate64, FailuresEndWithTheirResult) {
  struct Case {
    const char* what;
    Bytes stream;
    int result;
  };
  BitWriter reserved;
  reserved.Bits(7, 3);  // last block of type 3
  BitWriter badStored;
  badStored.Bits(1, 3);
  badStored.AlignToByte();
  badStored.Bits(5, 16);
  badStored.Bits(5, 16);
  BitWriter incomplete;  // a literal/length code with code space left over
  {
    std::vector<std::uint8_t> literals(257, 0), distances(1, 0);
    literals['a'] = 2;
    literals[256] = 2;
    DynamicHeader(incomplete, true, literals, distances);
  }
  BitWriter repeatPastEnd;  // code 18 running past the last length
  {
    repeatPastEnd.Bits(5, 3);
    repeatPastEnd.Bits(0, 5);
    repeatPastEnd.Bits(0, 5);
    repeatPastEnd.Bits(0, 4);  // 4 code-length codes: 16, 17, 18, 0
    repeatPastEnd.Bits(0, 3);
    repeatPastEnd.Bits(0, 3);
    repeatPastEnd.Bits(1, 3);  // 18: one bit
    repeatPastEnd.Bits(1, 3);  // 0: one bit
    for (int i = 0; i < 3; ++i) {
      repeatPastEnd.Code(1, 1);  // 18 (codes: 0 -> "0", 18 -> "1")
      repeatPastEnd.Bits(127, 7);  // 138 zeros each: 414 > 258
    }
  }
  const Bytes fine = FixedStream({'a', 'b'});
  const std::vector<Case> cases = {
      {"fine", fine, 0},
      {"reserved block type", reserved.Take(), -4},
      {"stored length and complement differ", badStored.Take(), -4},
      {"incomplete literal/length code", incomplete.Take(), -4},
      {"repeat past the last length", repeatPastEnd.Take(), -4},
      {"forbidden fixed symbol", FixedStream({'a', 286}), -4},
      {"no end of block", FixedStream({'a', 'b', 'c'}, false), -3},
      {"cut in the middle", Bytes(fine.begin(), fine.begin() + 1), -3},
      {"empty", Bytes(), -3},
  };
  for (const auto& c : cases) {
    MemoryDecoderContext ctx;
    EXPECT_EQ(Decode(ctx, c.stream, 2), c.result) << c.what;
  }
}

TEST(Deflate64, WriteFailureEndsTheEntry) {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  testing::FixedSymbol(w, 'x');
  testing::FixedSymbol(w, 285);
  w.Bits(0xFFFF, 16);
  w.Code(0, 5);
  testing::FixedSymbol(w, 256);
  MemoryDecoderContext ctx;
  ctx.shortWriteAt = 100;
  EXPECT_EQ(Decode(ctx, w.Take(), 65539), -2);
  EXPECT_EQ(ctx.writeCalls, 1);  // nothing after the failed window
}

TEST(Deflate64, CancelBetweenBlocksWritesWhatWasDecoded) {
  const Bytes first = Pattern(100);
  BitWriter w;
  StoredBlock(w, first, false);
  w.Bits(1, 1);
  w.Bits(1, 2);
  testing::FixedSymbol(w, 'z');
  testing::FixedSymbol(w, 256);
  MemoryDecoderContext ctx;
  ctx.maxReadChunk = 105;  // the whole first block in the first read
  ctx.cancelAfterReads = 2;
  EXPECT_EQ(Decode(ctx, w.Take(), 101), 0);
  EXPECT_EQ(ctx.output, first);
}

TEST(Deflate64, EntryThroughDecodeEntryFeedsCrcAndCounters) {
  MemoryDecoderContext ctx(FixedStream({'a', 'b', 'c'}));
  ctx.StartRun(10, 10);
  auto header = testing::MakeHeader(9, static_cast<std::int64_t>(ctx.input.size()), 3);
  header.RunTotal = 10;
  EXPECT_TRUE(DecodeEntry(ctx, header));
  EXPECT_EQ(ctx.output, Bytes({'a', 'b', 'c'}));
  EXPECT_EQ(ctx.FinalCrc(), Crc32Of(ctx.output.data(), 3));
  EXPECT_EQ(ctx.Run().BytesRemaining, 7);
  ASSERT_EQ(ctx.progress.size(), 1u);
  EXPECT_EQ(ctx.progress[0].byFile, 100);
  EXPECT_EQ(ctx.progress[0].byArchive, 30);
}

}  // namespace
}  // namespace nq::codecs
