// Zstandard entries (method 93) in ZIP archives: frames made by libzstd, wrapped by the test's
// own ZIP builder, extracted by the component.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "codecs/zstd/zstd_limits.h"
#include "codecs/zstd/zstd_reference.h"
#include "engine/engine_messages.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// A method-93 entry holding plain compressed with options (the frames as they are when
// damage is given: a byte to flip).
ZipEntrySpec ZstdEntry(const std::string& name, const Bytes& plain,
                       const codecs::testing::ZstdOptions& options, long flip = -1) {
  Bytes packed = codecs::testing::ZstdCompress(plain, options);
  if (flip >= 0) packed[static_cast<std::size_t>(flip)] ^= 0x40;
  ZipEntrySpec e;
  e.name = name;
  e.data.assign(packed.begin(), packed.end());
  e.method = 93;
  e.crcOverride = codecs::Crc32Of(plain.data(), plain.size());
  e.unpackedOverride = static_cast<std::uint32_t>(plain.size());
  return e;
}

TEST_F(UnZipTest, ZstandardEntriesExtractByteExact) {
  if (!codecs::testing::kHaveZstd) GTEST_SKIP() << "libzstd is not installed";
  const Bytes text = codecs::testing::MixedData(300000, 1);
  const Bytes small = codecs::testing::MixedData(100, 2);
  ZipBuilder zip;
  zip.Add(ZstdEntry("level1.txt", text, {.level = 1}))
      .Add(ZstdEntry("level19.txt", text, {.level = 19, .checksum = false}))
      .Add(ZstdEntry("streamed.txt", text, {.level = 5, .chunk = 20000}))
      .Add(ZstdEntry("small.txt", small, {.level = 3}))
      .File("stored.txt", "plain");
  Use(zip);
  EXPECT_EQ(unzip_.Extract(), 5);
  EXPECT_TRUE(errors_.empty());
  const std::string expected(text.begin(), text.end());
  for (const char* name : {"level1.txt", "level19.txt", "streamed.txt"}) {
    EXPECT_EQ(ReadNative(Out(name)), expected) << name;
  }
  EXPECT_EQ(ReadNative(Out("small.txt")), std::string(small.begin(), small.end()));
  EXPECT_EQ(ReadNative(Out("stored.txt")), "plain");
}

TEST_F(UnZipTest, DamagedZstandardEntryIsReportedAndTheRunGoesOn) {
  if (!codecs::testing::kHaveZstd) GTEST_SKIP() << "libzstd is not installed";
  const Bytes text = codecs::testing::MixedData(50000, 3);
  // The byte before the checksum lies in the last block: the frame's checksum catches it or
  // the block itself is bad.
  const long flip = static_cast<long>(codecs::testing::ZstdCompress(text, {}).size()) - 6;
  Use(ZipBuilder().Add(ZstdEntry("bad.txt", text, {}, flip)).File("b.txt", "b"));
  std::vector<bool> verdicts;
  unzip_.OnEnd = [&](TUnZip&, const std::string&, bool ok) { verdicts.push_back(ok); };
  EXPECT_EQ(unzip_.Extract(), 2);
  const std::vector<int> codes = Codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_TRUE(codes[0] == codecs::kMsgZstdChecksum || codes[0] == kMsgBadBlock) << codes[0];
  EXPECT_FALSE(MessageText(codes[0]).empty());
  EXPECT_THAT(verdicts, ElementsAre(false, true));
  EXPECT_EQ(ReadNative(Out("b.txt")), "b");
}

}  // namespace
}  // namespace nq::engine::testing
