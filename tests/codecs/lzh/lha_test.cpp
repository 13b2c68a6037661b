// LHA members: the fixture archive, and -lh4- to -lh7- streams written here that lhasa must
// extract to the same bytes before the decoder is held to them; cut and damaged streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/lzh/lha_old_encoders.h"
#include "codecs/lzh/lha_test_encoder.h"
#include "codecs/lzh/lzh_decoders.h"

namespace nq::codecs {
namespace {

using namespace testing;

// A level-0 member: the 5-character method id, the name, the CRC-16 of the original, its size and
// the packed data.
struct LhaMember {
  std::string method;
  std::string name;
  std::uint16_t crc = 0;
  std::uint32_t unpacked = 0;
  Bytes data;
};

// Level-0 members, up to the end byte.
std::vector<LhaMember> ReadLevel0(const Bytes& a) {
  std::vector<LhaMember> members;
  std::size_t at = 0;
  // A header-size byte of zero is the end byte, and byte 20 must be 0. The method is at 2, the
  // packed size at 7, the original size at 11, the name length at 21 and the name at 22, with the
  // CRC-16 right after the name, as LhaArchive writes them.
  while (at + 24 <= a.size() && a[at] != 0 && a[at + 20] == 0) {
    LhaMember m;
    // The size byte leaves out itself and the checksum byte, so the data starts two bytes further
    // on.
    const std::size_t header = a[at] + 2u;
    m.method.assign(reinterpret_cast<const char*>(&a[at + 2]), 5);
    const std::uint32_t packed = Le32(a, at + 7);
    m.unpacked = Le32(a, at + 11);
    const std::size_t nameLength = a[at + 21];
    m.name.assign(reinterpret_cast<const char*>(&a[at + 22]), nameLength);
    m.crc = Le16(a, at + 22 + nameLength);
    at += header;
    // A member whose data runs past the archive ends the list and is not included.
    if (at + packed > a.size()) break;
    m.data.assign(a.begin() + static_cast<std::ptrdiff_t>(at),
                  a.begin() + static_cast<std::ptrdiff_t>(at + packed));
    at += packed;
    members.push_back(std::move(m));
  }
  return members;
}

// A method id that LhaMethodOf does not know becomes 99, so the refusal comes from the decoder
// itself.
MemoryDecoderContext DecodeMember(const Bytes& data, const std::string& method,
                                  std::int64_t unpacked, std::uint32_t chunk = 0xFFFFFFFF) {
  const int m = LhaMethodOf(method);
  return DecodeStream(DecodeLha, data, unpacked, m < 0 ? 99u : static_cast<std::uint32_t>(m),
                      chunk);
}

// One static-Huffman coding: the window size, the number of offset codes, and the number of bits
// that carry that count in each block.
struct Coding {
  const char* id;
  std::uint32_t window;
  unsigned offsetCodes;
  unsigned countBits;
};
constexpr Coding kCodings[] = {{"-lh4-", 1u << 12, 14, 4},
                               {"-lh5-", 1u << 13, 14, 4},
                               {"-lh6-", 1u << 15, 16, 5},
                               {"-lh7-", 1u << 16, 17, 5}};

// Long text, then noise, a run of 3000 spaces and a second copy of 59900 earlier bytes, so matches
// reach back as far as the larger windows allow.
Bytes Sample() {
  Bytes data = SampleText(120000, 30);
  const Bytes noise = Noise(9000, 31);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), 3000, ' ');
  const Bytes again(data.begin() + 100, data.begin() + 60000);  // matches up to the window
  data.insert(data.end(), again.begin(), again.end());
  return data;
}

TEST(Lha, FixtureArchive) {
  const Bytes lzh = ReadFileBytes(std::string(NQ_FIXTURES_DIR) + "/kinds/LH5.LZH");
  if (lzh.empty()) GTEST_SKIP() << "fixtures absent";
  const auto members = ReadLevel0(lzh);
  ASSERT_EQ(members.size(), 3u);
  for (const LhaMember& m : members) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.method, "-lh5-");
    // A chunk of 11 splits the input at uneven points.
    const auto ctx = DecodeMember(m.data, m.method, m.unpacked, 11);
    EXPECT_TRUE(ctx.errors.empty());
    EXPECT_EQ(ctx.output.size(), m.unpacked);
    // The fixture gives only each original's CRC-16, which is checked on the output.
    EXPECT_EQ(Crc16(ctx.output), m.crc);
  }
}

// Tries each coding with one large block and with many 700-token blocks. lhasa must first extract
// the sample unchanged, so the decoder is only held to streams that lhasa reads the same way.
TEST(Lha, StaticHuffmanCodingsAgreeWithLhasa) {
  if (!HaveTool("lha")) GTEST_SKIP() << "lhasa is not installed";
  const Bytes data = Sample();
  ScratchDir dir("lha");
  for (const Coding& c : kCodings) {
    for (const std::uint32_t block : {65535u, 700u}) {
      SCOPED_TRACE(std::string(c.id) + " block " + std::to_string(block));
      const Bytes packed = EncodeLh(data, c.window, c.offsetCodes, c.countBits, block);
      WriteBytes(dir / "a.lzh", LhaArchive(c.id, "data.bin", packed, data));
      // Removing out first keeps an earlier case's output from being read if lha writes nothing.
      ASSERT_TRUE(dir.Run("rm -f out && lha pq a.lzh data.bin > out"));
      ASSERT_TRUE(ReadFileBytes(dir / "out") == data) << "lhasa reads the stream otherwise";
      const auto ctx = DecodeMember(packed, c.id, static_cast<std::int64_t>(data.size()));
      EXPECT_TRUE(ctx.errors.empty());
      EXPECT_TRUE(ctx.output == data);
    }
  }
}

TEST(Lha, OlderCodingsAgreeWithLhasa) {
  if (!HaveTool("lha")) GTEST_SKIP() << "lhasa is not installed";
  Bytes data = SampleText(150000, 33);  // -lh1- rebuilds its tree several times over
  data.insert(data.end(), 500, 'q');
  const Bytes noise = Noise(3000, 34);
  data.insert(data.end(), noise.begin(), noise.end());
  struct Old {
    const char* id;
    Bytes packed;
  };
  // -lh0- and -lz4- hold the data unpacked.
  const std::vector<Old> olds = {{"-lzs-", EncodeLzs(data)},
                                 {"-lz5-", EncodeLz5(data)},
                                 {"-lh1-", EncodeLh1(data)},
                                 {"-lh0-", data},
                                 {"-lz4-", data}};
  ScratchDir dir("lhaold");
  for (const Old& o : olds) {
    SCOPED_TRACE(o.id);
    WriteBytes(dir / "a.lzh", LhaArchive(o.id, "data.bin", o.packed, data));
    ASSERT_TRUE(dir.Run("rm -f out && lha pq a.lzh data.bin > out"));
    ASSERT_TRUE(ReadFileBytes(dir / "out") == data) << "lhasa reads the stream otherwise";
    for (const std::uint32_t chunk : {0xFFFFFFFFu, 3u}) {
      const auto ctx = DecodeMember(o.packed, o.id, static_cast<std::int64_t>(data.size()), chunk);
      EXPECT_TRUE(ctx.errors.empty());
      EXPECT_TRUE(ctx.output == data);
    }
    // Dropping the last 40 bytes must give exactly one cut-short error for every coding.
    const Bytes cut(o.packed.begin(), o.packed.end() - 40);
    const auto ctx = DecodeMember(cut, o.id, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(ctx.errors, std::vector<int>{kMsgDataCutShort});
  }
}

// Matches that reach into what stands in the ring before the first byte: lhasa tells what.
TEST(Lha, RingStartAgreesWithLhasa) {
  if (!HaveTool("lha")) GTEST_SKIP() << "lhasa is not installed";
  // Flag byte 0 marks all eight tokens as matches. Each second byte's low nibble 0x0F means a
  // length of 18. The positions are spread across the 4096-byte ring, much of which still holds
  // its starting contents.
  Bytes lz5{0x00};  // eight matches of 18 across the whole ring
  for (const std::uint32_t from : {0u, 1000u, 3320u, 3584u, 3830u, 3900u, 4000u, 4070u}) {
    lz5.push_back(static_cast<std::uint8_t>(from));
    lz5.push_back(static_cast<std::uint8_t>((from >> 4 & 0xF0) | 0x0F));
  }
  // A 4-bit length of 15 gives a match of 17 bytes. The second match starts at 2040, and its 17
  // bytes run past the end of the 2048-byte ring and wrap.
  MsbWriter lzs;  // a match of 17 from position 100, then one from the end of the ring
  lzs.Bits(0, 1);
  lzs.Bits(100, 11);
  lzs.Bits(15, 4);
  lzs.Bits(0, 1);
  lzs.Bits(2040, 11);
  lzs.Bits(15, 4);
  struct Case {
    const char* id;
    Bytes packed;
    std::size_t size;
  };
  const std::vector<Case> cases = {{"-lz5-", lz5, 8 * 18}, {"-lzs-", lzs.Take(), 34}};
  ScratchDir dir("lharing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    WriteBytes(dir / "a.lzh", LhaArchive(c.id, "r", c.packed, Bytes(c.size, 0)));
    // The CRC in the header is wrong on purpose: lhasa still prints what it decoded.
    dir.Run("rm -f out && lha pq a.lzh r > out");
    const Bytes expected = ReadFileBytes(dir / "out");
    // lhasa's output must have the full size, and its bytes are then the expected ones.
    ASSERT_EQ(expected.size(), c.size);
    const auto ctx = DecodeMember(c.packed, c.id, static_cast<std::int64_t>(c.size));
    EXPECT_TRUE(ctx.errors.empty());
    EXPECT_TRUE(ctx.output == expected);
  }
}

TEST(Lha, CutAndDamagedStreams) {
  const Bytes data = SampleText(20000, 32);
  const Bytes packed = EncodeLh(data, 1u << 13, 14, 4);
  const auto size = static_cast<std::int64_t>(data.size());
  struct Case {
    const char* name;
    Bytes stream;
    std::int64_t unpacked;
    int error;
  };
  // With half the stream, the decoder must stop with a cut-short error.
  Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  MsbWriter farMatch;  // one block whose only offset symbol lies beyond -lh5-'s table
  // The block count is 1. The pretree and literal tables each hold one symbol, written as a zero
  // count followed by that symbol.
  farMatch.Bits(1, 16);
  farMatch.Bits(0, 5);
  farMatch.Bits(0, 5);  // pretree: only symbol 0
  farMatch.Bits(0, 9);
  farMatch.Bits(256, 9);  // literals: only symbol 256 (a match of 3)
  farMatch.Bits(0, 4);
  farMatch.Bits(14, 4);  // offsets: only symbol 14, beyond the table
  MsbWriter badLiteralCount;
  badLiteralCount.Bits(1, 16);
  badLiteralCount.Bits(0, 5);
  badLiteralCount.Bits(0, 5);
  // 511 is more than the 510 literal symbols.
  badLiteralCount.Bits(511, 9);  // more literal lengths than symbols
  // "declared larger" asks for 10 bytes more than the stream holds. "empty entry" asks for none
  // and must give no error.
  const std::vector<Case> cases = {
      {"whole", packed, size, 0},
      {"cut in half", cut, size, kMsgDataCutShort},
      {"declared larger", packed, size + 10, kMsgDataCutShort},
      {"offset symbol beyond the table", farMatch.Take(), 3, kMsgBadBlock},
      {"literal count beyond the table", badLiteralCount.Take(), 3, kMsgBadBlock},
      {"empty input", Bytes{}, 5, kMsgDataCutShort},
      {"empty entry", Bytes{}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ctx = DecodeMember(c.stream, "-lh5-", c.unpacked);
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
    EXPECT_LE(static_cast<std::int64_t>(ctx.output.size()), c.unpacked);
    // The error cases may give any output; the others must match the start of the sample.
    EXPECT_TRUE(std::equal(ctx.output.begin(), ctx.output.end(), data.begin()) || c.error);
  }
  // A flipped byte anywhere: an error or other bytes, never a crash or more than the size.
  Bytes flipped = packed;
  // Flips every seventh byte in turn, restoring each before the next.
  for (std::size_t i = 0; i < flipped.size(); i += 7) {
    flipped[i] ^= 0xA5;
    const auto ctx = DecodeMember(flipped, "-lh5-", size);
    EXPECT_LE(ctx.output.size(), data.size());
    flipped[i] ^= 0xA5;
  }
  // An unknown method is refused.
  EXPECT_EQ(DecodeMember(packed, "-lh9-", size).errors, std::vector<int>{kMsgUnsupportedMethod});
}

}  // namespace
}  // namespace nq::codecs
