// ZOO's LZW: hand-made code streams (end code, clear, the code defined by its own use) and
// streams from a small encoder written here that grows the width as the decoder does, up to 13
// bits and a full table, which unar must extract to the same bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "codecs/deflate/test_deflate.h"
#include "codecs/lzw/lzw_decoders.h"
#include "codecs/streamio/stream_test_support.h"
#include "codecs/streamio/zoo_archive.h"
#include "codecs/lzw/lzd_test_encoder.h"

namespace nq::codecs {
namespace {

using namespace testing;

Bytes Codes9(const std::vector<unsigned>& codes) {
  BitWriter w;
  for (const unsigned c : codes) w.Bits(c, 9);
  return w.Take();
}

TEST(ZooLzd, HandMadeStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    std::int64_t unpacked;
    std::string output;
    int error;
  };
  const std::vector<Case> cases = {
      {"strings and the end code", Codes9({'a', 'b', 258, 'c', 257, 'x'}), 5, "ababc", 0},
      {"code defined by its own use", Codes9({'a', 258, 259, 257}), 6, "aaaaaa", 0},
      {"clear starts a new table", Codes9({'a', 'b', 256, 'c', 'd', 258, 257}), 6, "abcdcd", 0},
      {"code beyond the table", Codes9({'a', 'b', 300, 257}), 2, "ab", kMsgBadBlock},
      {"end code missing", Codes9({'a', 'b'}), 3, "ab", kMsgDataEndEarly},
      {"more than declared", Codes9({'a', 'b', 'c', 257}), 2, "ab", kMsgDataTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ctx = DecodeStream(DecodeZooLzd, c.stream, c.unpacked);
    EXPECT_EQ(std::string(ctx.output.begin(), ctx.output.end()), c.output);
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
  }
}

TEST(ZooLzd, EveryWidthAndAFullTableAgreeWithUnar) {
  Bytes data = SampleText(150000, 12);
  const Bytes noise = Noise(20000, 13);
  data.insert(data.end(), noise.begin(), noise.end());
  const Bytes stream = EncodeLzd(data);
  if (HaveTool("unar")) {
    EXPECT_TRUE(UnarZoo(ZooArchive(1, stream, data)) == data) << "unar reads the stream otherwise";
  }
  const auto ctx = DecodeStream(DecodeZooLzd, stream, static_cast<std::int64_t>(data.size()), 1, 7);
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_TRUE(ctx.output == data);
}

}  // namespace
}  // namespace nq::codecs
