// bzip2 entries (method 12) against libbz2: streams it makes decode to the original bytes;
// several streams, several blocks, a randomised block; damaged or mis-sized entries fail with
// "Bad block" and never write past the declared size.
#include <gtest/gtest.h>

#if NQ_HAVE_BZIP2
#include <bzlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"
#include "codecs/crypto/zip_cipher.h"
#include "codecs/bzip2/bzip2_test_support.h"
#include "codecs/memory_context.h"

namespace nq::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MemoryDecoderContext;

Bytes Compress(const Bytes& data, int level) { return testing::Bzip2Compress(data, level); }

struct Decoded {
  Bytes output;
  std::vector<int> errors;
  std::uint32_t crc = 0;
};

Decoded Decode(const Bytes& packed, std::int64_t declared) {
  MemoryDecoderContext ctx(packed);
  DecodeHeader h;
  h.Method = 12;
  h.PackedSize = static_cast<std::int64_t>(packed.size());
  h.UnpackedSize = declared;
  h.RunTotal = declared;
  ctx.StartRun(declared, h.PackedSize);
  DecodeEntry(ctx, h);
  EXPECT_LE(static_cast<std::int64_t>(ctx.output.size()), declared);
  EXPECT_EQ(ctx.Run().BytesRemaining, 0);  // every byte is written or written off once
  return {ctx.output, ctx.errors, ctx.FinalCrc()};
}

Bytes Random(std::size_t n, std::uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(alphabet));
  return b;
}

Bytes Mixed(std::size_t n, std::uint32_t seed) { return testing::MixedBytes(n, seed); }

TEST(Bzip2, DecodesWhatLibbz2Makes) {
  struct Case {
    const char* name;
    Bytes data;
    int level;
  };
  const Case cases[] = {
      {"one byte", Bytes{42}, 9},
      {"four equal bytes", Bytes(4, 7), 9},
      {"a long run", Bytes(1000000, 0xAB), 9},
      {"random", Random(300000, 1), 9},
      {"two symbols", Random(200000, 2, 2), 1},
      {"mixed, several 100k blocks", Mixed(450000, 3), 1},
      {"mixed, larger than one 900k block", Mixed(2000000, 4), 9},
      {"every byte value", Random(5000, 5), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(Compress(c.data, c.level), static_cast<std::int64_t>(c.data.size()));
    EXPECT_TRUE(d.errors.empty());
    EXPECT_EQ(d.output, c.data);
    EXPECT_EQ(d.crc, Crc32Of(c.data.data(), c.data.size()));
  }
}

TEST(Bzip2, EmptyEntries) {
  // An empty stream (as 7-Zip writes for an empty file) and no data at all.
  EXPECT_TRUE(Decode(Compress({}, 9), 0).errors.empty());
  EXPECT_TRUE(Decode({}, 0).errors.empty());
  EXPECT_EQ(Decode({}, 10).errors, std::vector<int>{kMsgBadBlock});
}

TEST(Bzip2, ConcatenatedStreams) {
  const Bytes a = Mixed(150000, 6), b = Random(70000, 7), c = Mixed(1000, 8);
  Bytes packed = Compress(a, 1);
  for (const Bytes* part : {&b, &c}) {
    const Bytes more = Compress(*part, 9);
    packed.insert(packed.end(), more.begin(), more.end());
  }
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  const Decoded d = Decode(packed, static_cast<std::int64_t>(all.size()));
  EXPECT_TRUE(d.errors.empty());
  EXPECT_EQ(d.output, all);

  // An empty stream after the last one adds nothing; other bytes after it are ignored.
  Bytes tail = packed;
  const Bytes empty = Compress({}, 9);
  tail.insert(tail.end(), empty.begin(), empty.end());
  tail.insert(tail.end(), {0, 0, 0});
  EXPECT_TRUE(Decode(tail, static_cast<std::int64_t>(all.size())).errors.empty());
}

// Old encoders could randomise a block: the bytes before the transform had bits flipped at
// positions chosen by a fixed table. Made here by compressing the flipped bytes and marking
// the block; libbz2 must undo it to the same bytes as we do.
TEST(Bzip2, RandomisedBlock) {
  // Bytes with no run of four, so that the first run-length stage leaves them as they are.
  Bytes plain = Random(200000, 9, 200);
  for (std::size_t i = 3; i < plain.size(); ++i)
    if (plain[i] == plain[i - 1] && plain[i] == plain[i - 2]) plain[i] ^= 0x80;

  // libbz2 undoes the randomisation of a marked block: the bytes it gives back show which
  // positions the table flips.
  const Bytes packedPlain = Compress(plain, 9);
  Bytes marked = packedPlain;
  marked[14] |= 0x80;
  unsigned int refSize = static_cast<unsigned int>(plain.size());
  Bytes ref(refSize);
  const int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(ref.data()), &refSize,
                                           reinterpret_cast<char*>(marked.data()),
                                           static_cast<unsigned int>(marked.size()), 0, 0);
  // libbz2 checks the (now stale) CRC; the bytes it produced before that are what we need.
  ASSERT_TRUE(r == BZ_DATA_ERROR || r == BZ_OK);
  ASSERT_NE(ref, plain);
  std::size_t flipped = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_LE(ref[i] ^ plain[i], 1) << i;
    flipped += ref[i] != plain[i];
  }
  EXPECT_GT(flipped, 100u);

  // Now the real thing: compress the flipped bytes, mark the block, fix both CRCs.
  Bytes packed = Compress(ref, 9);
  packed[14] |= 0x80;
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t byte : plain) {
    crc ^= std::uint32_t{byte} << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  crc = ~crc;
  for (int k = 0; k < 4; ++k) packed[10 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
  // The stream CRC (equal to the only block's) follows the end magic, not byte-aligned.
  const std::uint64_t endMagic = 0x177245385090ull;
  const std::size_t bits = packed.size() * 8;
  bool patched = false;
  for (std::size_t at = bits - 80 - 7; at + 80 <= bits && !patched; ++at) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 48; ++k)
      v = (v << 1) | ((packed[(at + k) / 8] >> (7 - (at + k) % 8)) & 1);
    if (v != endMagic) continue;
    for (std::size_t k = 0; k < 32; ++k) {
      const std::size_t bit = at + 48 + k;
      const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
      if ((crc >> (31 - k)) & 1)
        packed[bit / 8] |= mask;
      else
        packed[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
    patched = true;
  }
  ASSERT_TRUE(patched);
  unsigned int checkSize = static_cast<unsigned int>(plain.size());
  Bytes check(checkSize);
  ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(check.data()), &checkSize,
                                       reinterpret_cast<char*>(packed.data()),
                                       static_cast<unsigned int>(packed.size()), 0, 0),
            BZ_OK);
  ASSERT_EQ(check, plain);

  const Decoded d = Decode(packed, static_cast<std::int64_t>(plain.size()));
  EXPECT_TRUE(d.errors.empty());
  EXPECT_EQ(d.output, plain);
}

TEST(Bzip2, EncryptedEntryAndCancel) {
  const Bytes data = Mixed(200000, 13);
  const Bytes packed = Compress(data, 9);

  // Encrypted: the 12-byte header, then the stream, all through the traditional cipher.
  Bytes ciphered = packed;
  ciphered.insert(ciphered.begin(), 12, std::uint8_t{0x33});
  Keys keys;
  InitKeys(keys, "pw");
  EncipherBuffer(keys, ciphered.data(), ciphered.size());
  MemoryDecoderContext ctx(ciphered);
  InitKeys(ctx.Run().CipherKeys, "pw");
  std::uint8_t header[12];
  ctx.ReadBlock(header, 12, true);
  DecodeHeader h;
  h.Method = 12;
  h.BitFlag = 1;
  h.PackedSize = static_cast<std::int64_t>(ciphered.size());
  h.UnpackedSize = static_cast<std::int64_t>(data.size());
  ctx.StartRun(h.UnpackedSize, h.PackedSize);
  DecodeEntry(ctx, h);
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_EQ(ctx.output, data);

  // A cancel during the first write stops the entry there, without an error.
  MemoryDecoderContext cancelled(packed);
  cancelled.cancelAfterWrites = 1;
  h.BitFlag = 0;
  h.PackedSize = static_cast<std::int64_t>(packed.size());
  cancelled.StartRun(h.UnpackedSize, h.PackedSize);
  DecodeEntry(cancelled, h);
  EXPECT_TRUE(cancelled.errors.empty());
  EXPECT_EQ(cancelled.writeCalls, 1);
  EXPECT_EQ(cancelled.output, Bytes(data.begin(), data.begin() + 32768));
}

TEST(Bzip2, WrongDeclaredSizeFails) {
  const Bytes data = Mixed(100000, 10);
  const Bytes packed = Compress(data, 9);
  const Decoded shorter = Decode(packed, 50000);
  EXPECT_EQ(shorter.errors, std::vector<int>{kMsgBadBlock});
  EXPECT_EQ(shorter.output, Bytes(data.begin(), data.begin() + 50000));
  const Decoded longer = Decode(packed, 100001);
  EXPECT_EQ(longer.errors, std::vector<int>{kMsgBadBlock});
  EXPECT_EQ(longer.output, data);
}

TEST(Bzip2, DamageFailsCleanly) {
  const Bytes data = Mixed(120000, 11);
  const Bytes packed = Compress(data, 1);
  const auto declared = static_cast<std::int64_t>(data.size());
  // Truncations anywhere, including inside the stream CRC at the very end.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{20}, packed.size() / 2,
                          packed.size() - 5, packed.size() - 1}) {
    SCOPED_TRACE(cut);
    const Decoded d = Decode(Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut)),
                             declared);
    EXPECT_EQ(d.errors, std::vector<int>{kMsgBadBlock});
  }
  // Bit flips: every one is caught, by the format or by a CRC.
  std::mt19937 rng(12);
  for (int i = 0; i < 300; ++i) {
    Bytes bad = packed;
    const std::size_t bit = rng() % (bad.size() * 8 - 8);  // the last byte holds padding
    bad[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    const Decoded d = Decode(bad, declared);
    if (d.errors.empty()) {
      EXPECT_EQ(d.output, data) << bit;  // a flip in an unused bit
    } else {
      EXPECT_EQ(d.errors, std::vector<int>{kMsgBadBlock}) << bit;
    }
  }
}

}  // namespace
}  // namespace nq::codecs

#endif  // NQ_HAVE_BZIP2
