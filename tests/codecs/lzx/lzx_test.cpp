// LZX folders written here (verbatim, aligned-offset and uncompressed blocks, odd raw sizes,
// windows of 2^15 to 2^21, E8 translation) that cabextract must extract to the same bytes
// before the decoder is held to them; then cut and damaged streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/lzx/lzx_decoder.h"
#include "codecs/lzx/lzx_test_encoder.h"

namespace nq::codecs {
namespace {

using namespace testing;

// The result is 99800 bytes: 90000 of text and noise, 300 six-byte E8 patterns, and an 8000-byte
// repeat. That is about four 32 KB frames.
Bytes Sample() {
  Bytes data = SampleText(70000, 50);
  const Bytes noise = Noise(20000, 51);
  data.insert(data.end(), noise.begin(), noise.end());
  for (int i = 0; i < 300; ++i) {  // calls with small forward operands
    data.push_back(0xE8);
    // Only the first operand byte is non-zero: i*3 truncated to 8 bits. Each operand is therefore
    // between 0 and 255.
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>(k == 0 ? i * 3 : 0));
    data.push_back(static_cast<std::uint8_t>('a' + i % 26));
  }
  // The copy lies 90800 bytes after its source. Only windows of 2^17 and up can reach it. The 32
  // KB and 64 KB windows must code it afresh.
  const Bytes again(data.begin() + 1000, data.begin() + 9000);
  data.insert(data.end(), again.begin(), again.end());
  return data;
}

// typeCompress holds 3 (LZX) in its low bits and the window bits from bit 8. Because << binds
// tighter than |, 3 | 16 << 8 is 0x1003.
MemoryDecoderContext DecodeFolder(const Bytes& packed, std::int64_t size, unsigned typeCompress,
                                  std::uint32_t chunk = 0xFFFFFFFF) {
  return DecodeStream(DecodeCabLzx, packed, size, typeCompress, chunk);
}

TEST(CabLzx, FoldersAgreeWithCabextract) {
  if (!HaveTool("cabextract")) GTEST_SKIP() << "cabextract is not installed";
  const Bytes data = Sample();
  struct Case {
    const char* name;
    unsigned windowBits;
    std::vector<LzxBlock> blocks;
    std::int32_t e8;
  };
  // A last block of 1 << 20 takes whatever remains, because the encoder clamps each block to the
  // data's end. The 1001-byte uncompressed block exercises the pad byte after an odd raw size.
  const std::vector<Case> cases = {
      {"verbatim, 32 KB window", 15, {{1, 1u << 20}}, 0},
      {"every block kind, 64 KB window",
       16,
       {{1, 30000}, {3, 1001}, {2, 40000}, {3, 20000}, {1, 1u << 20}},
       0},
      {"aligned, 2 MB window", 21, {{2, 50000}, {1, 1u << 20}}, 0},
      {"aligned, 2 MB window, E8", 21, {{2, 50000}, {1, 1u << 20}}, 12000000},
      {"small blocks, E8", 17, {{1, 5000}, {2, 7000}, {3, 2000}, {1, 1u << 20}}, 1 << 20},
  };
  ScratchDir dir("lzx");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LzxStream s = EncodeLzx(data, c.windowBits, c.blocks, c.e8);
    WriteBytes(dir / "a.cab", LzxCabinet(s, data.size(), c.windowBits));
    // Removing out first keeps the previous case's output from being read if cabextract writes
    // nothing.
    ASSERT_TRUE(dir.Run("rm -f out && cabextract -q -p a.cab > out"));
    const Bytes peer = ReadFileBytes(dir / "out");
    std::size_t differ = 0;
    while (differ < peer.size() && differ < data.size() && peer[differ] == data[differ]) ++differ;
    ASSERT_TRUE(peer == data) << "cabextract reads the stream otherwise from byte " << differ;
    // The decoder gets the whole input in one read, and then 7 bytes per read.
    for (const std::uint32_t chunk : {0xFFFFFFFFu, 7u}) {
      const auto ctx = DecodeFolder(s.packed, static_cast<std::int64_t>(data.size()),
                                    3 | c.windowBits << 8, chunk);
      EXPECT_TRUE(ctx.errors.empty());
      EXPECT_TRUE(ctx.output == data);
    }
  }
}

TEST(CabLzx, CutAndDamagedStreams) {
  const Bytes data = Sample();
  const auto size = static_cast<std::int64_t>(data.size());
  const LzxStream s = EncodeLzx(data, 16, {{1, 30000}, {3, 1001}, {2, 1u << 20}});
  const unsigned type = 3 | 16 << 8;
  // One zero bit means no E8 header, then block type 4 in three bits, a 24-bit size, and 16 bits
  // of padding.
  WordWriter badType;
  badType.Bits(0, 1);
  badType.Bits(4, 3);  // block type 4
  badType.Bits(0, 24);
  badType.Bits(0, 16);
  const LzxStream crossing = EncodeLzx(data, 16, {{1, 1u << 20}}, 0, true);
  struct Case {
    const char* name;
    Bytes stream;
    std::int64_t size;
    unsigned typeCompress;
    int error;
  };
  // Cutting the stream, or declaring 100 bytes more than it holds, both end the input early.
  // Windows of 2^14 and 2^22, or a low type of 2, must be refused before any decoding.
  const std::vector<Case> cases = {
      {"whole", s.packed, size, type, 0},
      {"cut in half",
       Bytes(s.packed.begin(), s.packed.begin() + static_cast<std::ptrdiff_t>(s.packed.size() / 2)),
       size, type, kMsgDataCutShort},
      {"declared larger", s.packed, size + 100, type, kMsgDataCutShort},
      {"block type 4", badType.Take(), 10, type, kMsgBadBlock},
      {"a match across a frame's end", crossing.packed, size, type, kMsgBadBlock},
      {"window of 2^14", s.packed, size, 3 | 14 << 8, kMsgUnsupportedMethod},
      {"window of 2^22", s.packed, size, 3 | 22 << 8, kMsgUnsupportedMethod},
      {"not LZX", s.packed, size, 2 | 16 << 8, kMsgUnsupportedMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ctx = DecodeFolder(c.stream, c.size, c.typeCompress);
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
    EXPECT_LE(static_cast<std::int64_t>(ctx.output.size()), c.size);
  }
  // A flipped byte anywhere: an error or other bytes, never a crash or more than the size.
  Bytes flipped = s.packed;
  for (std::size_t i = 0; i < flipped.size(); i += 97) {
    flipped[i] ^= 0x3C;
    const auto ctx = DecodeFolder(flipped, size, type);
    EXPECT_LE(ctx.output.size(), data.size());
    flipped[i] ^= 0x3C;
  }
}

}  // namespace
}  // namespace nq::codecs
