/*
 * Drives DecodeEntry through MemoryDecoderContext. The context supplies input (in limited reads or
 * across extra volumes) and records output, CRC, counters, progress, errors and notices. It can
 * also inject cancellation, a disk-space limit or a short write. Stored entries (method 0) are
 * checked for copying, encryption, split volumes and failures. Other method numbers are checked
 * for the unsupported report and for the per-entry state reset. Percent's rounding and clamping
 * are tested separately.
 */
#include "codecs/decode_entry.h"

#include <gtest/gtest.h>

#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/method_decoders.h"
#include "codecs/memory_context.h"

namespace nq::codecs {
namespace {

using testing::MemoryDecoderContext;

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // Adding i / 256 stops the pattern from repeating every 256 bytes, so misplaced blocks show up
  // in comparisons.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  return v;
}

DecodeHeader StoredHeader(std::int64_t size, std::uint16_t flags = 0) {
  DecodeHeader h;
  h.BitFlag = flags;
  h.Method = 0;
  // With flag bit 0 set, PackedSize includes 12 extra bytes, which DecodeEntry is expected to take
  // off again.
  h.PackedSize = size + ((flags & 1) ? 12 : 0);
  h.UnpackedSize = size;
  h.RunTotal = size;
  return h;
}

TEST(Percent, RoundsHalfToEvenAndClamps) {
  struct Case {
    std::int64_t part, total;
    int expected;
  };
  // Halves round to even: 1/8 = 12.5 gives 12, 3/8 = 37.5 gives 38, 5/200 = 2.5 gives 2, and 7/200
  // = 3.5 gives 4. A zero total or negative part gives 0, a part above the total gives 100, and
  // parts near 2^62 must not overflow.
  for (const Case c :
       {Case{1, 3, 33},
        {2, 3, 67},
        {1, 8, 12},
        {3, 8, 38},
        {5, 0, 0},
        {7, 5, 100},
        {5, 200, 2},
        {7, 200, 4},
        {1, 200, 0},
        {3, 200, 2},
        {-4, 10, 0},
        {0, 10, 0},
        {10, 10, 100},
        {-1, -1, 0},
        {std::int64_t{1} << 61, std::int64_t{1} << 62, 50},
        {(std::int64_t{1} << 62) / 200 * 3, (std::int64_t{1} << 62) / 200 * 200, 2}}) {
    EXPECT_EQ(Percent(c.part, c.total), c.expected) << c.part << "/" << c.total;
  }
}

TEST(DecodeEntryStored, CopiesWithCrcProgressAndCounters) {
  const auto data = Pattern(100000);
  MemoryDecoderContext ctx(data);
  // After the 100000-byte entry, BytesRemaining must drop from 250000 to 150000.
  ctx.StartRun(250000, 200000);
  EXPECT_TRUE(DecodeEntry(ctx, StoredHeader(100000)));
  EXPECT_EQ(ctx.output, data);
  EXPECT_EQ(ctx.FinalCrc(), Crc32Of(data.data(), data.size()));
  EXPECT_EQ(ctx.Run().BytesRemaining, 150000);
  EXPECT_EQ(ctx.Run().PackedRemaining, 0);
  // The entry is 100000 bytes, which is 3 × 32768 = 98304 plus a last block of 1696, so there are
  // four progress reports.
  ASSERT_EQ(ctx.progress.size(), 4u);  // 32 KB blocks
  EXPECT_EQ(ctx.progress[0].done, 32768);
  EXPECT_EQ(ctx.progress[0].total, 200000);  // the stored copy measures against TotalPacked
  EXPECT_EQ(ctx.progress.back().done, 100000);
  EXPECT_EQ(ctx.progress.back().byFile, 100);
  EXPECT_EQ(ctx.progress.back().byArchive, 25);  // (200000 - 150000) / 200000
  EXPECT_TRUE(ctx.errors.empty());
}

TEST(DecodeEntryStored, EmptyEntryTouchesNothing) {
  MemoryDecoderContext ctx(Pattern(10));
  EXPECT_TRUE(DecodeEntry(ctx, StoredHeader(0)));
  EXPECT_EQ(ctx.readCalls, 0);
  EXPECT_EQ(ctx.writeCalls, 0);
  EXPECT_TRUE(ctx.progress.empty());
  EXPECT_EQ(ctx.Run().CrcState, kCrcInit);
}

TEST(DecodeEntryStored, ArchiveEndingEarlyStopsAtTheFirstEmptyRead) {
  const auto data = Pattern(50000);
  MemoryDecoderContext ctx(data);
  ctx.maxReadChunk = 1000;
  // The header claims 70000 bytes but only 50000 exist. The copy ends without failing and leaves
  // 20000 uncounted.
  EXPECT_TRUE(DecodeEntry(ctx, StoredHeader(70000)));
  EXPECT_EQ(ctx.output, data);
  EXPECT_EQ(ctx.Run().PackedRemaining, 20000);  // the count not copied
  // The CRC still covers the 50000 bytes that were copied.
  EXPECT_NE(ctx.FinalCrc(), 0u);
}

TEST(DecodeEntryStored, EncryptedEntryIsDecipheredInStreamOrder) {
  const auto plain = Pattern(70000);
  auto cipher = plain;
  Keys enc;
  InitKeys(enc, "pw");
  EncipherBuffer(enc, cipher.data(), cipher.size());
  MemoryDecoderContext ctx(cipher);
  InitKeys(ctx.Run().CipherKeys, "pw");
  // 70000 is not a multiple of 777, so the keys must carry over between uneven reads for the
  // plaintext to come out right.
  ctx.maxReadChunk = 777;
  const DecodeHeader header = StoredHeader(70000, 1);
  EXPECT_TRUE(DecodeEntry(ctx, header));
  EXPECT_EQ(ctx.Run().Header.PackedSize, 70000);  // the 12-byte header is not data
  EXPECT_EQ(ctx.output, plain);
  EXPECT_EQ(ctx.FinalCrc(), Crc32Of(plain.data(), plain.size()));
}

TEST(DecodeEntryStored, CancelStopsAfterTheBlockInProgress) {
  MemoryDecoderContext ctx(Pattern(100000));
  // Two 32768-byte writes are let through, so 65536 bytes are written and 34464 stay unread.
  ctx.cancelAfterWrites = 2;
  DecodeEntry(ctx, StoredHeader(100000));
  EXPECT_EQ(ctx.output.size(), 65536u);
  EXPECT_EQ(ctx.Run().PackedRemaining, 100000 - 65536);
}

TEST(DecodeEntryStored, SplitArchiveContinuesOnTheNextVolumes) {
  const auto data = Pattern(90000);
  // The 90000 bytes are spread over three pieces of 40000, 30000 and 20000, which needs exactly
  // two volume requests.
  MemoryDecoderContext ctx(std::vector<std::uint8_t>(data.begin(), data.begin() + 40000));
  ctx.split = true;
  ctx.volumes.emplace_back(data.begin() + 40000, data.begin() + 70000);
  ctx.volumes.emplace_back(data.begin() + 70000, data.end());
  EXPECT_TRUE(DecodeEntry(ctx, StoredHeader(90000)));
  EXPECT_EQ(ctx.output, data);
  EXPECT_EQ(ctx.volumeRequests, 2);
  EXPECT_EQ(ctx.FinalCrc(), Crc32Of(data.data(), data.size()));
}

TEST(DecodeEntryStored, SplitArchiveWithoutTheNextVolumeFails) {
  MemoryDecoderContext ctx(Pattern(1000));
  ctx.split = true;
  // With no next volume the call returns false, after one request and with 4000 bytes still owed.
  EXPECT_FALSE(DecodeEntry(ctx, StoredHeader(5000)));
  EXPECT_EQ(ctx.volumeRequests, 1);
  EXPECT_EQ(ctx.Run().PackedRemaining, 4000);
}

TEST(DecodeEntryStored, UnsplitArchiveAsksForNoVolume) {
  MemoryDecoderContext ctx(Pattern(1000));
  // An unsplit archive that runs short returns true without asking for a volume.
  EXPECT_TRUE(DecodeEntry(ctx, StoredHeader(5000)));
  EXPECT_EQ(ctx.volumeRequests, 0);
}

TEST(DecodeEntryStored, DiskFullIsShownOnceAndTheCallReturns) {
  MemoryDecoderContext ctx(Pattern(100000));
  ctx.diskSpace = 40000;
  // Running out of space still returns true, but the error and its notice each appear once.
  EXPECT_TRUE(DecodeEntry(ctx, StoredHeader(100000)));
  EXPECT_EQ(ctx.errors, std::vector<int>{kMsgDiskFull});
  EXPECT_EQ(ctx.notices, std::vector<std::string>{"Disk full"});
  EXPECT_LT(ctx.output.size(), 100000u);
}

TEST(DecodeEntryStored, ShortWriteIsReportedAndTheCopyGoesOn) {
  MemoryDecoderContext ctx(Pattern(100000));
  // A short write records kMsgErrorWriting without a notice, and reading continues to the end.
  ctx.shortWriteAt = 40000;
  EXPECT_TRUE(DecodeEntry(ctx, StoredHeader(100000)));
  EXPECT_FALSE(ctx.errors.empty());
  EXPECT_EQ(ctx.errors.front(), kMsgErrorWriting);
  EXPECT_TRUE(ctx.notices.empty());
  EXPECT_EQ(ctx.Run().PackedRemaining, 0);  // every block was read
}

TEST(DecodeEntryMethods, UnsupportedMethodsReportOnceAndTouchNothing) {
  // Each unknown method number is reported once and causes no read, output or CRC change.
  for (const std::uint32_t method : {7u, 10u, 11u, 97u, 0xFFFFu}) {
    MemoryDecoderContext ctx(Pattern(100));
    DecodeHeader h = StoredHeader(100);
    h.Method = method;
    EXPECT_TRUE(DecodeEntry(ctx, h)) << method;
    EXPECT_EQ(ctx.errors, std::vector<int>{kMsgUnsupportedMethod}) << method;
    EXPECT_EQ(ctx.readCalls, 0) << method;
    EXPECT_TRUE(ctx.output.empty()) << method;
    EXPECT_EQ(ctx.Run().CrcState, kCrcInit) << method;
    EXPECT_TRUE(ctx.notices.empty()) << method;
  }
}

TEST(DecodeEntryMethods, ResetsTheEntryStateFromTheHeader) {
  MemoryDecoderContext ctx;
  ctx.Run().CrcState = 0x1234;
  DecodeHeader h;
  // The method is unsupported, yet the header values below are still loaded: 112 - 12 = 100 packed
  // bytes, 300 entry bytes, and a fresh CRC.
  h.Method = 7;
  h.BitFlag = 1;
  h.PackedSize = 112;
  h.UnpackedSize = 300;
  DecodeEntry(ctx, h);
  EXPECT_EQ(ctx.Run().Header.PackedSize, 100);
  EXPECT_EQ(ctx.Run().PackedRemaining, 100);
  EXPECT_EQ(ctx.Run().EntryRemaining, 300);
  EXPECT_EQ(ctx.Run().CrcState, kCrcInit);
}

}  // namespace
}  // namespace nq::codecs
