/*
 * Tests TDecompressStream, which inflates FixedDeflate output read from a VectorStream. Every test
 * constructs it with -15. The cases cover reads of any size, handing back read-ahead input on
 * destruction, forward-only seeks, rewinding to the start of the source, following a source that
 * was moved, negative result codes, and deciphering each refill through DecryptInput and
 * CipherKeys.
 */
#include "codecs/deflate/decompress_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/deflate/test_deflate.h"
#include "codecs/vector_stream.h"

namespace nq::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FixedDeflate;
using testing::VectorStream;

Bytes Text(std::size_t n, unsigned seed) {
  // A fixed seed makes each call's word sequence repeatable. The "\r\n" word adds bytes that are
  // not letters.
  std::mt19937 rng(seed);
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\r\n", "epsilon "};
  Bytes v;
  while (v.size() < n) {
    const char* w = words[rng() % 5];
    while (*w && v.size() < n) v.push_back(static_cast<std::uint8_t>(*w++));
  }
  return v;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DecompressStream, ReadsInPiecesOfEverySize) {
  const Bytes plain = Text(20000, 1);
  const Bytes deflated = FixedDeflate(plain, 7000);
  // Piece sizes run 1 to 40 in steps of one, then 63, 86, 109, 132, 155 and 178.
  for (std::uint32_t piece = 1; piece <= 200; piece += (piece < 40 ? 1 : 23)) {
    VectorStream source(deflated);
    TDecompressStream stream(source, -15);
    Bytes out;
    Bytes buffer(piece);
    for (;;) {
      const std::int32_t n = stream.Read(buffer.data(), piece);
      ASSERT_GE(n, 0) << piece;
      out.insert(out.end(), buffer.begin(), buffer.begin() + n);
      // A read shorter than the buffer ends the loop. When 20000 is a multiple of piece, the final
      // read returns 0.
      if (static_cast<std::uint32_t>(n) < piece) break;
    }
    ASSERT_EQ(out, plain) << piece;
    EXPECT_EQ(stream.TotalOut(), 20000);
  }
}

TEST(DecompressStream, DestructionHandsBackTheUnusedInput) {
  const Bytes plain = Text(5000, 2);
  const Bytes deflated = FixedDeflate(plain);
  // 300 bytes follow the deflate data, so the stream can read ahead past its end.
  VectorStream source(Concat(deflated, Bytes(300, 0x77)));
  {
    TDecompressStream stream(source, -15);
    Bytes out(6000);
    EXPECT_EQ(stream.Read(out.data(), 6000), 5000);
    EXPECT_GT(source.pos, deflated.size());  // read ahead
  }
  // Destroying the stream moves the source back to the first byte after the deflate data.
  EXPECT_EQ(source.pos, deflated.size());
}

TEST(DecompressStream, WriteIsRefusedAndSeeksMoveOnlyForward) {
  const Bytes plain = Text(30000, 3);
  VectorStream source(FixedDeflate(plain));
  TDecompressStream stream(source, -15);
  EXPECT_EQ(stream.Write("x", 1), -1);
  EXPECT_EQ(stream.Seek(std::int64_t{1000}, os::soCurrent), 1000);
  // A backward target is ignored and the current position, 1000, is returned. The soEnd seek below
  // is ignored the same way.
  EXPECT_EQ(stream.Seek32(500, os::soBeginning), 1000);  // backwards: ignored
  EXPECT_EQ(stream.Seek(std::int64_t{-5}, os::soEnd), 1000);
  EXPECT_EQ(stream.Seek(std::int64_t{9000}, os::soBeginning), 9000);
  std::uint8_t b[4];
  ASSERT_EQ(stream.Read(b, 4), 4);
  EXPECT_TRUE(std::equal(b, b + 4, plain.begin() + 9000));
  EXPECT_EQ(stream.Position(), 9004);
  // A 2^33 offset throws ERangeError. Skipping 40000 from 9004 would go past the 30000 bytes, so
  // it throws EReadError.
  EXPECT_THROW(stream.Seek(std::int64_t{1} << 33, os::soCurrent), ERangeError);
  EXPECT_THROW(stream.Seek(std::int64_t{40000}, os::soCurrent), EReadError);  // past the end
}

TEST(DecompressStream, RewindRestartsFromTheStartOfTheSource) {
  const Bytes first = Text(3000, 4), second = Text(3000, 5);
  const Bytes d1 = FixedDeflate(first), d2 = FixedDeflate(second);
  VectorStream source(Concat(d1, d2));
  // The source starts at the second stream, but seeking to 0 below rewinds to source position 0
  // and so decodes the first stream.
  source.pos = d1.size();
  TDecompressStream stream(source, -15);
  Bytes out(3000);
  ASSERT_EQ(stream.Read(out.data(), 3000), 3000);
  EXPECT_EQ(out, second);
  EXPECT_EQ(stream.Seek32(0, os::soBeginning), 0);
  ASSERT_EQ(stream.Read(out.data(), 3000), 3000);
  EXPECT_EQ(out, first);
}

TEST(DecompressStream, FollowsTheSourceWhenItWasMoved) {
  const Bytes plain = Text(100000, 6);
  VectorStream source(FixedDeflate(plain));
  TDecompressStream stream(source, -15);
  Bytes out(50000);
  ASSERT_EQ(stream.Read(out.data(), 1000), 1000);
  // The next read must still continue from byte 1000, so the stream repositions the source itself.
  source.pos = 0;  // someone else used the source in between
  ASSERT_EQ(stream.Read(out.data() + 1000, 49000), 49000);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
}

TEST(DecompressStream, TruncatedAndCorruptDataGiveNegativeResults) {
  const Bytes plain = Text(10000, 7);
  Bytes deflated = FixedDeflate(plain);
  {
    // After only 500 bytes of input the read ends in irBufError.
    VectorStream source(Bytes(deflated.begin(), deflated.begin() + 500));
    TDecompressStream stream(source, -15);
    Bytes out(20000);
    EXPECT_EQ(stream.Read(out.data(), 20000), irBufError);
  }
  {
    // Setting bits 1 and 2 of the first byte makes a block type the decoder rejects. It keeps
    // returning irDataError on later reads.
    deflated[0] |= 6;  // block type 3
    VectorStream source(deflated);
    TDecompressStream stream(source, -15);
    Bytes out(100);
    EXPECT_EQ(stream.Read(out.data(), 100), irDataError);
    EXPECT_EQ(stream.Read(out.data(), 100), irDataError);
  }
}

TEST(DecompressStream, DeciphersEveryRefillInOrder) {
  const Bytes plain = Text(400000, 8);
  Bytes cipher = FixedDeflate(plain);
  Keys enc;
  InitKeys(enc, "key");
  EncipherBuffer(enc, cipher.data(), cipher.size());
  VectorStream source(cipher);
  // Reads of at most 1000 bytes force many refills. Each one must be deciphered in order through
  // the same keys.
  source.maxChunk = 1000;
  Keys keys;
  InitKeys(keys, "key");
  TDecompressStream stream(source, -15);
  stream.DecryptInput = 1;
  // The stream holds a pointer to keys, so keys must outlive it.
  stream.CipherKeys = &keys;
  Bytes out(plain.size());
  std::size_t done = 0;
  while (done < out.size()) {
    const std::int32_t n = stream.Read(out.data() + done, 32768);
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(out, plain);
}

}  // namespace
}  // namespace nq::codecs
