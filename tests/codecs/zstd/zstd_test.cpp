/*
 * Tests the method-93 entry decoder, mostly by compressing data with the reference library under
 * many options and checking, through Decode and ExpectExact, the bytes, the CRC and that nothing
 * of the run is left over. Hand-built frames cover corner cases and malformed headers, each
 * expected to raise exactly one given error code. Other tests cut and flip bytes, compare random
 * settings against the reference decoder, decipher traditionally encrypted input while reading,
 * and cancel midway; Xxh64 is checked on its own. Each test that compresses skips without libzstd,
 * while the hand-built corner-case frames always run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"
#include "codecs/checksum/xxhash64.h"
#include "codecs/crypto/zip_cipher.h"
#include "codecs/zstd/zstd_limits.h"
#include "codecs/memory_context.h"
#include "codecs/zstd/zstd_reference.h"

namespace nq::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MemoryDecoderContext;
using testing::MixedData;
using testing::ZstdCompress;
using testing::ZstdOptions;

// Expands to a bare if statement, so it must stand as a whole statement at the top of a test body.
#define SKIP_WITHOUT_ZSTD() \
  if (!testing::kHaveZstd) GTEST_SKIP() << "libzstd is not installed"

// Copies out what the tests compare, so no context outlives Decode.
struct Decoded {
  Bytes output;
  std::vector<int> errors;
  std::uint32_t crc = 0;
  std::int64_t bytesRemaining = 0;
};

// Decodes packed as a method-93 entry declared at unpacked bytes.
Decoded Decode(const Bytes& packed, std::int64_t unpacked, std::uint32_t maxReadChunk = 0xFFFFFFFF) {
  // StartRun gets the declared and packed sizes before DecodeEntry, and bytesRemaining is read
  // from the run afterwards. The tests expect it to be 0 after success and after failure alike.
  // TinyInputsAndReadsOfOneByte passes 1 for maxReadChunk.
  MemoryDecoderContext ctx(packed);
  ctx.maxReadChunk = maxReadChunk;
  DecodeHeader h;
  h.Method = 93;
  h.PackedSize = static_cast<std::int64_t>(packed.size());
  h.UnpackedSize = unpacked;
  h.RunTotal = unpacked;
  ctx.StartRun(unpacked, h.PackedSize);
  DecodeEntry(ctx, h);
  return {ctx.output, ctx.errors, ctx.FinalCrc(), ctx.Run().BytesRemaining};
}

void ExpectExact(const Bytes& plain, const Bytes& packed) {
  const Decoded d = Decode(packed, static_cast<std::int64_t>(plain.size()));
  EXPECT_TRUE(d.errors.empty()) << "first error " << (d.errors.empty() ? 0 : d.errors[0]);
  ASSERT_EQ(d.output.size(), plain.size());
  EXPECT_TRUE(d.output == plain);
  // The expected value is the CRC-32 of the plain data with the initial value XORed back out,
  // compared with FinalCrc.
  EXPECT_EQ(d.crc, CrcUpdate32(plain.data(), plain.size(), kCrcInit) ^ kCrcInit);
  EXPECT_EQ(d.bytesRemaining, 0);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A file counts only above 20000 bytes; a missing file reads as empty and is passed over. The
// fallback is 300000 deterministic bytes of seed 7.
Bytes TextCorpus() {
  // Real text where the system has some; the mixed generator otherwise.
  for (const char* path : {"/usr/share/common-licenses/GPL-3", "/usr/share/dict/words"}) {
    std::ifstream f(path, std::ios::binary);
    Bytes v((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (v.size() > 20000) return v;
  }
  return MixedData(300000, 7);
}

TEST(Xxh64, KnownValuesAndPiecewiseFeeding) {
  Xxh64 empty;
  // The empty digest is checked against a fixed value. The sizes 31, 32 and 33 straddle the
  // 32-byte stripe, so partial stripes buffered across calls are exercised.
  EXPECT_EQ(empty.Digest(), 0xEF46DB3751D8E999ULL);
  const Bytes data = MixedData(1000, 3);
  for (std::size_t size : {1u, 3u, 4u, 31u, 32u, 33u, 100u, 1000u}) {
    Xxh64 whole;
    whole.Update(data.data(), size);
    Xxh64 pieces;
    for (std::size_t i = 0; i < size;) {
      // Piece lengths follow 1 + i % 7: at i 0, 1, 3, 7 and 8 they are 1, 2, 4, 1 and 2, so pieces
      // start at varied offsets within a stripe.
      const std::size_t n = std::min<std::size_t>(size - i, 1 + i % 7);
      pieces.Update(data.data() + i, n);
      i += n;
    }
    EXPECT_EQ(whole.Digest(), pieces.Digest()) << size;
  }
}

TEST(Zstd, EveryLevelExtractsByteExact) {
  SKIP_WITHOUT_ZSTD();
  const Bytes text = TextCorpus();
  const Bytes mixed = MixedData(400000, 11);
  for (int level = 1; level <= 19; ++level) {
    SCOPED_TRACE(level);
    ExpectExact(text, ZstdCompress(text, {.level = level}));
    // Odd levels drop the checksum on the mixed data, so both frame forms are decoded at most
    // levels.
    ExpectExact(mixed, ZstdCompress(mixed, {.level = level, .checksum = level % 2 == 0}));
  }
}

TEST(Zstd, FrameOptionsAndBlockKinds) {
  SKIP_WITHOUT_ZSTD();
  std::mt19937 rng(5);
  Bytes random(300000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  const Bytes zeros(500000, 0);
  const Bytes mixed = MixedData(700000, 12);
  // History beyond 1 MB: a piece comes back 1.5 and 1.8 MB later.
  const Bytes piece = MixedData(1500000, 13);
  const Bytes far = Concat({piece, MixedData(300000, 14), piece, piece});
  // 18 MB of such repeats: a 2 MB history slides back in the buffer, an 8 MB one wraps
  // around it, and one of over 16 MB has its matches fetched ahead.
  Bytes longFar;
  // Ten rounds of the 1.5 MB piece plus 300000 fresh bytes: 18 MB, with each piece repeated 1.8 MB
  // after the last.
  for (unsigned i = 0; i < 10; ++i) longFar = Concat({longFar, piece, MixedData(300000, 20 + i)});
  struct Case {
    const char* name;
    const Bytes* data;
    ZstdOptions options;
  };
  const Case cases[] = {
      {"random: raw blocks", &random, {}},
      {"zeros: RLE blocks", &zeros, {}},
      {"no checksum", &mixed, {.checksum = false}},
      {"no content size", &mixed, {.contentSize = false}},
      {"streamed, no content size", &mixed, {.level = 5, .chunk = 10000}},
      {"1 KB window: many small blocks", &mixed, {.level = 7, .windowLog = 10, .chunk = 4096}},
      {"64 KB window, content size unknown", &mixed, {.level = 12, .windowLog = 16, .chunk = 65536}},
      {"long matches", &mixed, {.level = 19, .windowLog = 20, .longMatches = true}},
      {"2 MB window, far repeats", &far, {.level = 3, .windowLog = 21}},
      {"2 MB window, far repeats, long matches", &far, {.level = 6, .windowLog = 21, .longMatches = true}},
      {"2 MB window over 18 MB", &longFar, {.level = 3, .windowLog = 21}},
      {"8 MB window over 18 MB", &longFar, {.level = 3, .windowLog = 23}},
      {"32 MB window over 18 MB", &longFar, {.level = 3, .windowLog = 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectExact(*c.data, ZstdCompress(*c.data, c.options));
  }
}

TEST(Zstd, TinyInputsAndReadsOfOneByte) {
  SKIP_WITHOUT_ZSTD();
  for (std::size_t size : {0u, 1u, 2u, 7u, 100u, 5000u}) {
    const Bytes plain = MixedData(size, static_cast<unsigned>(size));
    const Bytes packed = ZstdCompress(plain, {.level = 19});
    ExpectExact(plain, packed);
    const Decoded d = Decode(packed, static_cast<std::int64_t>(plain.size()), 1);
    EXPECT_TRUE(d.errors.empty());
    EXPECT_TRUE(d.output == plain);
  }
}

TEST(Zstd, SeveralFramesAndSkippableFrames) {
  SKIP_WITHOUT_ZSTD();
  const Bytes a = MixedData(200000, 1), b = MixedData(90000, 2);
  // A skippable frame: the first four bytes are the little-endian magic 0x184D2A5A, then a 32-bit
  // length of 3, then 3 bytes the decoder must pass over without output.
  const Bytes skippable = {0x5A, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 'x', 'y', 'z'};
  const Bytes packed = Concat({skippable, ZstdCompress(a, {.level = 3}), skippable,
                               ZstdCompress(b, {.level = 9, .contentSize = false}), skippable});
  // The output is both frames' contents back to back; the frame without a content size ends only
  // at its last-block flag.
  ExpectExact(Concat({a, b}), packed);
}

// A frame around one raw block; the descriptor's flags as given.
Bytes RawFrame(std::uint8_t descriptor, const Bytes& extraHeader, const Bytes& content) {
  // The descriptor's flags decide what extraHeader must hold: the window descriptor, the
  // dictionary ID and the content size. The block header then has bit 0 set for last, type 0 (raw)
  // in bits 1 and 2, and the size from bit 3. Example: "abc" gives 1 | 3 << 3 = 0x19, so bytes 19
  // 00 00.
  Bytes f = {0x28, 0xB5, 0x2F, 0xFD, descriptor};
  for (const std::uint8_t b : extraHeader) f.push_back(b);
  const std::uint32_t header = 1 | static_cast<std::uint32_t>(content.size()) << 3;
  f.push_back(static_cast<std::uint8_t>(header));
  f.push_back(static_cast<std::uint8_t>(header >> 8));
  f.push_back(static_cast<std::uint8_t>(header >> 16));
  for (const std::uint8_t b : content) f.push_back(b);
  return f;
}

TEST(Zstd, RefusalsAndDamageHaveTheirMessages) {
  SKIP_WITHOUT_ZSTD();
  const Bytes plain = MixedData(100000, 9);
  const Bytes packed = ZstdCompress(plain, {.level = 6});
  const auto size = static_cast<std::int64_t>(plain.size());
  Bytes badChecksum = packed;
  // Flipping the low bit of the last byte damages only the trailing 4-byte checksum, leaving every
  // block intact.
  badChecksum.back() ^= 1;
  const Bytes abc = {'a', 'b', 'c'};

  struct Case {
    const char* name;
    Bytes packed;
    std::int64_t declared;
    int error;
  };
  // Traced descriptors: 0xF8 has exponent 31, so the window is 2^(10+31). 0x21 is single-segment
  // with a 1-byte dictionary ID (7) before the size byte. 0x28 sets reserved bit 3. 0x20 with size
  // 4 carries a block of only 3 bytes.
  const Case cases[] = {
      {"checksum", badChecksum, size, kMsgZstdChecksum},
      {"entry larger than the frame", packed, size + 1, kMsgZstdSizeMismatch},
      {"entry smaller than the frame", packed, size - 1, kMsgZstdSizeMismatch},
      {"trailing bytes", Concat({packed, {1, 2}}), size, kMsgBadBlock},
      {"cut short", Bytes(packed.begin(), packed.end() - 10), size, kMsgBadBlock},
      // Window descriptor 2^41: refused before anything is allocated.
      {"huge window", RawFrame(0x00, {0xF8}, abc), std::int64_t{1} << 40, kMsgZstdWindowTooLarge},
      {"dictionary", RawFrame(0x21, {0x07, 3}, abc), 3, kMsgZstdDictionary},
      {"reserved bit", RawFrame(0x28, {3}, abc), 3, kMsgBadBlock},
      {"content size disagrees", RawFrame(0x20, {4}, abc), 3, kMsgZstdSizeMismatch},
      // A single-segment frame's window is its content: no block may be larger, even compressed.
      {"compressed block larger than the window",
       {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x03, 0x35, 0x00, 0x00, 0x18, 'a', 'b', 'c', 0x80, 0x00},
       3, kMsgBadBlock},
      {"compressed block in a frame of no content",
       {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00}, 0, kMsgBadBlock},
      // The one sequence takes 3 literals of the 2 there are.
      {"literal run past the literals",
       {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x4D, 0x00, 0x00, 0x10, 'a', 'b', 0x01, 0x54, 0x03,
        0x00, 0x00, 0x01},
       6, kMsgBadBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.packed, c.declared);
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0], c.error);
    // The output never exceeds the declared size; max with 0 keeps a negative declared value from
    // wrapping in the cast.
    EXPECT_LE(d.output.size(), static_cast<std::size_t>(std::max<std::int64_t>(c.declared, 0)));
    EXPECT_EQ(d.bytesRemaining, 0);  // the missing rest is written off once
  }
  // A dictionary ID of 0 means none.
  ExpectExact(abc, RawFrame(0x21, {0x00, 3}, abc));
}

// Corner cases that decoders have got wrong: each frame is valid.
TEST(Zstd, FramesOfTheKnownCornerCases) {
  struct Case {
    const char* name;
    Bytes frame;
    Bytes plain;
  };
  // The RLE case: descriptor 0xA0 gives a 4-byte content size, 01 00 02 00 = 131073. Block header
  // 02 00 10 is RLE, not last, size 131072, and block header 0B 00 00 is RLE, last, size 1; both
  // repeat byte 0.
  const Case cases[] = {
      {"compressed block of no literals and no sequences",
       {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00}, {}},
      {"RLE block of 128 KB first",
       {0x28, 0xB5, 0x2F, 0xFD, 0xA0, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x10, 0x00, 0x0B, 0x00,
        0x00, 0x00},
       Bytes(131073, 0)},
      {"no sequences in the 2-byte form",
       {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x35, 0x00, 0x00, 0x18, 'a', 'b', 'c', 0x80, 0x00},
       {'a', 'b', 'c'}},
      // Literals "ab", then a match of 3 at the first repeat offset (1); a 1 KB window.
      {"tables of one symbol each",
       {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x4D, 0x00, 0x00, 0x10, 'a', 'b', 0x01, 0x54, 0x02,
        0x00, 0x00, 0x01},
       {'a', 'b', 'b', 'b', 'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectExact(c.plain, c.frame);
  }
}

// Truncations and bit flips: a clear error or the exact data, never more than declared.
TEST(Zstd, TruncatedAndFlippedFramesFailCleanly) {
  SKIP_WITHOUT_ZSTD();
  std::mt19937 rng(77);
  for (int round = 0; round < 6; ++round) {
    // Sizes 20000 to 79999 with a random seed; levels run 1, 4, 7, 10, 13 and 16.
    const Bytes plain = MixedData(20000 + rng() % 60000, rng());
    const Bytes packed = ZstdCompress(plain, {.level = 1 + round * 3});
    const auto size = static_cast<std::int64_t>(plain.size());
    // The step 1 + size / 150 gives about 150 cut points, including 0 (empty input); every cut
    // must raise an error.
    for (std::size_t cut = 0; cut < packed.size(); cut += 1 + packed.size() / 150) {
      const Decoded d = Decode(Bytes(packed.begin(), packed.begin() + cut), size);
      EXPECT_FALSE(d.errors.empty()) << cut;
      EXPECT_LE(d.output.size(), plain.size());
    }
    for (int flip = 0; flip < 300; ++flip) {
      Bytes damaged = packed;
      damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      const Decoded d = Decode(damaged, size);
      EXPECT_LE(d.output.size(), plain.size());
      // A flip may go unreported only if the output is still exact.
      if (d.errors.empty()) {
        EXPECT_TRUE(d.output == plain);
      }
    }
  }
}

// Our decoder against the reference on random data of random kinds and random settings.
TEST(Zstd, AgreesWithTheReferenceOnRandomInputs) {
  SKIP_WITHOUT_ZSTD();
  std::mt19937 rng(2024);
  for (int round = 0; round < 40; ++round) {
    const Bytes plain = MixedData(rng() % 300000, rng());
    ZstdOptions o;
    o.level = 1 + static_cast<int>(rng() % 19);
    o.checksum = rng() % 2 == 0;
    o.contentSize = rng() % 3 != 0;
    // windowLog spans 10 to 21 and chunk 1 to 50000; chunking also drops the content size.
    if (rng() % 3 == 0) o.windowLog = 10 + static_cast<int>(rng() % 12);
    if (rng() % 4 == 0) o.chunk = 1 + rng() % 50000;
    SCOPED_TRACE(round);
    const Bytes packed = ZstdCompress(plain, o);
    Bytes reference;
    // The spare byte of capacity lets an overlong reference result show up as a mismatch on the
    // next line rather than as a decode failure. Checking the reference first separates bad inputs
    // from decoder faults.
    ASSERT_TRUE(testing::ZstdReferenceDecode(packed, plain.size() + 1, reference));
    ASSERT_TRUE(reference == plain);
    ExpectExact(plain, packed);
  }
}

TEST(Zstd, TraditionallyEncryptedEntryIsDecipheredAsItIsRead) {
  SKIP_WITHOUT_ZSTD();
  const Bytes plain = MixedData(150000, 8);
  Bytes packed = ZstdCompress(plain, {.level = 4});
  Keys keys;
  InitKeys(keys, "pw");
  // The whole frame is enciphered with keys from "pw"; the context's keys start from the same
  // password, so deciphering in the read path restores the frame. Reads of 1000 bytes make the
  // cipher state carry across reads.
  EncipherBuffer(keys, packed.data(), packed.size());
  MemoryDecoderContext ctx(packed);
  InitKeys(ctx.Run().CipherKeys, "pw");
  ctx.maxReadChunk = 1000;
  DecodeHeader h;
  h.Method = 93;
  h.BitFlag = 1;
  h.PackedSize = static_cast<std::int64_t>(packed.size()) + 12;  // the header is not data
  h.UnpackedSize = static_cast<std::int64_t>(plain.size());
  ctx.StartRun(h.UnpackedSize, h.PackedSize);
  DecodeEntry(ctx, h);
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_TRUE(ctx.output == plain);
}

TEST(Zstd, CancelStopsAtABlockAndWritesNothingMore) {
  SKIP_WITHOUT_ZSTD();
  const Bytes plain = MixedData(400000, 4);
  const Bytes packed = ZstdCompress(plain, {});
  MemoryDecoderContext ctx(packed);
  // Expected effect: exactly two 32768-byte units of output, matching the start of plain, and
  // cancelling raises no error.
  ctx.cancelAfterProgress = 2;
  DecodeHeader h;
  h.Method = 93;
  h.PackedSize = static_cast<std::int64_t>(packed.size());
  h.UnpackedSize = static_cast<std::int64_t>(plain.size());
  ctx.StartRun(h.UnpackedSize, h.PackedSize);
  DecodeEntry(ctx, h);
  EXPECT_EQ(ctx.output.size(), 2u * 32768);
  EXPECT_TRUE(std::equal(ctx.output.begin(), ctx.output.end(), plain.begin()));
  EXPECT_TRUE(ctx.errors.empty());
}

}  // namespace
}  // namespace nq::codecs
