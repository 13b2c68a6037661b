// ZOO archives built here (no packaged program writes them): stored, LZD and LZH members, long
// names and folders, deleted entries and generations, each compared with what unar extracts;
// chains that loop or point away, cut and damaged archives.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/kind_walk.h"
#include "archive/zoo/zoo_reader.h"
#include "archive/zoo/zoo_writer.h"
#include "codecs/lzh/lha_test_encoder.h"
#include "codecs/lzw/lzd_test_encoder.h"

namespace nq::archive {
namespace {

using namespace testing;

Walk WalkBytes(Bytes bytes) {
  auto reader = OpenZooReader(SourceOf(std::move(bytes)), {});
  return WalkReader(*reader);
}

// What unar extracts; it now and then crashes on the same input (then it is run again).
std::map<std::string, Bytes> UnarExtracts(const Bytes& archive) {
  ScratchDir dir("zoo_unar");
  WriteBytes(dir / "a.zoo", archive);
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove_all(dir.Path() / "out");
    if (dir.Run("unar -q -f -D -o out a.zoo")) break;
  }
  return FilesUnder(dir.Path() / "out");
}

ZooMember Packed(std::string name, std::string folder, std::uint8_t method, Bytes original) {
  ZooMember m;
  m.name = std::move(name);
  m.folder = std::move(folder);
  m.method = method;
  m.original = std::move(original);
  m.packed = method == 0   ? m.original
             : method == 1 ? codecs::testing::EncodeLzd(m.original)
                           : codecs::testing::EncodeLh(m.original, 1u << 13, 14, 4);
  return m;
}

TEST(ZooReader, MethodsNamesAndFoldersMatchUnar) {
  const Bytes text = codecs::testing::SampleText(40000, 31);
  const Bytes noise = codecs::testing::Noise(5000, 32);
  std::vector<ZooMember> members = {
      Packed("stored.bin", "", 0, noise),
      Packed("a rather long file name.txt", "docs/inner", 1, text),
      Packed("lzh.txt", "docs", 2, text),
      Packed("empty", "", 0, {}),
  };
  members[1].mode = 0640;
  const Bytes archive = ZooArchiveOf(members);
  const Walk walk = WalkBytes(archive);
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  ASSERT_EQ(walk.entries.size(), 4u);
  EXPECT_EQ(walk.Find("docs/inner/a rather long file name.txt")->data, text);
  EXPECT_EQ(walk.Find("docs/lzh.txt")->data, text);
  EXPECT_EQ(walk.Find("stored.bin")->entry.Method, "stored");
  EXPECT_EQ(walk.Find("docs/lzh.txt")->entry.Method, "LZH");
  const KindEntry& moded = walk.Find("docs/inner/a rather long file name.txt")->entry;
  EXPECT_TRUE(moded.HasUnixMode);
  EXPECT_EQ(moded.UnixMode & 0777, 0640u);
  EXPECT_EQ(moded.DosDateTime, 0x5A2E6B20u);
  if (HaveTool("unar")) {
    EXPECT_EQ(FilesOf(walk), UnarExtracts(archive));
  }
}

TEST(ZooReader, DeletedEntriesAndOlderGenerationsAreLeftOut) {
  const Bytes v1 = codecs::testing::SampleText(900, 33), v2 = codecs::testing::SampleText(700, 34);
  std::vector<ZooMember> members = {Packed("file.txt", "", 0, v1), Packed("file.txt", "", 2, v2),
                                    Packed("gone.txt", "", 0, v1), Packed("kept.txt", "", 1, v1)};
  members[0].generation = 1;
  members[1].generation = 2;
  members[2].deleted = true;
  const Bytes archive = ZooArchiveOf(members);
  const Walk walk = WalkBytes(archive);
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  std::vector<std::string> names;
  for (const auto& e : walk.entries) names.push_back(e.entry.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "kept.txt"}));
  EXPECT_EQ(walk.Find("file.txt")->data, v2);
  // The newer generation first in the chain wins all the same.
  std::swap(members[0], members[1]);
  const Bytes swapped = ZooArchiveOf(members);
  EXPECT_EQ(WalkBytes(swapped).Find("file.txt")->data, v2);
  if (HaveTool("unar")) {
    // unar also writes out deleted entries, which zoo itself leaves alone, and writes every
    // generation in chain order, so that the last one stands: the same file only when the
    // newest comes last.
    auto peer = UnarExtracts(archive);
    peer.erase("gone.txt");
    EXPECT_EQ(FilesOf(walk), peer);
  }
}

TEST(ZooReader, HostileChainsAndDamage) {
  const Bytes text = codecs::testing::SampleText(3000, 35);
  const Bytes good = ZooArchiveOf({Packed("a.txt", "", 1, text), Packed("b.txt", "", 2, text)});
  ASSERT_TRUE(WalkBytes(good).AllOk());
  const std::size_t first = 42;
  const auto next = [&](const Bytes& a) { return codecs::testing::Le32(a, first + 6); };

  Bytes loop = good;  // the first entry names itself as the next
  for (int i = 0; i < 4; ++i) loop[first + 6 + i] = static_cast<std::uint8_t>(first >> (8 * i));
  EXPECT_EQ(WalkBytes(loop).end.Failure, KindFailure::Damaged);

  Bytes away = good;  // the next entry lies past the end
  away[first + 9] = 0x7F;
  EXPECT_EQ(WalkBytes(away).end.Failure, KindFailure::Truncated);

  Bytes wrongTag = good;  // the next entry is not one
  wrongTag[next(good)] ^= 0xFF;
  EXPECT_EQ(WalkBytes(wrongTag).end.Failure, KindFailure::Damaged);

  Bytes crc = good;
  crc[first + 18] ^= 0x01;
  EXPECT_EQ(WalkBytes(crc).entries[0].result.Failure, KindFailure::BadChecksum);

  for (std::size_t cut = 0; cut + 1 < good.size(); cut += 53) {
    const Walk walk = WalkBytes(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_FALSE(walk.AllOk() && walk.entries.size() == 2) << cut;
  }
}

}  // namespace
}  // namespace nq::archive
