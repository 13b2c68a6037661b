/*
 * Tests PackData and its readers UnpackData and UnpackToVector. Packed data is a 32-bit unpacked
 * size followed by one block for each chunk of up to kPackChunkSize input bytes. Each block is a
 * 16-bit body length B and a body that opens with a 16-bit mode word W. A chunk that lacks some
 * byte value uses escape mode, where the lowest missing value E marks run records. A chunk that
 * holds all 256 values uses list mode, where W gives the offset of a list of 16-bit pointers to
 * the run counts. The tests fix exact bytes, check round trips and the size bound, and map damaged
 * blocks to UnpackError values.
 */
#include "storage/packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace nq::storage {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes Unpack(const Bytes& packed, std::size_t size) {
  Bytes out(size);
  // UnpackData takes only the blocks, so the 4-byte size field is skipped. The output buffer is
  // sized from the known input length.
  const UnpackResult r = UnpackData(std::span(packed).subspan(4), out);
  EXPECT_TRUE(r.Ok()) << UnpackErrorText(r.error);
  EXPECT_EQ(r.produced, size);
  return out;
}

// Every value 00..FF once: a chunk holding it has no free escape byte.
Bytes AllByteValues() {
  Bytes out(256);
  for (int i = 0; i < 256; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

TEST(PackerExamples, SixBytesInEscapeMode) {
  const Bytes input{'a', 'a', 'a', 'a', 'a', 'b'};
  const Bytes packed = PackData(input);
  // The five 'a' bytes become one run record, and the 'b' stays a literal. That gives 4 size bytes
  // plus an 8-byte block.
  EXPECT_EQ(packed, Hex({0x06, 0, 0, 0, 0x06, 0, 0, 0, 0, 0x61, 0x04, 0x62}));
  EXPECT_EQ(Unpack(packed, input.size()), input);
}

TEST(PackerExamples, ListModeExampleOf263Bytes) {
  Bytes input = AllByteValues();
  input.insert(input.end(), 6, 0x07);
  input.push_back(0x7A);
  const Bytes packed = PackData(input);
  // 269 = 4 size bytes + 2 for B + a 263-byte body. The body is W (2), 256 literals, F and C (2),
  // the literal 0x7A (1) and one list entry (2).
  ASSERT_EQ(packed.size(), 269u);
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 6), Hex({0x07, 0x01, 0, 0, 0x07, 0x01}));
  EXPECT_EQ(Bytes(packed.begin() + 6, packed.begin() + 8), Hex({0x05, 0x01}));  // W = 261
  EXPECT_EQ(Bytes(packed.begin() + 8, packed.begin() + 264), AllByteValues());
  // The last five bytes are F = 07, C = 05 for six copies (C is the run length minus one), the
  // literal 7A, and the list entry 259. That entry is the body offset of C: 2 + 256 + 1.
  EXPECT_EQ(Bytes(packed.begin() + 264, packed.end()), Hex({0x07, 0x05, 0x7A, 0x03, 0x01}));
  EXPECT_EQ(Unpack(packed, input.size()), input);
}

TEST(PackerExamples, EmptyInputIsTheSizeAlone) {
  const Bytes packed = PackData(Bytes{});
  EXPECT_EQ(packed, Hex({0, 0, 0, 0}));
  // An empty output with no blocks is a complete, successful unpack.
  EXPECT_TRUE(UnpackData({}, {}).Ok());
}

TEST(PackerExamples, SingleByte) {
  EXPECT_EQ(PackData(Hex({0x41})), Hex({1, 0, 0, 0, 3, 0, 0, 0, 0x41}));
  // The mode words differ because E is the lowest byte value missing from the chunk: 00 for input
  // 0x41, but 01 for input 0x00.
  EXPECT_EQ(PackData(Hex({0x00})), Hex({1, 0, 0, 0, 3, 0, 1, 0, 0x00}));
}

// Runs: (input, expected packed data).
struct RunCase {
  const char* what;
  Bytes input;
  Bytes packed;
};

class PackerRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(PackerRuns, PacksAsDocumentedAndRoundTrips) {
  const RunCase& c = GetParam();
  EXPECT_EQ(PackData(c.input), c.packed);
  EXPECT_EQ(Unpack(c.packed, c.input.size()), c.input);
}

INSTANTIATE_TEST_SUITE_P(
    Escape, PackerRuns,
    ::testing::Values(RunCase{"three equal bytes stay literals", Hex({5, 5, 5}),
                              Hex({3, 0, 0, 0, 5, 0, 0, 0, 5, 5, 5})},
                      RunCase{"four equal bytes are a run", Hex({5, 5, 5, 5}),
                              Hex({4, 0, 0, 0, 5, 0, 0, 0, 0, 5, 3})},
                      RunCase{"run of 256 uses count FF", Bytes(256, 9),
                              Hex({0, 1, 0, 0, 5, 0, 0, 0, 0, 9, 0xFF})},
                      RunCase{"run of 257 uses the 16-bit count", Bytes(257, 9),
                              Hex({1, 1, 0, 0, 7, 0, 0, 0, 0, 9, 0, 0, 1})}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(PackerListMode, FourEqualBytesAreLiteralsFiveAreARun) {
  Bytes four = AllByteValues();
  four.insert(four.end(), 4, 0x33);
  Bytes packed = PackData(four);
  // With all 256 values present, list mode is forced. A list-mode run costs F, C and a 2-byte list
  // entry, so four equal bytes stay literals, and W equals B to mean an empty list.
  EXPECT_EQ(packed.size(), 4u + 2 + 2 + 260);    // no run, no list
  EXPECT_EQ(packed[6] | (packed[7] << 8), 262);  // W = B

  Bytes five = AllByteValues();
  five.insert(five.end(), 5, 0x33);
  packed = PackData(five);
  // 256 literals, then F and C = 4, then one list entry pointing at the count byte (offset 259).
  EXPECT_EQ(Bytes(packed.end() - 4, packed.end()), Hex({0x33, 0x04, 0x03, 0x01}));
  EXPECT_EQ(Unpack(packed, five.size()), five);
}

TEST(PackerListMode, ListRunsBackwardsAndLongRunsUseSixteenBits) {
  Bytes input = AllByteValues();
  input.insert(input.end(), 300, 0xAA);  // long run, count at body offset 259
  input.push_back(0x01);
  input.insert(input.end(), 6, 0xBB);  // short run, count at body offset 264
  const Bytes packed = PackData(input);
  // The list is written from the last record to the first: 264 (0x0108) comes before 259 (0x0103).
  EXPECT_EQ(Bytes(packed.end() - 4, packed.end()), Hex({0x08, 0x01, 0x03, 0x01}));
  EXPECT_EQ(Unpack(packed, input.size()), input);
}

TEST(PackerChunks, RunCrossingTheChunkBoundaryIsCodedInTwoParts) {
  Bytes input(kPackChunkSize + 10, 0x11);
  // Each chunk is packed on its own, so a run that crosses the chunk boundary ends in one block
  // and restarts in the next.
  const Bytes packed = PackData(input);
  // Block 1: B = 7 (W, E, F, 0, C16); block 2: B = 5 (W, E, F, C = 9).
  EXPECT_EQ(packed, Hex({0x07, 0x00, 0x01, 0x00, 7, 0, 0, 0, 0,    0x11,
                         0,    0xFC, 0xFF, 5,    0, 0, 0, 0, 0x11, 9}));
  EXPECT_EQ(Unpack(packed, input.size()), input);
}

TEST(PackerChunks, WorstCaseOf65534BytesWithoutRuns) {
  Bytes input(65534);
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  const Bytes packed = PackData(input);
  // 65534 bytes make one full chunk plus 1 byte, so two blocks. Each block adds B and W, 4 bytes,
  // so 4 + (4 + 65533) + (4 + 1) = 65546, which is exactly the bound.
  EXPECT_EQ(packed.size(), 65546u);
  EXPECT_EQ(packed.size(), PackedSizeBound(input.size()));
  EXPECT_EQ(Unpack(packed, input.size()), input);
}

Bytes RandomData(std::size_t size, std::uint32_t seed, int runChance) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const auto value = static_cast<std::uint8_t>(rng());
    if (static_cast<int>(rng() % 100) < runChance) {
      // One run in eight may be up to 70000 bytes, long enough to cross a chunk boundary. The
      // insert is clipped, so the output never exceeds size.
      const std::size_t run = 1 + rng() % (rng() % 8 == 0 ? 70000 : 12);
      out.insert(out.end(), std::min(run, size - out.size()), value);
    } else {
      out.push_back(value);
    }
  }
  return out;
}

TEST(PackerRoundTrip, RandomAndRunHeavyDataOfManySizes) {
  const std::size_t sizes[] = {0,
                               1,
                               2,
                               3,
                               4,
                               5,
                               255,
                               256,
                               257,
                               1000,
                               65532,
                               65533,
                               65534,
                               131066,
                               131067,
                               200000,
                               3 * 1024 * 1024 + 17};
  const int runChances[] = {0, 5, 40, 90, 100};
  std::uint32_t seed = 1;
  for (std::size_t size : sizes) {
    for (int chance : runChances) {
      const Bytes input = RandomData(size, seed++, chance);
      const Bytes packed = PackData(input);
      ASSERT_LE(packed.size(), PackedSizeBound(size)) << size << " " << chance;
      ASSERT_EQ(Unpack(packed, size), input) << size << " " << chance;
      // UnpackToVector grows its own output, so it is checked against the same input as the
      // pre-sized UnpackData.
      Bytes grown;
      ASSERT_TRUE(UnpackToVector(std::span(packed).subspan(4), size, grown).Ok());
      ASSERT_EQ(grown, input);
    }
  }
}

TEST(PackerRoundTrip, TextLikeDataWithoutSomeByteValuesUsesEscapeMode) {
  Bytes text;
  const std::string line = "The quick brown fox jumps over the lazy dog.    \r\n";
  while (text.size() < 100000) text.insert(text.end(), line.begin(), line.end());
  const Bytes packed = PackData(text);
  // Text never contains 00, so E is 00 and the repeated spaces become run records, making the
  // packed data smaller than the text.
  EXPECT_EQ(packed[6], 0x00);  // E = 00, the lowest missing value
  EXPECT_LT(packed.size(), text.size());
  EXPECT_EQ(Unpack(packed, text.size()), text);
}

// ---- Damaged data ---------------------------------------------------------------------------

struct DamageCase {
  const char* what;
  // Because there is no size field, these bytes go straight to UnpackData.
  Bytes blocks;  // packed data without the size field
  // This is the length of the output buffer, the S that literals and runs must not pass.
  std::size_t outputSize;
  UnpackError error;
};

class PackerDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PackerDamage, StopsWithTheFault) {
  const DamageCase& c = GetParam();
  Bytes out(c.outputSize);
  EXPECT_EQ(UnpackData(c.blocks, out).error, c.error) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PackerDamage,
    ::testing::Values(
        DamageCase{"half a block length", Hex({5}), 10, UnpackError::TruncatedBlock},
        DamageCase{"body past the data", Hex({9, 0, 0, 0, 1}), 10, UnpackError::TruncatedBlock},
        DamageCase{"body without mode word", Hex({1, 0, 0}), 10, UnpackError::MissingModeWord},
        DamageCase{"escape at the end", Hex({3, 0, 0, 0, 0}), 10, UnpackError::BadRecord},
        DamageCase{"short count cut", Hex({4, 0, 0, 0, 0, 7}), 10, UnpackError::BadRecord},
        DamageCase{"long count cut", Hex({6, 0, 0, 0, 0, 7, 0, 1}), 10, UnpackError::BadRecord},
        DamageCase{"literals past S", Hex({4, 0, 0, 0, 1, 2}), 1, UnpackError::OutputOverflow},
        DamageCase{"run past S", Hex({5, 0, 0, 0, 0, 7, 9}), 9, UnpackError::OutputOverflow},
        DamageCase{"list start past the body", Hex({4, 0, 0, 1, 1, 2}), 10, UnpackError::BadList},
        DamageCase{"no blocks at all", Bytes{}, 0, UnpackError::None}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// List-mode bodies built by hand: 256 + 2 bytes of literals area, then the list.
Bytes ListBlock(std::initializer_list<int> listEntries, int modeWordAdjust = 0) {
  Bytes body(2 + 256 + 2);
  for (int i = 0; i < 256; ++i) body[2 + i] = static_cast<std::uint8_t>(i);
  body[258] = 0x07;
  body[259] = 0x03;
  // By default, W equals the body length before the list is appended, so the list starts where the
  // entries go. An adjust of 1 leaves an odd number of list bytes.
  const int w = static_cast<int>(body.size()) + modeWordAdjust;
  body[0] = static_cast<std::uint8_t>(w);
  body[1] = static_cast<std::uint8_t>(w >> 8);
  for (int e : listEntries) {
    body.push_back(static_cast<std::uint8_t>(e));
    body.push_back(static_cast<std::uint8_t>(e >> 8));
  }
  Bytes block(body.size() + 2);
  // B counts the body, including the appended list entries.
  block[0] = static_cast<std::uint8_t>(body.size());
  block[1] = static_cast<std::uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), block.begin() + 2);
  return block;
}

TEST(PackerDamageList, EntriesOutsideTheLiteralAreaAreRefused) {
  Bytes out(1000);
  EXPECT_TRUE(UnpackData(ListBlock({259}), out).Ok());
  // Entry 259 is the count byte 0x03, so the block yields the 256 literals plus a run of 4 (C +
  // 1).
  EXPECT_EQ(UnpackData(ListBlock({259}), out).produced, 256u + 4);
  // Offsets 0 to 2 fall on W or the first literal, which has no F before it, and offsets from 260
  // on lie past the literal area. Each one is a bad list.
  for (int entry : {0, 1, 2, 260, 261, 0xFFFF})
    EXPECT_EQ(UnpackData(ListBlock({entry}), out).error, UnpackError::BadList) << entry;
  // Two entries whose records overlap: the second points before the end of the first.
  EXPECT_EQ(UnpackData(ListBlock({259, 259}), out).error, UnpackError::BadList);
  // A 16-bit count whose value runs into the list.
  Bytes block = ListBlock({259});
  // A zero count calls for a 16-bit count at offsets 260 to 261, which is where the list begins,
  // so the record cannot be read.
  block[2 + 259] = 0;
  EXPECT_EQ(UnpackData(block, out).error, UnpackError::BadRecord);
  // Odd list length.
  EXPECT_EQ(UnpackData(ListBlock({259}, 1), out).error, UnpackError::BadList);
}

TEST(PackerUnpackToVector, NeverReservesMoreThanTheBlocksDeliver) {
  // A declared size of 4 GiB with one block of three bytes.
  Bytes out;
  // The declared 4 GiB must not be reserved up front. The single block yields 1 byte, and the
  // shortfall is reported as ShortOutput.
  const UnpackResult r = UnpackToVector(Hex({3, 0, 0, 0, 0x41}), 0xFFFFFFFFu, out);
  EXPECT_EQ(r.error, UnpackError::ShortOutput);
  EXPECT_EQ(r.produced, 1u);
  EXPECT_LE(out.size(), kPackChunkSize);
}

TEST(PackerUnpackToVector, BlocksOfMoreThanOneChunkAreRefused) {
  // One escape-mode block holding two runs of 65,533 bytes each.
  const Bytes block = Hex({12, 0, 0, 0, 0, 7, 0, 0xFC, 0xFF, 0, 7, 0, 0xFC, 0xFF});
  Bytes out;
  // No block may produce more than one chunk of output, whatever the declared size. With a
  // declared size of 100, the first run already passes it and is reported as OutputOverflow.
  EXPECT_EQ(UnpackToVector(block, 2 * kPackChunkSize, out).error, UnpackError::BlockTooLarge);
  EXPECT_EQ(UnpackToVector(block, kPackChunkSize, out).error, UnpackError::BlockTooLarge);
  EXPECT_EQ(UnpackToVector(block, 100, out).error, UnpackError::OutputOverflow);
}

TEST(PackerDamage, EverySingleByteChangeAndTruncationStaysInBounds) {
  Bytes input = RandomData(3000, 77, 30);
  const Bytes values = AllByteValues();
  input.insert(input.begin() + 100, values.begin(), values.end());  // list mode
  Bytes packed = PackData(input);
  const std::span<const std::uint8_t> blocks = std::span(packed).subspan(4);
  Bytes out(input.size());
  // Every prefix of the blocks, including the empty one, is tried. Whatever error results,
  // produced never exceeds the buffer.
  for (std::size_t cut = 0; cut < blocks.size(); ++cut) {
    const UnpackResult r = UnpackData(blocks.first(cut), out);
    EXPECT_LE(r.produced, out.size());
  }
  // The damage starts at offset 4 because the size field is never passed to UnpackData.
  for (std::size_t at = 4; at < packed.size(); ++at) {
    for (int delta : {1, 0x80, 0xFF}) {
      Bytes damaged = packed;
      damaged[at] = static_cast<std::uint8_t>(damaged[at] + delta);
      const UnpackResult r = UnpackData(std::span(damaged).subspan(4), out);
      EXPECT_LE(r.produced, out.size());
    }
  }
}

}  // namespace
}  // namespace nq::storage
