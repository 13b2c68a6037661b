// Every shrunk, reduced, imploded and Deflate64 entry of the fixture archives decodes to the
// content recorded in the manifest, and damaged copies of them neither crash nor hang.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "codecs/method_decoders.h"
#include "codecs/legacy/legacy_test_support.h"

namespace nq::codecs {
namespace {

using testing::Bytes;
using testing::RawEntry;

#ifdef NQ_FIXTURES_DIR
const std::string kZipDir = std::string(NQ_FIXTURES_DIR) + "/zip/";
#else
const std::string kZipDir;
#endif

bool IsLegacyMethod(int method) { return (method >= 1 && method <= 6) || method == 9; }

const std::map<std::string, std::string> kPasswords = {{"7z_deflate64_crypt.zip", "green"}};

struct FixtureEntry {
  std::string archive;
  unsigned index;
  RawEntry entry;
  testing::ManifestRow row;
};

std::vector<FixtureEntry> LegacyFixtureEntries() {
  std::vector<FixtureEntry> result;
  std::map<std::string, std::vector<RawEntry>> archives;
  for (const auto& row : testing::ReadManifest(kZipDir + "MANIFEST.tsv")) {
    if (!IsLegacyMethod(row.method) || row.sha256 == "-") continue;
    auto it = archives.find(row.archive);
    if (it == archives.end()) {
      it = archives.emplace(row.archive, testing::ReadZipEntries(kZipDir + row.archive)).first;
    }
    const auto index = static_cast<unsigned>(row.index);
    if (index < it->second.size()) {
      result.push_back({row.archive, index, it->second[index], row});
    }
  }
  return result;
}

class LegacyFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kZipDir.empty() || testing::ReadFileBytes(kZipDir + "MANIFEST.tsv").empty()) {
      GTEST_SKIP() << "fixture archives not available";
    }
  }
};

TEST_F(LegacyFixtures, EveryEntryMatchesTheManifest) {
  const auto entries = LegacyFixtureEntries();
  std::set<unsigned> methods;
  std::set<unsigned> implodeKinds;  // bits 1 and 2 of the flags
  for (const auto& f : entries) {
    SCOPED_TRACE(f.archive + " #" + std::to_string(f.index) + " " + f.entry.name);
    ASSERT_EQ(f.entry.method, static_cast<unsigned>(f.row.method));
    const auto password = kPasswords.count(f.archive) ? kPasswords.at(f.archive) : "";
    auto ctx = testing::DecodeRawEntry(f.entry, password);
    EXPECT_EQ(ctx.output.size(), static_cast<std::size_t>(f.entry.unpacked));
    EXPECT_EQ(testing::Sha256Hex(ctx.output), f.row.sha256);
    EXPECT_EQ(ctx.FinalCrc(), f.row.crc);
    EXPECT_TRUE(ctx.notices.empty());
    EXPECT_EQ(ctx.Run().BytesRemaining, 0);
    methods.insert(f.entry.method);
    if (f.entry.method == 6) implodeKinds.insert(f.entry.flags & 6);
  }
  // The collection covers every method, both dictionary sizes and both tree counts.
  EXPECT_EQ(methods, (std::set<unsigned>{1, 2, 4, 5, 6, 9}));
  EXPECT_EQ(implodeKinds, (std::set<unsigned>{0, 6}));
}

TEST_F(LegacyFixtures, DecodersReturnSuccess) {
  for (const auto& f : LegacyFixtureEntries()) {
    if (f.entry.flags & 1) continue;
    SCOPED_TRACE(f.archive + " #" + std::to_string(f.index));
    testing::MemoryDecoderContext ctx(f.entry.data);
    testing::PrepareContext(ctx, testing::HeaderOf(f.entry));
    int result = -1;
    switch (f.entry.method) {
      case 6: result = DecodeExplode(ctx); break;
      case 9: result = DecodeDeflate64(ctx); break;
      default: continue;
    }
    EXPECT_EQ(result, 0);
  }
}

// Output that is only counted, so that a damaged stream which expands a lot costs no memory.
class CountingContext : public testing::MemoryDecoderContext {
 public:
  using MemoryDecoderContext::MemoryDecoderContext;
  std::uint64_t written = 0;
  std::uint32_t WriteBlock(std::uint8_t*, std::uint32_t count, bool, int) override {
    written += count;
    return count;
  }
};

void DecodeDamaged(const RawEntry& entry, Bytes data, std::int64_t packed) {
  CountingContext ctx(std::move(data));
  auto header = testing::HeaderOf(entry);
  header.BitFlag &= ~1;
  header.PackedSize = packed;
  ctx.StartRun(header.UnpackedSize, header.PackedSize);
  DecodeEntry(ctx, header);
  // Shrink and reduce stop at the input's end; explode at the entry's size; Deflate64 output
  // is bounded by the input it has.
  EXPECT_LE(ctx.written, static_cast<std::uint64_t>(entry.unpacked) + (1u << 20) +
                             std::uint64_t{70000} * 8 * ctx.input.size());
}

TEST_F(LegacyFixtures, DamagedStreamsEndCleanly) {
  std::mt19937 random(12345);
  std::set<std::pair<unsigned, std::uint16_t>> seen;  // one entry per method and flags
  for (const auto& f : LegacyFixtureEntries()) {
    if ((f.entry.flags & 1) || f.entry.data.size() > 200000) continue;
    if (!seen.insert({f.entry.method, f.entry.flags}).second &&
        f.entry.data.size() > 30000) {
      continue;
    }
    SCOPED_TRACE(f.archive + " #" + std::to_string(f.index));
    const Bytes& data = f.entry.data;
    const auto size = static_cast<std::int64_t>(data.size());
    for (int round = 0; round < 24; ++round) {
      Bytes damaged = data;
      const int flips = 1 + round % 4;
      for (int i = 0; i < flips; ++i) {
        // Early bytes hold the trees and follower sets: hit them more often.
        const std::size_t at = round % 2 ? random() % std::min<std::size_t>(64, damaged.size())
                                         : random() % damaged.size();
        damaged[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      }
      DecodeDamaged(f.entry, damaged, size);
    }
    for (const std::int64_t cut : {std::int64_t{0}, std::int64_t{1}, size / 3, size - 1}) {
      DecodeDamaged(f.entry, Bytes(data.begin(), data.begin() + cut), size);
      DecodeDamaged(f.entry, Bytes(data.begin(), data.begin() + cut), cut);
    }
  }
}

}  // namespace
}  // namespace nq::codecs
