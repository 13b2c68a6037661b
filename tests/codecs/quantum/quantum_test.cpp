// Quantum folders written here (windows of 2^10 to 2^21, frames of 32 KB, models re-sorted
// many times over) that cabextract must extract to the same bytes before the decoder is held to
// them; then cut and damaged streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/quantum/quantum_decoder.h"
#include "codecs/quantum/quantum_test_encoder.h"

namespace nq::codecs {
namespace {

using namespace testing;

// Builds 80000 bytes of sample text, then 15000 of noise, a 700-byte run of 'w', and a repeat of
// bytes 500..19999, for 115200 bytes in all. This gives literals, short and long matches, and four
// frames (three of 32768 and one of 16896).
Bytes Sample() {
  Bytes data = SampleText(80000, 60);
  const Bytes noise = Noise(15000, 61);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), 700, 'w');
  const Bytes again(data.begin() + 500, data.begin() + 20000);
  data.insert(data.end(), again.begin(), again.end());
  return data;
}

// The chunk value is handed straight to DecodeStream. The first test decodes with both 0xFFFFFFFF
// and 5 and expects identical output either way.
MemoryDecoderContext DecodeFolder(const Bytes& input, std::int64_t size, unsigned typeCompress,
                                  std::uint32_t chunk = 0xFFFFFFFF) {
  return DecodeStream(DecodeCabQuantum, input, size, typeCompress, chunk);
}

// For each window size the frames are first wrapped in a cabinet and extracted by cabextract. Only
// when that peer reproduces the data exactly is the decoder held to the same frames.
TEST(CabQuantum, FoldersAgreeWithCabextract) {
  if (!HaveTool("cabextract")) GTEST_SKIP() << "cabextract is not installed";
  const Bytes data = Sample();
  ScratchDir dir("qtm");
  for (const unsigned windowBits : {10u, 15u, 21u}) {
    SCOPED_TRACE(windowBits);
    const auto frames = QuantumEncoder(windowBits).Encode(data);
    WriteBytes(dir / "a.cab", QuantumCabinet(frames, data.size(), windowBits));
    ASSERT_TRUE(dir.Run("rm -f out && cabextract -q -p a.cab > out"));
    const Bytes peer = ReadFileBytes(dir / "out");
    // differ is the length of the common prefix, used only in the failure message.
    std::size_t differ = 0;
    while (differ < peer.size() && differ < data.size() && peer[differ] == data[differ]) ++differ;
    ASSERT_TRUE(peer == data) << "cabextract reads the stream otherwise from byte " << differ;
    for (const std::uint32_t chunk : {0xFFFFFFFFu, 5u}) {
      // The low bits 2 select Quantum and the window bits sit in the high byte, as in the
      // cabinet's folder field but without the 4 << 4 level nibble.
      const auto ctx = DecodeFolder(QuantumInput(frames), static_cast<std::int64_t>(data.size()),
                                    2 | windowBits << 8, chunk);
      EXPECT_TRUE(ctx.errors.empty());
      EXPECT_TRUE(ctx.output == data);
    }
  }
}

// Each case expects exactly the one listed error, or none when error is 0. The output must never
// exceed the declared size.
TEST(CabQuantum, CutAndDamagedStreams) {
  const Bytes data = Sample();
  const auto size = static_cast<std::int64_t>(data.size());
  const Bytes input = QuantumInput(QuantumEncoder(16).Encode(data));
  const unsigned type = 2 | 16 << 8;
  struct Case {
    const char* name;
    Bytes stream;
    std::int64_t size;
    unsigned typeCompress;
    int error;
  };
  // A declared size 100 beyond the real data, or a stream cut in half, must end with
  // kMsgDataCutShort. Windows of 2^9 and 2^22 lie outside the 10..21 range and must be refused, as
  // must type 3.
  const std::vector<Case> cases = {
      {"whole", input, size, type, 0},
      {"cut in half",
       Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(input.size() / 2)), size,
       type, kMsgDataCutShort},
      {"declared larger", input, size + 100, type, kMsgDataCutShort},
      {"window of 2^9", input, size, 2 | 9 << 8, kMsgUnsupportedMethod},
      {"window of 2^22", input, size, 2 | 22 << 8, kMsgUnsupportedMethod},
      {"not Quantum", input, size, 3 | 16 << 8, kMsgUnsupportedMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ctx = DecodeFolder(c.stream, c.size, c.typeCompress);
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
    EXPECT_LE(static_cast<std::int64_t>(ctx.output.size()), c.size);
  }
  // A flipped byte anywhere: an error or other bytes, never a crash or more than the size.
  Bytes flipped = input;
  // Every 101st byte is flipped on its own and restored after its decode, so each run sees a
  // single damaged byte. Only the size bound is checked, because a flip may decode to other bytes
  // without any error.
  for (std::size_t i = 0; i < flipped.size(); i += 101) {
    flipped[i] ^= 0x5A;
    const auto ctx = DecodeFolder(flipped, size, type);
    EXPECT_LE(ctx.output.size(), data.size());
    flipped[i] ^= 0x5A;
  }
}

}  // namespace
}  // namespace nq::codecs
