// ARC archives made here with arc (stored, packed, squeezed, crunched, squashed) compared with
// what nomarch and arc extract; hand-built members for old stored entries, folders and PAK's
// methods; the fixture archives; damaged and cut archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "archive/arc/arc_test_support.h"
#include "archive/arc/arc_reader.h"
#include "archive/kind_walk.h"

namespace nq::archive {
namespace {

using namespace testing;

// WalkBytes opens an ARC reader over in-memory bytes with a default host and walks every entry,
// reading its data.
Walk WalkBytes(Bytes bytes) {
  auto reader = OpenArcReader(SourceOf(std::move(bytes)), {});
  return WalkReader(*reader);
}

// The files a peer extracts into a fresh folder, by lower-cased name.
std::map<std::string, Bytes> PeerExtracts(const ScratchDir& dir, const std::string& command) {
  // The output folder is emptied so files from an earlier case cannot leak into this comparison.
  std::filesystem::remove_all(dir.Path() / "out");
  std::filesystem::create_directories(dir.Path() / "out");
  dir.Run("cd out && " + command);
  std::map<std::string, Bytes> lowered;
  for (auto& [name, bytes] : FilesUnder(dir.Path() / "out")) {
    std::string n = name;
    // Names are lower-cased so the comparison ignores the case each tool writes names in.
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lowered[n] = bytes;
  }
  return lowered;
}

// LoweredFiles folds the walk's file names the same way PeerExtracts folds the peer's, so the two
// maps compare directly.
std::map<std::string, Bytes> LoweredFiles(const Walk& walk) {
  std::map<std::string, Bytes> files;
  for (auto& [name, bytes] : FilesOf(walk)) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    files[n] = bytes;
  }
  return files;
}

TEST(ArcReader, MembersMadeByArcMatchThePeers) {
  if (!HaveTool("arc")) GTEST_SKIP() << "arc is not installed";
  ScratchDir dir("arc_methods");
  WriteBytes(dir / "text.txt", codecs::testing::SampleText(60000, 4));
  Bytes runs;
  // 3000 runs of 5 to 11 equal bytes; every third run repeats 0x90, and the others repeat the low
  // byte of i.
  for (int i = 0; i < 3000; ++i) runs.insert(runs.end(), 5 + i % 7, static_cast<std::uint8_t>(i % 3 == 0 ? 0x90 : i));
  WriteBytes(dir / "runs.bin", runs);
  Bytes skewed = codecs::testing::Noise(8000, 5);
  // Multiples of 5 stay as they are and every other byte maps into 0..3, so a few byte values
  // dominate.
  for (auto& b : skewed) b = static_cast<std::uint8_t>(b % 5 == 0 ? b : b % 4);
  WriteBytes(dir / "skewed.bin", skewed);
  WriteBytes(dir / "noise.bin", codecs::testing::Noise(3000, 6));
  WriteBytes(dir / "empty", {});
  struct Case {
    const char* options;
    std::vector<std::string> methods;  // what the members may use
  };
  // Each case pairs arc's options with the methods its members may use.
  const Case cases[] = {{"a", {"stored", "packed", "squeezed", "crunched"}},
                        {"as", {"stored"}},
                        {"aq", {"stored", "packed", "squeezed", "squashed"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // The old archive is removed so arc builds a new one instead of adding to it.
    std::filesystem::remove(dir.Path() / "t.arc");
    ASSERT_TRUE(dir.Run(std::string("arc ") + c.options + " t.arc text.txt runs.bin skewed.bin noise.bin empty"));
    const Walk walk = WalkBytes(ReadFileBytes(dir / "t.arc"));
    EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
    ASSERT_EQ(walk.entries.size(), 5u);
    std::set<std::string> used;
    for (const auto& e : walk.entries) {
      used.insert(e.entry.Method);
      EXPECT_NE(std::find(c.methods.begin(), c.methods.end(), e.entry.Method), c.methods.end())
          << e.entry.Method;
      // Every member, whatever its method, must carry a DOS time.
      EXPECT_TRUE(e.entry.HasDosTime);
    }
    if (std::string(c.options) == "a") {
      // Under plain "a", the five different files must between them use at least three methods.
      EXPECT_GE(used.size(), 3u);
    }
    if (std::string(c.options) == "aq") {
      EXPECT_TRUE(used.count("squashed"));
    }
    // The walk must match arc's own extraction file for file, and nomarch's when it is installed.
    EXPECT_EQ(LoweredFiles(walk), PeerExtracts(dir, "arc x ../t.arc"));
    if (HaveTool("nomarch")) {
      EXPECT_EQ(LoweredFiles(walk), PeerExtracts(dir, "nomarch ../t.arc"));
    }
  }
}

TEST(ArcReader, HandBuiltMembers) {
  const Bytes text = codecs::testing::SampleText(5000, 8);
  // Old stored (method 1, the short header), then a member of each stored form.
  const Bytes archive = Concat({StoredArcMember("OLD.TXT", text, 1), StoredArcMember("NEW.TXT", text, 2), kArcEnd});
  const Walk walk = WalkBytes(archive);
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  ASSERT_EQ(walk.entries.size(), 2u);
  EXPECT_EQ(walk.entries[0].data, text);
  EXPECT_EQ(walk.entries[1].data, text);
  // The default time ArcMember writes comes back unchanged from the short method-1 header.
  EXPECT_EQ(walk.entries[0].entry.DosDateTime, 0x5A4E2345u);
  if (HaveTool("nomarch")) {
    ScratchDir dir("arc_hand");
    WriteBytes(dir / "h.arc", archive);
    EXPECT_EQ(LoweredFiles(walk), PeerExtracts(dir, "nomarch ../h.arc"));
  }

  // Without the end marker the archive still ends cleanly at the end of the file.
  const Walk open = WalkBytes(Concat({StoredArcMember("A.TXT", text)}));
  // One member without the end marker still walks without error.
  EXPECT_TRUE(open.AllOk());
  EXPECT_EQ(open.entries.size(), 1u);
}

TEST(ArcReader, SelfExtractorStubIsSkipped) {
  const Bytes text = codecs::testing::SampleText(2000, 13);
  // A stub with stray 0x1A bytes that begin no sound member.
  Bytes stub = codecs::testing::Noise(3000, 14);
  // The stub begins with MZ and holds a 0x1A 0x02 pair at 100 and a lone 0x1A at 500; neither
  // starts a sound member, so the reader must pass them and find A.TXT after the 3000 stub bytes.
  stub[0] = 'M', stub[1] = 'Z', stub[100] = 0x1A, stub[101] = 0x02, stub[500] = 0x1A;
  const Bytes archive = Concat({stub, StoredArcMember("A.TXT", text), StoredArcMember("B.TXT", text), kArcEnd});
  const Walk walk = WalkBytes(archive);
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  ASSERT_EQ(walk.entries.size(), 2u);
  EXPECT_EQ(walk.entries[0].entry.Name, "A.TXT");
  EXPECT_EQ(walk.entries[1].data, text);
  // Nothing that looks like an archive: a clear failure.
  EXPECT_EQ(WalkBytes(codecs::testing::Noise(5000, 15)).end.Failure, KindFailure::Damaged);
}

TEST(ArcReader, FoldersHoldTheirMembersNested) {
  const Bytes a = codecs::testing::SampleText(700, 9), b = codecs::testing::Noise(300, 10);
  const Bytes inner = Concat({StoredArcMember("B.BIN", b), kArcEnd});
  // Method 30 makes a folder member whose data is a whole nested archive; its size and CRC are
  // given as 0.
  const Bytes sub = Concat({StoredArcMember("A.TXT", a), ArcMember(30, "SUB", inner, 0, 0), kArcEnd});
  const Bytes archive = Concat({ArcMember(30, "TOP", sub, 0, 0), StoredArcMember("LAST.TXT", a), kArcEnd});
  const Walk walk = WalkBytes(archive);
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  std::vector<std::string> names;
  for (const auto& e : walk.entries) names.push_back(e.entry.Name);
  // Nested names are joined to their folders with "/", and LAST.TXT follows after TOP's members.
  EXPECT_EQ(names, (std::vector<std::string>{"TOP", "TOP/A.TXT", "TOP/SUB", "TOP/SUB/B.BIN", "LAST.TXT"}));
  EXPECT_EQ(walk.entries[0].entry.EntryType, KindEntry::Type::Folder);
  EXPECT_EQ(walk.Find("TOP/SUB/B.BIN")->data, b);
  EXPECT_EQ(walk.Find("LAST.TXT")->data, a);

  // Listing only (no data read) walks the same names.
  auto lister = OpenArcReader(SourceOf(archive), {});
  const Walk listed = WalkReader(*lister, {}, false);
  EXPECT_EQ(listed.entries.size(), names.size());

  // A folder whose size disagrees with its members is damaged, not misread.
  Bytes bad = archive;
  // Bytes 15 to 18 of a member hold its data size, after the 2-byte marker and 13-byte name, so
  // this adds 5 to TOP's recorded size.
  bad[15] = static_cast<std::uint8_t>(bad[15] + 5);
  EXPECT_FALSE(WalkBytes(bad).AllOk());
}

TEST(ArcReader, UnsupportedMethodsAreNamed) {
  const Bytes text = codecs::testing::SampleText(100, 11);
  // Each method byte is paired with the name its refusal message must contain.
  for (auto [method, name] : {std::pair{7, "fast hash"}, std::pair{10, "crushed"}, std::pair{11, "distilled"}}) {
    const Walk walk = WalkBytes(Concat({ArcMember(static_cast<std::uint8_t>(method), "P.TXT", text, 100, 0),
                                        StoredArcMember("NEXT.TXT", text), kArcEnd}));
    ASSERT_EQ(walk.entries.size(), 2u);
    // The member is listed, but reading it fails by method instead of ending the walk.
    EXPECT_EQ(walk.entries[0].result.Failure, KindFailure::UnsupportedMethod);
    EXPECT_NE(walk.entries[0].result.Message.find(name), std::string::npos);
    EXPECT_TRUE(walk.entries[1].result.Ok());  // the next member is still read
  }
}

TEST(ArcReader, FixtureArchives) {
  const std::string kinds = std::string(NQ_FIXTURES_DIR) + "/kinds/";
  // The whole test is skipped when the fixture folder is absent.
  if (!std::filesystem::exists(kinds + "ARC601.ARC")) GTEST_SKIP() << "no fixtures";
  const Walk arc = WalkBytes(ReadFileBytes(kinds + "ARC601.ARC"));
  EXPECT_TRUE(arc.AllOk()) << arc.end.Message;
  EXPECT_EQ(arc.entries.size(), 3u);
  if (HaveTool("nomarch")) {
    ScratchDir dir("arc_fixture");
    EXPECT_EQ(LoweredFiles(arc), PeerExtracts(dir, "nomarch '" + kinds + "ARC601.ARC'"));
  }
  // PAK's crushed members: listed, each refused by name, the walk itself sound.
  const Walk pak = WalkBytes(ReadFileBytes(kinds + "PAK100.PAK"));
  // Only the walk's end must be sound; every member is expected to fail below.
  EXPECT_TRUE(pak.end.Ok()) << pak.end.Message;
  ASSERT_EQ(pak.entries.size(), 3u);
  for (const auto& e : pak.entries) EXPECT_EQ(e.result.Failure, KindFailure::UnsupportedMethod);
}

TEST(ArcReader, DamagedAndCutArchivesFailCleanly) {
  const Bytes text = codecs::testing::SampleText(4000, 12);
  const Bytes good = Concat({StoredArcMember("A.TXT", text), StoredArcMember("B.TXT", text), kArcEnd});
  // Cuts stop before size - 2, the one point where only the end marker is missing, which reads as
  // a whole archive.
  for (std::size_t cut = 1; cut + 2 < good.size(); cut += 37) {
    const Walk walk = WalkBytes(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    // A cut may end cleanly after A.TXT, so the test only demands that it never yields both
    // members with every result sound.
    EXPECT_FALSE(walk.AllOk() && walk.entries.size() == 2) << cut;
  }
  Bytes flipped = good;
  // A stored member's header is 29 bytes, so byte 100 lies in A.TXT's data and only its CRC check
  // can catch the change.
  flipped[100] ^= 1;
  EXPECT_EQ(WalkBytes(flipped).entries[0].result.Failure, KindFailure::BadChecksum);
  Bytes size = good;
  // Bytes 15 to 18 are A.TXT's size field, set here to 0x7FFFFFFF.
  size[15] = 0xFF, size[16] = 0xFF, size[17] = 0xFF, size[18] = 0x7F;  // past the end
  EXPECT_EQ(WalkBytes(size).end.Failure, KindFailure::Truncated);
}

}  // namespace
}  // namespace nq::archive
