// bzip2 blocks decoded ahead on a second thread: with two threads an entry gives exactly what
// it gives with one (output, the portions it is written in, errors), whatever the input: many
// blocks, several streams of different block sizes, damage, truncation, a copy of a valid
// block planted where it does not belong, encryption, cancel. And the magic search itself.
#include <gtest/gtest.h>

#if NQ_HAVE_BZIP2
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/bzip2/bzip2_test_support.h"
#include "codecs/bzip2/bzip2_lookahead.h"
#include "codecs/decode_entry.h"
#include "codecs/crypto/zip_cipher.h"
#include "codecs/memory_context.h"

namespace nq::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MemoryDecoderContext;

Bytes Compress(const Bytes& data, int level) {
  return testing::Bzip2Compress(data, level);
}
// Short runs, so that the blocks hold many bytes each.
Bytes Mixed(std::size_t n, std::uint32_t seed) {
  return testing::MixedBytes(n, seed, 20);
}

struct Outcome {
  Bytes output;
  std::vector<int> errors;
  int writeCalls = 0;
  std::int64_t bytesRemaining = 0;
};

// Decodes with the given threads; encrypted input (with its 12-byte header) when password.
Outcome Decode(const Bytes& packed, std::int64_t declared, int threads,
               const char* password = nullptr, int cancelAfterWrites = -1) {
  MemoryDecoderContext ctx(packed);
  DecodeHeader h;
  h.Method = 12;
  h.PackedSize = static_cast<std::int64_t>(packed.size());
  h.UnpackedSize = declared;
  if (password) {
    h.BitFlag = 1;
    InitKeys(ctx.Run().CipherKeys, password);
    std::uint8_t header[12];
    ctx.ReadBlock(header, 12, true);
  }
  ctx.cancelAfterWrites = cancelAfterWrites;
  ctx.StartRun(declared, h.PackedSize);
  ctx.Run().DecoderThreads = threads;
  DecodeEntry(ctx, h);
  return {ctx.output, ctx.errors, ctx.writeCalls, ctx.Run().BytesRemaining};
}

void ExpectSameWithTwoThreads(const Bytes& packed, std::int64_t declared,
                              const char* password = nullptr, int cancelAfterWrites = -1) {
  const Outcome one = Decode(packed, declared, 1, password, cancelAfterWrites);
  const Outcome two = Decode(packed, declared, 2, password, cancelAfterWrites);
  EXPECT_EQ(two.errors, one.errors);
  EXPECT_EQ(two.output.size(), one.output.size());
  EXPECT_TRUE(two.output == one.output);
  EXPECT_EQ(two.writeCalls, one.writeCalls);
  EXPECT_EQ(two.bytesRemaining, one.bytesRemaining);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<std::int64_t> BlockStarts(const Bytes& packed) {
  auto piece = std::make_shared<bzip2::Piece>();
  piece->Bytes = packed;
  const std::vector<bzip2::PieceRef> pieces{piece};
  std::vector<std::int64_t> starts;
  for (std::int64_t at = bzip2::FindBlockMagic(pieces, 0); at >= 0;
       at = bzip2::FindBlockMagic(pieces, at + 1))
    starts.push_back(at);
  return starts;
}

TEST(Bzip2Ahead, SameResultAsOneThread) {
  const Bytes text = Mixed(3000000, 1);
  const Bytes nine = Compress(text, 9);
  const Bytes small = Mixed(700000, 2);
  const Bytes one = Compress(small, 1);
  // Streams of 100k, 900k and 100k blocks one after another.
  const Bytes streams = Concat({one, nine, one});
  const Bytes all = Concat({small, text, small});
  const auto size = static_cast<std::int64_t>(text.size());
  std::mt19937 rng(3);

  struct Case {
    std::string name;
    Bytes packed;
    std::int64_t declared;
  };
  std::vector<Case> cases = {
      {"900k blocks", nine, size},
      {"100k blocks", one, static_cast<std::int64_t>(small.size())},
      {"streams of different block sizes", streams, static_cast<std::int64_t>(all.size())},
      {"declared too short", nine, size - 1000000},
      {"declared too long", nine, size + 1},
  };
  for (std::size_t cut : {nine.size() / 3, nine.size() / 2 + 7, nine.size() - 3})
    cases.push_back(
        {"cut at " + std::to_string(cut), Bytes(nine.begin(), nine.begin() + cut), size});
  // Damage in the middle of later blocks: the blocks before are written, then the same error.
  for (int i = 0; i < 6; ++i) {
    Bytes bad = streams;
    const std::size_t at = one.size() + rng() % nine.size();
    bad[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    cases.push_back(
        {"bit flip at " + std::to_string(at), bad, static_cast<std::int64_t>(all.size())});
  }
  // A stored block CRC that does not match (the first bits after the third block's magic).
  {
    const std::vector<std::int64_t> starts = BlockStarts(one);
    ASSERT_GE(starts.size(), 5u);
    Bytes bad = one;
    const std::int64_t crcBit = starts[2] + 48 + 5;
    bad[crcBit / 8] ^= static_cast<std::uint8_t>(0x80 >> (crcBit % 8));
    cases.push_back({"block CRC wrong", bad, static_cast<std::int64_t>(small.size())});
  }
  // A valid block planted inside the first block's bytes: the helper finds and decodes it
  // there, but it is not where the first block ends, so it must never be written.
  {
    const std::vector<std::int64_t> starts = BlockStarts(one);
    Bytes planted = one;
    const std::size_t from = starts[3] / 8, to = starts[4] / 8 + 1;
    std::copy(one.begin() + from, one.begin() + to, planted.begin() + starts[0] / 8 + 200);
    cases.push_back(
        {"a block planted in another", planted, static_cast<std::int64_t>(small.size())});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameWithTwoThreads(c.packed, c.declared);
  }
  // And the good ones are right.
  EXPECT_TRUE(Decode(streams, static_cast<std::int64_t>(all.size()), 2).output == all);
}

TEST(Bzip2Ahead, EncryptedAndCancelled) {
  const Bytes text = Mixed(2500000, 4);
  const Bytes packed = Compress(text, 9);
  Bytes ciphered = Concat({Bytes(12, 0x33), packed});
  Keys keys;
  InitKeys(keys, "pw");
  EncipherBuffer(keys, ciphered.data(), ciphered.size());
  const auto size = static_cast<std::int64_t>(text.size());
  ExpectSameWithTwoThreads(ciphered, size, "pw");
  EXPECT_TRUE(Decode(ciphered, size, 2, "pw").output == text);
  // Cancelled during the first block, and during a block the helper decoded.
  for (int writes : {1, 40}) {
    SCOPED_TRACE(writes);
    ExpectSameWithTwoThreads(packed, size, nullptr, writes);
  }
}

TEST(Bzip2Ahead, FindsTheMagicAtEveryBitAndAcrossPieces) {
  for (int shift = 0; shift < 8; ++shift) {
    // Noise without the magic, then the magic shifted by `shift` bits, split over three pieces.
    Bytes bytes(40, 0xAA);
    const std::int64_t at = 8 * 17 + shift;
    for (int k = 0; k < 48; ++k) {
      const std::int64_t bit = at + k;
      const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
      if ((bzip2::kBlockMagic >> (47 - k)) & 1)
        bytes[bit / 8] |= mask;
      else
        bytes[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
    std::vector<bzip2::PieceRef> pieces;
    for (std::size_t from : {0, 19, 21}) {
      auto p = std::make_shared<bzip2::Piece>();
      p->Offset = static_cast<std::int64_t>(from);
      const std::size_t to = from == 0 ? 19 : from == 19 ? 21 : bytes.size();
      p->Bytes.assign(bytes.begin() + from, bytes.begin() + to);
      pieces.push_back(p);
    }
    SCOPED_TRACE(shift);
    EXPECT_EQ(bzip2::FindBlockMagic(pieces, 0), at);
    EXPECT_EQ(bzip2::FindBlockMagic(pieces, at), at);
    EXPECT_EQ(bzip2::FindBlockMagic(pieces, at + 1), -1);
    EXPECT_EQ(bzip2::FindBlockMagic({pieces[1], pieces[2]}, 0), -1);  // begins before them
  }
}

}  // namespace
}  // namespace nq::codecs

#endif  // NQ_HAVE_BZIP2
