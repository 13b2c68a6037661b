// The deflate and Deflate64 data decide an entry's end: they must end exactly at its size and
// within its compressed size, whatever the CRC of the output says; nothing past the size is
// ever written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/decode_entry.h"
#include "codecs/memory_context.h"
#include "codecs/deflate/test_deflate.h"

namespace nq::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MemoryDecoderContext;

// One stored block (the same in both formats) holding n bytes of 'd'.
Bytes StoredBlock(std::size_t n, bool final) {
  Bytes b(5 + n, 'd');
  b[0] = final ? 1 : 0;
  b[1] = static_cast<std::uint8_t>(n);
  b[2] = static_cast<std::uint8_t>(n >> 8);
  b[3] = static_cast<std::uint8_t>(~n);
  b[4] = static_cast<std::uint8_t>(~n >> 8);
  return b;
}

struct Case {
  std::string name;
  Bytes stream;
  std::int64_t declared;
  int packedDelta;      // the compressed size against the stream's length
  int code;             // the error reported, or 0
  std::size_t written;  // bytes of output
};

TEST(StreamEnd, TheDataDecide) {
  const std::vector<Case> cases = {
      {"exact", StoredBlock(240, true), 240, 0, 0, 240},
      {"ends before its size", StoredBlock(100, true), 240, 0, kMsgDataEndEarly, 100},
      {"holds more than its size", StoredBlock(240, true), 10, 0, kMsgDataTooLong, 10},
      {"no final block", StoredBlock(240, false), 240, 0, kMsgDataCutShort, 240},
      // the bytes are there, but beyond the compressed size
      {"past its compressed size", StoredBlock(240, true), 240, -3, kMsgDataCutShort, 0},
  };
  for (const std::uint32_t method : {8u, 9u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", method " + std::to_string(method));
      Bytes input = c.stream;
      input.insert(input.end(), 64, 0xEE);  // what follows the entry in the archive
      MemoryDecoderContext ctx(input);
      DecodeHeader h;
      h.Method = method;
      h.PackedSize = static_cast<std::int64_t>(c.stream.size()) + c.packedDelta;
      h.UnpackedSize = c.declared;
      DecodeEntry(ctx, h);
      EXPECT_EQ(ctx.Run().DataError, c.code != 0);
      EXPECT_EQ(ctx.errors, c.code ? std::vector<int>{c.code} : std::vector<int>{});
      if (method == 8 || c.code != kMsgDataCutShort) {
        EXPECT_EQ(ctx.output.size(), c.written);
      }
      EXPECT_LE(static_cast<std::int64_t>(ctx.output.size()), c.declared);
    }
  }
}

// A few bytes that expand to megabytes, declared as 10 bytes: 10 bytes are written, at once.
TEST(StreamEnd, SmallDeclaredSizeOverALargeStream) {
  const Bytes plain(8 << 20, 0);
  MemoryDecoderContext ctx(testing::FixedDeflate(plain));
  DecodeHeader h;
  h.Method = 8;
  h.PackedSize = static_cast<std::int64_t>(ctx.input.size());
  h.UnpackedSize = 10;
  DecodeEntry(ctx, h);
  EXPECT_EQ(ctx.output.size(), 10u);
  EXPECT_EQ(ctx.errors, std::vector<int>{kMsgDataTooLong});
}

}  // namespace
}  // namespace nq::codecs
