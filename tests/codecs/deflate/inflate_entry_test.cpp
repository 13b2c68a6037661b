/*
 * Runs DecodeEntry over deflate streams built by FixedDeflate and held in a MemoryDecoderContext.
 * Each test then checks what the entry leaves behind: the written output and its CRC, the run's
 * byte counters, progress reports, errors and notices, volume requests, and where the input
 * position ends. Output goes out in 32768-byte blocks, so expected sizes, write counts and
 * progress counts are multiples or ceilings of that size. Each test configures the context (input,
 * extra volumes, disk space, cancel point, StartRun totals) before its single DecodeEntry call.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"
#include "codecs/deflate/inflate.h"
#include "codecs/memory_context.h"
#include "codecs/deflate/test_deflate.h"

namespace nq::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FixedDeflate;
using testing::MemoryDecoderContext;

// Positions with i % 97 below 60 (60 of every 97) get one of 'a' to 'd', and the rest get a random
// byte, so the data compress only partly. The same seed always gives the same bytes.
Bytes Data(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<std::uint8_t>(i % 97 < 60 ? 'a' + rng() % 4 : rng());
  return v;
}

// Builds the header DecodeEntry reads: method 8, the given flags, the deflated size as the packed
// size and the plain size as the unpacked size.
DecodeHeader Deflated(const Bytes& plain, const Bytes& deflated, std::uint16_t flags = 0) {
  DecodeHeader h;
  h.Method = 8;
  h.BitFlag = flags;
  // With flag bit 0 set, the packed size counts 12 bytes more than the deflate stream, so 500
  // deflated bytes give 512.
  h.PackedSize = static_cast<std::int64_t>(deflated.size()) + ((flags & 1) ? 12 : 0);
  h.UnpackedSize = static_cast<std::int64_t>(plain.size());
  return h;
}

TEST(InflateEntry, DecodesWithCrcProgressAndCounters) {
  const Bytes plain = Data(100000, 1);
  const Bytes deflated = FixedDeflate(plain);
  Bytes input = deflated;
  input.insert(input.end(), 50, 0xEE);  // the next local header
  MemoryDecoderContext ctx(input);
  ctx.StartRun(300000, 200000);
  EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, deflated)));
  EXPECT_EQ(ctx.output, plain);
  EXPECT_EQ(ctx.FinalCrc(), Crc32Of(plain.data(), plain.size()));
  // BytesRemaining falls from the 300000 run total by the 100000 bytes written.
  EXPECT_EQ(ctx.Run().BytesRemaining, 200000);
  EXPECT_EQ(ctx.Run().EntryRemaining, 0);
  EXPECT_EQ(ctx.inputPos, deflated.size());  // the read-ahead went back
  // 100000 bytes in 32768-byte blocks make four reports: three full blocks (98304 bytes) and one
  // of 1696.
  ASSERT_EQ(ctx.progress.size(), 4u);
  // The first report comes after the first block, measured against the run total given to
  // StartRun.
  EXPECT_EQ(ctx.progress[0].done, 32768);
  EXPECT_EQ(ctx.progress[0].total, 300000);
  // The last report gives 100 percent of the file, and 100000 of 300000 bytes, which is 33
  // percent, of the archive.
  EXPECT_EQ(ctx.progress.back().byFile, 100);
  EXPECT_EQ(ctx.progress.back().byArchive, 33);
  EXPECT_TRUE(ctx.errors.empty());
}

TEST(InflateEntry, EmptyEntryReadsNothing) {
  // Nothing is written; the stream is read only to see that it ends right away.
  MemoryDecoderContext ctx(FixedDeflate({}));
  DecodeHeader h;
  h.Method = 8;
  h.PackedSize = 2;
  EXPECT_TRUE(DecodeEntry(ctx, h));
  EXPECT_TRUE(ctx.output.empty());
  // The input position has to reach the declared PackedSize of 2.
  EXPECT_EQ(ctx.inputPos, 2u);
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_FALSE(ctx.Run().DataError);
}

TEST(InflateEntry, EncryptedEntry) {
  const Bytes plain = Data(70000, 2);
  Bytes cipher = FixedDeflate(plain);
  Keys enc;
  InitKeys(enc, "pass");
  EncipherBuffer(enc, cipher.data(), cipher.size());
  MemoryDecoderContext ctx(cipher);
  // The context's keys start from the same password used to encipher, so reading mirrors
  // EncipherBuffer.
  InitKeys(ctx.Run().CipherKeys, "pass");
  // Reads of at most 3000 bytes make the cipher state carry across many short reads.
  ctx.maxReadChunk = 3000;
  EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, cipher, 1)));
  EXPECT_EQ(ctx.output, plain);
}

TEST(InflateEntry, TruncatedDataWritesOffTheRestOnce) {
  const Bytes plain = Data(100000, 3);
  const Bytes deflated = FixedDeflate(plain);
  MemoryDecoderContext ctx(
      Bytes(deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(deflated.size() / 2)));
  ctx.StartRun(100000, 100000);
  EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, deflated)));
  EXPECT_EQ(ctx.output.size() % 32768, 0u);  // complete blocks only
  EXPECT_LT(ctx.output.size(), plain.size());
  EXPECT_TRUE(std::equal(ctx.output.begin(), ctx.output.end(), plain.begin()));
  // The part never decoded is still taken off the counters, so BytesRemaining, EntryRemaining and
  // PackedRemaining all reach zero.
  EXPECT_EQ(ctx.Run().BytesRemaining, 0);
  EXPECT_EQ(ctx.Run().EntryRemaining, 0);
  EXPECT_EQ(ctx.Run().PackedRemaining, 0);
  // The CRC covers only the blocks written, so it differs from the CRC of the whole plain data.
  EXPECT_NE(ctx.FinalCrc(), Crc32Of(plain.data(), plain.size()));
}

TEST(InflateEntry, DataEndingBeforeTheDeclaredSize) {
  const Bytes plain = Data(50000, 4);
  const Bytes deflated = FixedDeflate(plain);
  MemoryDecoderContext ctx(deflated);
  ctx.StartRun(80000, 80000);
  DecodeHeader h = Deflated(plain, deflated);
  // The header claims 80000 bytes but the stream gives 50000; the 30000 shortfall still leaves
  // BytesRemaining at zero.
  h.UnpackedSize = 80000;
  EXPECT_TRUE(DecodeEntry(ctx, h));
  EXPECT_EQ(ctx.output, plain);
  EXPECT_EQ(ctx.Run().BytesRemaining, 0);
  EXPECT_EQ(ctx.Run().EntryRemaining, 0);
}

TEST(InflateEntry, CorruptDataEndsTheEntryQuietly) {
  const Bytes plain = Data(60000, 5);
  Bytes deflated = FixedDeflate(plain);
  std::mt19937 rng(5);
  // Each of the fifty trials flips four random bits. Decoding must still succeed without notices,
  // must write no more than the plain size, and must clear BytesRemaining.
  for (int trial = 0; trial < 50; ++trial) {
    Bytes bad = deflated;
    for (int f = 0; f < 4; ++f)
      bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    MemoryDecoderContext ctx(bad);
    ctx.StartRun(60000, 60000);
    EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, deflated)));
    EXPECT_LE(ctx.output.size(), plain.size());
    EXPECT_EQ(ctx.Run().BytesRemaining, 0);
    EXPECT_TRUE(ctx.notices.empty());
  }
}

TEST(InflateEntry, SplitArchiveContinuesOnTheNextVolume) {
  const Bytes plain = Data(90000, 6);
  const Bytes deflated = FixedDeflate(plain);
  // The stream is split into thirds: the first third is the current input, and the other two are
  // queued as later volumes.
  const std::size_t cut1 = deflated.size() / 3, cut2 = deflated.size() * 2 / 3;
  MemoryDecoderContext ctx(
      Bytes(deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(cut1)));
  ctx.split = true;
  ctx.volumes.emplace_back(deflated.begin() + static_cast<std::ptrdiff_t>(cut1),
                           deflated.begin() + static_cast<std::ptrdiff_t>(cut2));
  ctx.volumes.emplace_back(deflated.begin() + static_cast<std::ptrdiff_t>(cut2), deflated.end());
  ctx.StartRun(90000, 90000);
  EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, deflated)));
  // One request is made at the end of each of the first two pieces.
  EXPECT_EQ(ctx.volumeRequests, 2);
  EXPECT_EQ(ctx.output, plain);
  EXPECT_EQ(ctx.FinalCrc(), Crc32Of(plain.data(), plain.size()));
  EXPECT_EQ(ctx.Run().BytesRemaining, 0);
}

TEST(InflateEntry, SplitArchiveWithoutTheNextVolumeStops) {
  const Bytes plain = Data(90000, 7);
  const Bytes deflated = FixedDeflate(plain);
  MemoryDecoderContext ctx(
      Bytes(deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(deflated.size() / 2)));
  ctx.split = true;
  EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, deflated)));
  // With no volume queued, the single request gets nothing, and the entry stops with packed bytes
  // still unread.
  EXPECT_EQ(ctx.volumeRequests, 1);
  EXPECT_LT(ctx.output.size(), plain.size());
  EXPECT_GT(ctx.Run().PackedRemaining, 0);
}

TEST(InflateEntry, CancelStopsBeforeTheNextBlock) {
  const Bytes plain = Data(200000, 8);
  MemoryDecoderContext ctx(FixedDeflate(plain));
  int pumps = 0;
  ctx.onProgress = [&] { ++pumps; };
  // Cancelling after the second progress report leaves exactly two blocks, 2 × 32768 = 65536
  // bytes, and no third block is started.
  ctx.cancelAfterProgress = 2;
  DecodeEntry(ctx, Deflated(plain, FixedDeflate(plain)));
  EXPECT_EQ(ctx.output.size(), 65536u);
  EXPECT_EQ(pumps, 2);
}

TEST(InflateEntry, WriteErrorsAreReportedAndDecodingGoesOn) {
  const Bytes plain = Data(100000, 9);
  MemoryDecoderContext ctx(FixedDeflate(plain));
  // With 40000 bytes of space, the first block (32768) fits and the second fills the last 7232
  // bytes and fails. The third and fourth fail too, which makes three kMsgDiskFull errors.
  ctx.diskSpace = 40000;
  EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, FixedDeflate(plain))));
  EXPECT_EQ(ctx.errors, (std::vector<int>{kMsgDiskFull, kMsgDiskFull, kMsgDiskFull}));
  EXPECT_TRUE(ctx.notices.empty());  // the inflate driver swallows its raised errors
}

// Entries larger than the decoder's batch still go out, and report progress, block by block:
// whole, cut short (only the whole blocks decoded before the end), split over volumes,
// cancelled, and with the disk full.
class LargeInflateEntry : public ::testing::Test {
 protected:
  // Every large test starts a run of 600000 bytes, the plain size, so the counters end at zero
  // when the entry is complete.
  static MemoryDecoderContext Context(Bytes input) {
    MemoryDecoderContext ctx(std::move(input));
    ctx.StartRun(600000, 600000);
    return ctx;
  }
  const Bytes plain = Data(600000, 10);
  const Bytes deflated = FixedDeflate(plain);
  // The cut falls at 70 percent of the deflated stream.
  const std::ptrdiff_t cut = static_cast<std::ptrdiff_t>(deflated.size() * 7 / 10);
  // This is ceiling division: Blocks(600000) = 19, since 18 blocks hold only 589824 bytes.
  static std::size_t Blocks(std::size_t n) { return (n + 32767) / 32768; }
};

TEST_F(LargeInflateEntry, Whole) {
  MemoryDecoderContext ctx = Context(deflated);
  EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, deflated)));
  EXPECT_EQ(ctx.output, plain);
  EXPECT_EQ(ctx.FinalCrc(), Crc32Of(plain.data(), plain.size()));
  // One write call and one progress report are made per block, 19 in all.
  EXPECT_EQ(static_cast<std::size_t>(ctx.writeCalls), Blocks(plain.size()));
  EXPECT_EQ(ctx.progress.size(), Blocks(plain.size()));
  EXPECT_EQ(ctx.inputPos, deflated.size());
}

TEST_F(LargeInflateEntry, CutShort) {
  // What the cut data can give at all, decoded in one go.
  InflateStream z;
  // -15 selects a raw deflate stream with a 32 KiB window.
  ASSERT_EQ(InflateInit(z, -15), irOk);
  Bytes in(deflated.begin(), deflated.begin() + cut), out(plain.size());
  z.NextIn = in.data();
  z.AvailIn = static_cast<std::uint32_t>(in.size());
  z.NextOut = out.data();
  z.AvailOut = static_cast<std::uint32_t>(out.size());
  // A single call with room for the whole plain data; TotalOut is all the cut input can yield.
  Inflate(z, 0);
  const std::size_t decodable = z.TotalOut;
  InflateEnd(z);

  MemoryDecoderContext ctx = Context(in);
  EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, deflated)));
  // Only whole blocks of that are written. For example, 400000 decodable bytes give 393216 (12
  // blocks).
  EXPECT_EQ(ctx.output.size(), decodable - decodable % 32768);
  EXPECT_TRUE(std::equal(ctx.output.begin(), ctx.output.end(), plain.begin()));
  EXPECT_EQ(static_cast<std::size_t>(ctx.writeCalls), ctx.output.size() / 32768);
  EXPECT_EQ(ctx.Run().BytesRemaining, 0);
}

TEST_F(LargeInflateEntry, SplitOverVolumes) {
  MemoryDecoderContext ctx = Context(Bytes(deflated.begin(), deflated.begin() + cut));
  ctx.split = true;
  ctx.volumes.emplace_back(deflated.begin() + cut, deflated.end());
  EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, deflated)));
  // One request fetches everything after the cut.
  EXPECT_EQ(ctx.volumeRequests, 1);
  EXPECT_EQ(ctx.output, plain);
  EXPECT_EQ(ctx.Run().BytesRemaining, 0);
}

TEST_F(LargeInflateEntry, CancelledAfterAFewBlocks) {
  MemoryDecoderContext ctx = Context(deflated);
  // Cancelling after ten progress reports leaves ten whole blocks.
  ctx.cancelAfterProgress = 10;
  DecodeEntry(ctx, Deflated(plain, deflated));
  EXPECT_EQ(ctx.output.size(), 10u * 32768);
  EXPECT_TRUE(std::equal(ctx.output.begin(), ctx.output.end(), plain.begin()));
}

TEST_F(LargeInflateEntry, DiskFullMidway) {
  MemoryDecoderContext ctx = Context(deflated);
  ctx.diskSpace = 300000;
  EXPECT_TRUE(DecodeEntry(ctx, Deflated(plain, deflated)));
  // Nine full blocks (294912 bytes) go out, then 5088 bytes of the tenth before the space runs
  // out.
  EXPECT_EQ(ctx.output.size(), 300000u);
  EXPECT_TRUE(std::equal(ctx.output.begin(), ctx.output.end(), plain.begin()));
  // The tenth block and the nine after it each report an error: 19 − 9 = 10.
  EXPECT_EQ(ctx.errors.size(), Blocks(plain.size()) - 300000 / 32768);
}

}  // namespace
}  // namespace nq::codecs
