// Every stored and deflated entry of the fixture archives decodes to the content and CRC that
// other programs recorded in the manifest; encrypted ones with their published passwords.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"
#include "codecs/fixture_zip.h"
#include "codecs/memory_context.h"

namespace nq::codecs {
namespace {

using namespace testing;

std::string FixturesDir() {
#ifdef NQ_FIXTURES_DIR
  return std::string(NQ_FIXTURES_DIR) + "/zip/";
#else
  return {};
#endif
}

const std::map<std::string, std::string>& Passwords() {
  static const std::map<std::string, std::string> passwords = {
      {"infozip_crypt.zip", "correct horse battery staple"},
      {"zipcrypto.zip", "test"},
      {"7z_deflate64_crypt.zip", "green"},
  };
  return passwords;
}

TEST(FixtureEntries, StoredAndDeflatedEntriesMatchTheManifest) {
  const std::string dir = FixturesDir();
  const auto rows = ReadManifest(dir + "MANIFEST.tsv");
  if (rows.empty()) GTEST_SKIP() << "no fixtures at " << dir;

  std::map<std::string, std::vector<ZipEntry>> walked;
  std::map<std::string, std::vector<std::uint8_t>> archives;
  int checked = 0, encrypted = 0, deflated = 0;
  for (const ManifestRow& row : rows) {
    if (row.method != 0 && row.method != 8) continue;
    if (row.archive.rfind("infozip_split", 0) == 0) continue;  // its data spans volumes
    if (!archives.count(row.archive)) {
      archives[row.archive] = ReadFileBytes(dir + row.archive);
      walked[row.archive] = WalkZip(archives[row.archive]);
    }
    const auto& entries = walked[row.archive];
    ASSERT_LT(static_cast<std::size_t>(row.index), entries.size()) << row.archive;
    const ZipEntry& e = entries[static_cast<std::size_t>(row.index)];
    const auto& zip = archives[row.archive];
    ASSERT_EQ(e.crc, row.crc) << row.archive << " " << row.index;
    if (e.dataOffset == 0 || e.dataOffset + e.packed > zip.size()) continue;
    SCOPED_TRACE(row.archive + " #" + std::to_string(row.index) + " " + e.name);

    MemoryDecoderContext ctx(std::vector<std::uint8_t>(
        zip.begin() + static_cast<std::ptrdiff_t>(e.dataOffset), zip.end()));
    if (e.flags & 1) {
      const auto pw = Passwords().find(row.archive);
      if (pw == Passwords().end()) continue;
      InitKeys(ctx.Run().CipherKeys, pw->second);
      ASSERT_GE(ctx.input.size(), 12u);
      std::uint8_t header[12];
      std::copy_n(ctx.input.begin(), 12, header);
      DecipherBuffer(ctx.Run().CipherKeys, header, 12);
      // The last header byte repeats the CRC's high byte (or, with a data descriptor, the
      // time's): a check of the cipher against another program's output.
      const std::uint8_t check = (e.flags & 8) ? static_cast<std::uint8_t>(e.dosTime >> 8)
                                               : static_cast<std::uint8_t>(e.crc >> 24);
      ASSERT_EQ(header[11], check);
      ctx.inputPos = 12;
      ++encrypted;
    }
    DecodeHeader h;
    h.BitFlag = e.flags;
    h.Method = e.method;
    h.PackedSize = static_cast<std::int64_t>(e.packed);
    h.UnpackedSize = static_cast<std::int64_t>(e.unpacked);
    ctx.StartRun(h.UnpackedSize, h.PackedSize);
    EXPECT_TRUE(DecodeEntry(ctx, h));
    EXPECT_EQ(ctx.output.size(), row.unpacked);
    EXPECT_EQ(ctx.FinalCrc(), row.crc);
    if (row.sha256 != "-") {
      EXPECT_EQ(Sha256Hex(ctx.output), row.sha256);
    }
    EXPECT_EQ(ctx.inputPos, e.packed);  // the archive stands right after the entry's data
    if (e.method == 8) ++deflated;
    ++checked;
  }
  EXPECT_GT(checked, 40);
  EXPECT_GT(deflated, 10);
  EXPECT_GT(encrypted, 3);
}

}  // namespace
}  // namespace nq::codecs
