// Explode on hand-made imploded streams: both tree counts and dictionary sizes, the shortest
// and longest matches, matches before the first byte, the lookup width chosen by the packed
// size, and bad tree descriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/method_decoders.h"
#include "codecs/legacy/legacy_test_support.h"

namespace nq::codecs {
namespace {

using testing::BitWriter;
using testing::Bytes;
using testing::MemoryDecoderContext;

// Builds imploded streams bit by bit with ImplodeWriter and runs DecodeExplode on them through a
// memory context, checking the output and the result code. The writer puts the tree lists out in
// its constructor, so Literal and Match calls follow construction and Take ends the stream.
// Explode states method 6 in the header, with the packed size taken from the stream unless one is
// given. kEightK picks 7 low distance bits instead of 6, and kThreeTrees adds a coded literal tree
// and raises the shortest match from 2 to 3. The results checked are 0 for success, -2 for a
// failed write, -3 for an early end, -4 for a bad tree and -5 for a cancel.
constexpr std::uint16_t kEightK = 2;
constexpr std::uint16_t kThreeTrees = 4;

// Writes an imploded stream: the compressed code-length lists, then symbols with their codes
// inverted, as implode stores them.
class ImplodeWriter {
 public:
  // The lists go out in the order literal (only with three trees), length, distance, ahead of
  // every symbol.
  ImplodeWriter(std::uint16_t flags, std::vector<std::uint8_t> literalLengths,
                std::vector<std::uint8_t> lengthLengths, std::vector<std::uint8_t> distanceLengths)
      : flags_(flags),
        literalLengths_(std::move(literalLengths)),
        lengthLengths_(std::move(lengthLengths)),
        distanceLengths_(std::move(distanceLengths)) {
    if (flags_ & kThreeTrees) TreeList(literalLengths_);
    TreeList(lengthLengths_);
    TreeList(distanceLengths_);
  }
  explicit ImplodeWriter(std::uint16_t flags)
      : ImplodeWriter(flags, std::vector<std::uint8_t>(256, 8), std::vector<std::uint8_t>(64, 6),
                      std::vector<std::uint8_t>(64, 6)) {}

  void Literal(std::uint8_t byte) {
    w.Bits(1, 1);
    if (flags_ & kThreeTrees) {
      Inverted(literalLengths_, byte);
    } else {
      w.Bits(byte, 8);
    }
  }

  void Match(unsigned distance, unsigned length) {
    // For example, distance 315 with 6 low bits writes 314 & 63 = 58 raw, then distance symbol 314
    // >> 6 = 4.
    const unsigned lowBits = (flags_ & kEightK) ? 7 : 6;
    const unsigned shortest = (flags_ & kThreeTrees) ? 3 : 2;
    w.Bits(0, 1);
    w.Bits((distance - 1) & ((1u << lowBits) - 1), lowBits);
    Inverted(distanceLengths_, (distance - 1) >> lowBits);
    // Lengths clamp at symbol 63 and the rest follows as a byte: with two trees, length 320 gives
    // 318, so symbol 63 and then 255.
    const unsigned symbol = std::min(length - shortest, 63u);
    Inverted(lengthLengths_, symbol);
    if (symbol == 63) w.Bits(length - shortest - 63, 8);
  }

  Bytes Take() { return w.Take(); }
  BitWriter w;

  static Bytes ListBytes(const std::vector<std::uint8_t>& lengths) {
    Bytes bytes;
    // Each byte packs a run of up to 16 equal lengths, with run - 1 in the high nibble and length
    // - 1 in the low one, behind a leading byte of run count - 1. For example, 256 eights become
    // 15 followed by sixteen 0xF7 bytes.
    for (std::size_t i = 0; i < lengths.size();) {
      std::size_t run = 1;
      while (i + run < lengths.size() && lengths[i + run] == lengths[i] && run < 16) ++run;
      bytes.push_back(static_cast<std::uint8_t>(((run - 1) << 4) | (lengths[i] - 1)));
      i += run;
    }
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(bytes.size() - 1));
    return bytes;
  }

 private:
  void TreeList(const std::vector<std::uint8_t>& lengths) {
    for (const auto b : ListBytes(lengths)) w.Byte(b);
  }
  void Inverted(const std::vector<std::uint8_t>& lengths, unsigned symbol) {
    const auto codes = testing::CanonicalCodes(lengths);
    // The complement is masked to the code's length, so a 6-bit code 0 is written as 63.
    w.Code(~codes[symbol] & ((1u << lengths[symbol]) - 1), lengths[symbol]);
  }

  std::uint16_t flags_;
  std::vector<std::uint8_t> literalLengths_, lengthLengths_, distanceLengths_;
};

// A negative packed value means the packed size is the stream's length.
int Explode(MemoryDecoderContext& ctx, const Bytes& stream, std::uint16_t flags,
            std::int64_t unpacked, std::int64_t packed = -1) {
  ctx.input = stream;
  testing::PrepareContext(
      ctx, testing::MakeHeader(6, packed < 0 ? static_cast<std::int64_t>(stream.size()) : packed,
                               unpacked, flags));
  return DecodeExplode(ctx);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Explode, TwoTreesReadRawLiteralsAndMatchFromTwoBytes) {
  ImplodeWriter w(0);
  w.Literal('a');
  w.Literal('b');
  w.Match(2, 2);             // shortest: length symbol 0
  w.Match(1, 65 + 255);      // longest: symbol 63 and 255 more
  w.Match(64 * 5 + 3, 66);   // 4 KB dictionary: 6 low bits
  MemoryDecoderContext ctx;
  // 4 bytes from the literals and the first match, 320 from the longest match, and 66 from the far
  // match.
  const std::int64_t size = 4 + 320 + 66;
  EXPECT_EQ(Explode(ctx, w.Take(), 0, size), 0);
  Bytes expected = Text("abab");
  expected.insert(expected.end(), 320, 'b');
  // The source starts 323 bytes back, which is more than 66, so the copy does not overlap itself
  // and a plain slice gives the expected bytes.
  const Bytes copied(expected.end() - (64 * 5 + 3), expected.end() - (64 * 5 + 3) + 66);
  expected.insert(expected.end(), copied.begin(), copied.end());
  EXPECT_EQ(ctx.output, expected);
}

TEST(Explode, ThreeTreesCodeLiteralsAndMatchFromThreeBytes) {
  ImplodeWriter w(kThreeTrees | kEightK);
  w.Literal('a');
  w.Literal('b');
  w.Match(2, 3);
  w.Match(1, 66 + 255);
  w.Match(128 * 2 + 50, 5);  // 8 KB dictionary: 7 low bits
  MemoryDecoderContext ctx;
  EXPECT_EQ(Explode(ctx, w.Take(), kThreeTrees | kEightK, 5 + 321 + 5), 0);
  Bytes expected = Text("ababa");
  expected.insert(expected.end(), 321, 'a');
  // 306 - 1 = 305 = 2 * 128 + 49, so 49 low bits and distance symbol 2.
  const Bytes copied(expected.end() - 306, expected.end() - 306 + 5);
  expected.insert(expected.end(), copied.begin(), copied.end());
  EXPECT_EQ(ctx.output, expected);
}

TEST(Explode, MatchesBeforeTheFirstByteCopyZeros) {
  ImplodeWriter w(0);
  w.Literal('a');
  w.Match(10, 4);  // entirely before the start
  w.Literal('c');
  w.Match(8, 4);   // two bytes before the start, then "a\0"
  MemoryDecoderContext ctx;
  EXPECT_EQ(Explode(ctx, w.Take(), 0, 10), 0);
  EXPECT_EQ(ctx.output, Bytes({'a', 0, 0, 0, 0, 'c', 0, 0, 'a', 0}));
}

TEST(Explode, PackedSizeAround200000DecodesTheSame) {
  // A distance code up to 10 bits long, so that both lookup widths need sub-tables.
  std::vector<std::uint8_t> distances(64, 10);
  // The lengths 1 to 4 take 15/16 of the code space, and 56 tens plus 4 nines fill the last 1/16
  // (56/1024 + 8/1024), so the tree is complete.
  distances[0] = 1;
  distances[1] = 2;
  distances[2] = 3;
  distances[3] = 4;
  for (int i = 60; i < 64; ++i) distances[i] = 9;
  // With two trees the literal list is never written, so it can stay empty.
  ImplodeWriter w(0, {}, std::vector<std::uint8_t>(64, 6), distances);
  Bytes expected;
  for (int i = 0; i < 4096; ++i) {
    w.Literal(static_cast<std::uint8_t>(i * 7 + i / 256));
    expected.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
  }
  for (unsigned symbol = 0; symbol < 64; ++symbol) {
    // (distance - 1) >> 6 equals symbol, so every distance symbol is used once. Lengths 2 to 65
    // hit every length symbol, and symbol 63 writes an extra byte of 0. The farthest distance,
    // 4092, stays within the 4096 literals.
    const unsigned distance = symbol * 64 + 1 + (symbol * 5) % 64;
    w.Match(distance, 2 + symbol);
    for (unsigned k = 0; k < 2 + symbol; ++k) expected.push_back(expected[expected.size() - distance]);
  }
  const Bytes stream = w.Take();
  // The two packed sizes select different lookup widths, and both must give the same output.
  for (const std::int64_t packed : {200000, 200001}) {
    MemoryDecoderContext ctx;
    EXPECT_EQ(Explode(ctx, stream, 0, static_cast<std::int64_t>(expected.size()), packed), 0)
        << packed;
    EXPECT_EQ(ctx.output, expected) << packed;
  }
}

TEST(Explode, BadTreeDescriptionsFailBeforeAnyOutput) {
  struct Case {
    const char* what;
    std::uint16_t flags;
    Bytes stream;
  };
  auto lists = [](std::vector<std::vector<std::uint8_t>> trees) {
    Bytes bytes;
    for (const auto& t : trees) {
      const Bytes list = ImplodeWriter::ListBytes(t);
      bytes.insert(bytes.end(), list.begin(), list.end());
    }
    bytes.insert(bytes.end(), 16, 0xAA);  // symbols that would follow
    return bytes;
  };
  const std::vector<std::uint8_t> six(64, 6);
  const std::vector<std::uint8_t> sevens(64, 7);  // half the code space
  std::vector<std::uint8_t> oversubscribed(64, 6);
  // 1/2 + 63/64 exceeds the whole code space.
  oversubscribed[0] = 1;
  const std::vector<Case> cases = {
      {"literal list of 255 lengths", kThreeTrees,
       lists({std::vector<std::uint8_t>(255, 8), six, six})},
      {"literal list of 257 lengths", kThreeTrees,
       lists({std::vector<std::uint8_t>(257, 8), six, six})},
      {"length list of 65 lengths", 0, lists({std::vector<std::uint8_t>(65, 6), six})},
      {"incomplete length tree", 0, lists({sevens, six})},
      {"over-subscribed distance tree", 0, lists({six, oversubscribed})},
  };
  for (const auto& c : cases) {
    MemoryDecoderContext ctx;
    // Each case must fail with -4 before any symbol is read.
    EXPECT_EQ(Explode(ctx, c.stream, c.flags, 100), -4) << c.what;
    EXPECT_TRUE(ctx.output.empty()) << c.what;
  }
}

TEST(Explode, EarlyEndCancelAndWriteFailure) {
  // Input that ends early: the decoded part is written (with what the symbol cut short by
  // the end made of the padding), result -3.
  {
    ImplodeWriter w(0);
    w.Literal('a');
    w.Literal('b');
    w.Literal('c');
    MemoryDecoderContext ctx;
    // Only three literals are written for 1000 bytes, so the input ends early. The padding can
    // decode to at most one match of up to 320 bytes, which gives the bound checked below.
    EXPECT_EQ(Explode(ctx, w.Take(), 0, 1000), -3);
    ASSERT_GE(ctx.output.size(), 3u);
    EXPECT_EQ(Bytes(ctx.output.begin(), ctx.output.begin() + 3), Text("abc"));
    EXPECT_LE(ctx.output.size(), 3u + 320u);
  }
  // A write failure at a full window: -2.
  {
    ImplodeWriter w(0);
    w.Literal('a');
    for (int i = 0; i < 120; ++i) w.Match(1, 320);
    MemoryDecoderContext ctx;
    // 1 + 120 * 320 = 38401 bytes fill the 32768-byte window once. The failed write stops decoding
    // after that one call.
    ctx.shortWriteAt = 10;
    EXPECT_EQ(Explode(ctx, w.Take(), 0, 1 + 120 * 320), -2);
    EXPECT_EQ(ctx.writeCalls, 1);
  }
  // Cancel: -5, and the window is dropped.
  {
    ImplodeWriter w(0);
    w.Literal('a');
    for (int i = 0; i < 120; ++i) w.Match(1, 320);
    MemoryDecoderContext ctx;
    ctx.cancelAfterProgress = 1;  // set by the first window's progress report
    EXPECT_EQ(Explode(ctx, w.Take(), 0, 1 + 120 * 320), -5);
    // Only the first full window reaches the output.
    EXPECT_EQ(ctx.output.size(), 32768u);
  }
}

}  // namespace
}  // namespace nq::codecs
