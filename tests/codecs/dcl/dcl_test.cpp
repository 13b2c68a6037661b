// DCL implode streams: the published test vector, round trips through an encoder written here
// (both literal modes, the three dictionary sizes, matches of 2 to 518 bytes), and damaged
// streams. No packaged peer reads this format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/dcl/dcl_decoder.h"
#include "codecs/legacy/legacy_test_support.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs {
namespace {

using namespace testing;

const std::vector<std::uint8_t> kLengthBits = {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
const unsigned kLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
const unsigned kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

std::vector<std::uint8_t> DistanceBits() {
  std::vector<std::uint8_t> bits(64);
  for (int d = 0; d < 64; ++d)
    bits[d] = d == 0 ? 2 : d <= 2 ? 4 : d <= 6 ? 5 : d <= 21 ? 6 : d <= 47 ? 7 : 8;
  return bits;
}

std::vector<std::uint8_t> LiteralBits() {
  return {
      11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12, 12, 12, 12, 12, 12, 12,
      12, 12, 12, 12, 13, 12, 12, 12, 12, 12, 4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,
      7,  6,  7,  8,  7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11, 12, 6,
      7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,  7,  11, 6,  6,  6,  7,  9,  8,
      9,  9,  11, 8,  11, 9,  12, 8,  12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,
      5,  5,  6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12, 13, 13, 13, 13,
      13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
      13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
      12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
      12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
      12, 12, 12, 12, 13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13, 13, 13,
      12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
  };
}

class DclWriter {
 public:
  DclWriter(bool ascii, unsigned k) : ascii_(ascii), k_(k) {
    w_.Byte(ascii ? 1 : 0);
    w_.Byte(static_cast<std::uint8_t>(k));
    litBits_ = LiteralBits();
    litCodes_ = CanonicalCodes(litBits_);
    lenCodes_ = CanonicalCodes(kLengthBits);
    distBits_ = DistanceBits();
    distCodes_ = CanonicalCodes(distBits_);
  }
  void Literal(std::uint8_t b) {
    w_.Bits(0, 1);
    if (ascii_)
      Code(litCodes_[b], litBits_[b]);
    else
      w_.Bits(b, 8);
  }
  void Match(unsigned length, unsigned distance) {
    w_.Bits(1, 1);
    LengthCode(length);
    const unsigned low = length == 2 ? 2 : k_;
    const unsigned d = (distance - 1) >> low;
    Code(distCodes_[d], distBits_[d]);
    w_.Bits((distance - 1) & ((1u << low) - 1), low);
  }
  Bytes End() {
    w_.Bits(1, 1);
    LengthCode(519);
    return w_.Take();
  }

 private:
  void LengthCode(unsigned length) {
    unsigned s = 0;
    for (unsigned i = 0; i < 16; ++i) {
      if (length >= kLengthBase[i] && length < kLengthBase[i] + (1u << kLengthExtra[i])) s = i;
    }
    Code(lenCodes_[s], kLengthBits[s]);
    w_.Bits(length - kLengthBase[s], kLengthExtra[s]);
  }
  // Most significant bit first, every bit inverted.
  void Code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) w_.Bits(((code >> i) & 1) ^ 1, 1);
  }
  BitWriter w_;
  bool ascii_;
  unsigned k_;
  std::vector<std::uint8_t> litBits_, distBits_;
  std::vector<std::uint32_t> litCodes_, lenCodes_, distCodes_;
};

// Greedy matches: 2 bytes within 256 back, 3 to 518 within the dictionary.
Bytes Implode(const Bytes& data, bool ascii, unsigned k) {
  DclWriter w(ascii, k);
  const std::size_t window = std::size_t{1} << (6 + k);
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t bestLength = 0, bestDistance = 0;
    const std::size_t from = i > window ? i - window : 0;
    for (std::size_t j = i; j-- > from;) {
      std::size_t n = 0;
      while (n < 518 && i + n < data.size() && data[j + n] == data[i + n]) ++n;
      const bool usable = n >= 3 || (n == 2 && i - j <= 256);
      if (usable && n > bestLength) {
        bestLength = n;
        bestDistance = i - j;
        if (n == 518) break;
      }
    }
    if (bestLength >= 2) {
      w.Match(static_cast<unsigned>(bestLength), static_cast<unsigned>(bestDistance));
      i += bestLength;
    } else {
      w.Literal(data[i++]);
    }
  }
  return w.End();
}

MemoryDecoderContext Explode(const Bytes& stream, std::int64_t size,
                             std::uint32_t chunk = 0xFFFFFFFF) {
  return DecodeStream(DecodeDclImplode, stream, size, 0, chunk);
}

std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

TEST(DclImplode, PublishedTestVector) {
  const Bytes vector = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F};
  const auto ctx = Explode(vector, 13);
  EXPECT_EQ(Text(ctx.output), "AIAIAIAIAIAIA");
  EXPECT_TRUE(ctx.errors.empty());
}

TEST(DclImplode, RoundTripsInBothModesAndEveryDictionary) {
  Bytes data = SampleText(30000, 40);
  data.insert(data.end(), 2000, 'r');  // matches of 518
  const Bytes noise = Noise(3000, 41);
  data.insert(data.end(), noise.begin(), noise.end());
  for (const bool ascii : {false, true}) {
    for (unsigned k = 4; k <= 6; ++k) {
      SCOPED_TRACE((ascii ? "ascii k=" : "binary k=") + std::to_string(k));
      const Bytes stream = Implode(data, ascii, k);
      const auto ctx =
          Explode(stream, static_cast<std::int64_t>(data.size()), k == 5 ? 3 : 0xFFFFFFFF);
      EXPECT_TRUE(ctx.errors.empty());
      EXPECT_TRUE(ctx.output == data);
      // Without a size the end marker ends the data.
      EXPECT_TRUE(Explode(stream, -1).output == data);
    }
  }
}

TEST(DclImplode, DamagedStreams) {
  const Bytes data = SampleText(5000, 42);
  const Bytes good = Implode(data, true, 5);
  const auto size = static_cast<std::int64_t>(data.size());
  DclWriter early(false, 4);
  early.Literal('a');
  early.Match(3, 2);  // reaches one byte before the first
  DclWriter noEnd(false, 4);
  noEnd.Literal('a');
  Bytes missingEnd = noEnd.End();
  missingEnd.resize(2 + 2);  // the literal's bits, without the marker
  struct Case {
    const char* name;
    Bytes stream;
    std::int64_t size;
    int error;
  };
  const std::vector<Case> cases = {
      {"whole", good, size, 0},
      {"cut in half",
       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)), size,
       kMsgDataCutShort},
      {"size larger than the data", good, size + 1, kMsgDataEndEarly},
      {"size smaller than the data", good, size - 1, kMsgDataTooLong},
      {"literal mode 2", Bytes{2, 4, 0, 0}, 1, kMsgBadBlock},
      {"dictionary bits 7", Bytes{0, 7, 0, 0}, 1, kMsgBadBlock},
      {"dictionary bits 3", Bytes{1, 3, 0, 0}, 1, kMsgBadBlock},
      {"header only", Bytes{0, 4}, 1, kMsgDataCutShort},
      {"match before the first byte", early.End(), 4, kMsgBadBlock},
      {"no end marker", missingEnd, 1, kMsgDataCutShort},
      {"empty stream, empty entry", Bytes{}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ctx = Explode(c.stream, c.size);
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
    EXPECT_LE(static_cast<std::int64_t>(ctx.output.size()), std::max<std::int64_t>(c.size, 0));
  }
}

}  // namespace
}  // namespace nq::codecs
