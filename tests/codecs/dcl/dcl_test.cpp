// DCL implode streams: the published test vector, round trips through an encoder written here
// (both literal modes, the three dictionary sizes, matches of 2 to 518 bytes), and damaged
// streams. No packaged peer reads this format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/dcl/dcl_decoder.h"
#include "codecs/dcl/dcl_test_encoder.h"
#include "codecs/legacy/legacy_test_support.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs {
namespace {

using namespace testing;

// A size of -1 means no declared size, so decoding stops at the end marker. chunk defaults to
// 0xFFFFFFFF.
MemoryDecoderContext Explode(const Bytes& stream, std::int64_t size,
                             std::uint32_t chunk = 0xFFFFFFFF) {
  return DecodeStream(DecodeDclImplode, stream, size, 0, chunk);
}

std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Eight stream bytes are expected to expand to exactly 13 output bytes with no error.
TEST(DclImplode, PublishedTestVector) {
  const Bytes vector = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F};
  const auto ctx = Explode(vector, 13);
  EXPECT_EQ(Text(ctx.output), "AIAIAIAIAIAIA");
  EXPECT_TRUE(ctx.errors.empty());
}

TEST(DclImplode, RoundTripsInBothModesAndEveryDictionary) {
  // 30000 bytes of text, 2000 repeats, and 3000 bytes of noise exercise short matches, the longest
  // match, and long literal runs.
  Bytes data = SampleText(30000, 40);
  data.insert(data.end(), 2000, 'r');  // matches of 518
  const Bytes noise = Noise(3000, 41);
  data.insert(data.end(), noise.begin(), noise.end());
  // There are six streams: binary and ascii literal modes, each with dictionary bits 4, 5 and 6.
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
  // The good stream uses ascii literals with k = 5. The damaged cases below are cut from it or
  // given a wrong size.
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
    // Each damaged case must report exactly its one listed error, and the whole stream must report
    // none.
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
    // Output never runs past the declared size, even when the stream holds more data than that.
    EXPECT_LE(static_cast<std::int64_t>(ctx.output.size()), std::max<std::int64_t>(c.size, 0));
  }
}

}  // namespace
}  // namespace nq::codecs
