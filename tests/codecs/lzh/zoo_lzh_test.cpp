// ZOO's method 2: an -lh5- stream written here in a ZOO archive that unar must extract to the
// same bytes, decoded byte-exact.
#include <gtest/gtest.h>

#include "codecs/lzh/lha_test_encoder.h"
#include "codecs/lzh/lzh_decoders.h"
#include "codecs/streamio/zoo_archive.h"

namespace nq::codecs {
namespace {

using namespace testing;

TEST(ZooLzh, AgreesWithUnar) {
  Bytes data = SampleText(60000, 70);
  const Bytes noise = Noise(4000, 71);
  data.insert(data.end(), noise.begin(), noise.end());
  const Bytes stream = EncodeLh(data, 1u << 13, 14, 4);
  if (HaveTool("unar")) {
    EXPECT_TRUE(UnarZoo(ZooArchive(2, stream, data)) == data) << "unar reads the stream otherwise";
  }
  const auto ctx = DecodeStream(DecodeZooLzh, stream, static_cast<std::int64_t>(data.size()), 2, 9);
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_TRUE(ctx.output == data);
}

}  // namespace
}  // namespace nq::codecs
