// ARJ archives made here with arj (every method, folders, garbling, volumes, a self-extractor),
// each entry compared with what arj itself extracts; hostile and cut archives.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/arj/arj_reader.h"
#include "archive/kind_walk.h"

namespace nq::archive {
namespace {

using namespace testing;

// ToBytesOf copies the characters of s unchanged into a Bytes value.
Bytes ToBytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A tree of text, noise and an empty file, with a folder and a file mode of its own.
void MakeTree(const ScratchDir& dir) {
  std::filesystem::create_directories(dir.Path() / "in/sub/deeper");
  WriteBytes(dir / "in/text.txt", codecs::testing::SampleText(70000, 1));
  WriteBytes(dir / "in/sub/noise.bin", codecs::testing::Noise(20000, 2));
  WriteBytes(dir / "in/sub/deeper/empty", {});
  // The mode 0640 and the time set next are checked later on in/text.txt.
  std::filesystem::permissions(dir.Path() / "in/text.txt", std::filesystem::perms(0640));
  // The time is given to touch in Unix seconds, the value later expected in MTime.
  dir.Run("touch -d @1500000000 in/text.txt");
}

// WalkFile reads the whole file into memory and walks it with an optional password and host;
// without a host, no further volume can be opened.
Walk WalkFile(const std::string& path, std::string_view password = {}, KindHost host = {}) {
  auto reader = OpenArjReader(SourceOf(ReadFileBytes(path)), std::move(host));
  return WalkReader(*reader, password);
}

// What arj extracts from the archive, by path.
std::map<std::string, Bytes> ArjExtracts(const ScratchDir& dir, const std::string& archive,
                                         const std::string& options = "") {
  std::filesystem::remove_all(dir.Path() / "out");
  std::filesystem::create_directories(dir.Path() / "out");
  // -y answers arj's questions so the run never waits for input.
  dir.Run("cd out && arj x -y " + options + " ../" + archive);
  return FilesUnder(dir.Path() / "out");
}

TEST(ArjReader, EveryMethodMatchesWhatArjExtracts) {
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  ScratchDir dir("arj_methods");
  MakeTree(dir);
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE(method);
    const std::string name = "m" + std::to_string(method) + ".arj";
    // -r takes the folder recursively, and -m picks the method under test.
    ASSERT_TRUE(dir.Run("arj a -r -y -m" + std::to_string(method) + " " + name + " in"));
    const Walk walk = WalkFile(dir / name);
    EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
    const auto peer = ArjExtracts(dir, name);
    // The peer gives three files: text, noise and the empty file.
    ASSERT_EQ(peer.size(), 3u);
    EXPECT_EQ(FilesOf(walk), peer);
    // 7zz, when installed, serves as a second reference for the same archive.
    if (HaveTool("7zz")) {
      std::filesystem::remove_all(dir.Path() / "out7");
      ASSERT_TRUE(dir.Run("7zz x -y -oout7 " + name));
      EXPECT_EQ(FilesOf(walk), FilesUnder(dir.Path() / "out7"));
    }
    const WalkedEntry* text = walk.Find("in/text.txt");
    ASSERT_NE(text, nullptr);
    // Method 0 is reported as "stored", every other method as "ARJ" and its number.
    EXPECT_EQ(text->entry.Method, method == 0 ? "stored" : "ARJ " + std::to_string(method));
    EXPECT_TRUE(text->entry.HasUnixMode);
    EXPECT_EQ(text->entry.UnixMode & 0777, 0640u);
    EXPECT_TRUE(text->entry.HasTime);
    EXPECT_EQ(text->entry.MTime, 1500000000);
  }
}

TEST(ArjReader, FolderEntriesAreFolders) {
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  ScratchDir dir("arj_folders");
  MakeTree(dir);
  // This archive holds folder entries, which the loop below counts and checks.
  ASSERT_TRUE(dir.Run("arj a -r -y -hbd f.arj in"));
  const Walk walk = WalkFile(dir / "f.arj");
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  int folders = 0;
  for (const auto& e : walk.entries) {
    if (e.entry.EntryType != KindEntry::Type::Folder) continue;
    ++folders;
    EXPECT_TRUE(e.data.empty());
    // 0170000 masks the file type, and 0040000 is the directory type.
    EXPECT_EQ(e.entry.UnixMode & 0170000, 0040000u);
  }
  EXPECT_GT(folders, 0);
}

TEST(ArjReader, GarbledEntriesNeedTheirPassword) {
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  ScratchDir dir("arj_garbled");
  MakeTree(dir);
  for (const char* method : {"-m0", "-m1", "-m4"}) {
    SCOPED_TRACE(method);
    // -g garbles the entries with the password "secret".
    ASSERT_TRUE(dir.Run(std::string("arj a -r -y -gsecret ") + method + " g.arj in"));
    const Walk good = WalkFile(dir / "g.arj", "secret");
    EXPECT_TRUE(good.AllOk());
    EXPECT_EQ(FilesOf(good), ArjExtracts(dir, "g.arj", "-gsecret"));
    // The empty file may be stored without garbling, so an entry is either encrypted or empty.
    for (const auto& e : good.entries) EXPECT_TRUE(e.entry.Encrypted || e.entry.Size == 0);

    const Walk none = WalkFile(dir / "g.arj");
    // "Secret" differs only in case, so it must be refused as wrong, not as missing.
    const Walk wrong = WalkFile(dir / "g.arj", "Secret");
    const WalkedEntry* n = none.Find("in/text.txt");
    const WalkedEntry* w = wrong.Find("in/text.txt");
    ASSERT_TRUE(n && w);
    EXPECT_EQ(n->result.Failure, KindFailure::NeedPassword);
    EXPECT_EQ(w->result.Failure, KindFailure::WrongPassword);
    // Removing the archive makes the next method build it new instead of updating it.
    std::filesystem::remove(dir.Path() / "g.arj");
  }
}

TEST(ArjReader, VolumeSetsAreReadAcrossTheirFiles) {
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  ScratchDir dir("arj_volumes");
  MakeTree(dir);
  // 200000 more bytes make sure a 30k split has at least the parts v.a01 and v.a02.
  WriteBytes(dir / "in/more.txt", codecs::testing::SampleText(200000, 7));
  ASSERT_TRUE(dir.Run("arj a -r -y -v30k v.arj in"));
  ASSERT_TRUE(std::filesystem::exists(dir.Path() / "v.a02"));
  int asked = 0;
  KindHost host;
  host.ArchiveName = dir / "v.arj";
  // The reader asks for each part by name and index; returning nullptr when the file does not
  // exist tells it that part is not there.
  host.OpenVolume = [&](const std::string& name, int index) -> std::unique_ptr<ByteSource> {
    ++asked;
    EXPECT_EQ(name, dir / ("v.a0" + std::to_string(index)));
    if (!std::filesystem::exists(name)) return nullptr;
    return SourceOf(ReadFileBytes(name));
  };
  const Walk walk = WalkFile(dir / "v.arj", {}, host);
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  EXPECT_EQ(FilesOf(walk), ArjExtracts(dir, "v.arj", "-v"));
  // At least two parts past the first were asked for.
  EXPECT_GE(asked, 2);

  // Only listing still walks the whole set.
  auto lister = OpenArjReader(SourceOf(ReadFileBytes(dir / "v.arj")), host);
  const Walk listed = WalkReader(*lister, {}, false);
  EXPECT_TRUE(listed.end.Ok()) << listed.end.Message;
  EXPECT_EQ(listed.entries.size(), walk.entries.size());

  // A garbled set: every part is deciphered from its own start.
  ASSERT_TRUE(dir.Run("arj a -r -y -v30k -gpw g.arj in"));
  host.ArchiveName = dir / "g.arj";
  // The garbled set's parts are named after g.arj, so the name check above would not hold here.
  host.OpenVolume = [&](const std::string& name, int) -> std::unique_ptr<ByteSource> {
    if (!std::filesystem::exists(name)) return nullptr;
    return SourceOf(ReadFileBytes(name));
  };
  const Walk garbled = WalkFile(dir / "g.arj", "pw", host);
  EXPECT_TRUE(garbled.AllOk()) << garbled.end.Message;
  EXPECT_EQ(FilesOf(garbled), FilesOf(walk));

  // The set's names keep the case of the first file's extension.
  std::vector<std::string> upperNames;
  KindHost upper;
  upper.ArchiveName = "/x/SET.ARJ";
  upper.OpenVolume = [&](const std::string& name, int) -> std::unique_ptr<ByteSource> {
    upperNames.push_back(name);
    return nullptr;
  };
  WalkFile(dir / "v.arj", {}, upper);
  ASSERT_FALSE(upperNames.empty());
  // The first part asked for keeps the uppercase ".A" of "SET.ARJ".
  EXPECT_EQ(upperNames[0], "/x/SET.A01");

  // Without its next volume the set ends with MissingVolume.
  const Walk alone = WalkFile(dir / "v.arj");
  EXPECT_FALSE(alone.AllOk());
  bool missing = alone.end.Failure == KindFailure::MissingVolume;
  for (const auto& e : alone.entries) missing |= e.result.Failure == KindFailure::MissingVolume;
  EXPECT_TRUE(missing);
}

TEST(ArjReader, ChaptersGiveTheirLastChapter) {
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  ScratchDir dir("arj_chapters");
  WriteBytes(dir / "f.txt", ToBytesOf("one\n"));
  WriteBytes(dir / "old.txt", ToBytesOf("only in the first\n"));
  // "arj ac" adds a chapter; the second run changes f.txt and drops old.txt, so the last chapter
  // holds only the new f.txt.
  ASSERT_TRUE(dir.Run("arj ac -y c.arj f.txt old.txt"));
  WriteBytes(dir / "f.txt", ToBytesOf("one\ntwo\n"));
  ASSERT_TRUE(dir.Run("rm old.txt && arj ac -y c.arj f.txt"));
  const Walk walk = WalkFile(dir / "c.arj");
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  EXPECT_EQ(FilesOf(walk), ArjExtracts(dir, "c.arj"));
  ASSERT_EQ(walk.entries.size(), 1u);
  EXPECT_EQ(walk.entries[0].data, ToBytesOf("one\ntwo\n"));
}

TEST(ArjReader, SelfExtractorsAreFoundInsideTheExecutable) {
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  ScratchDir dir("arj_sfx");
  MakeTree(dir);
  ASSERT_TRUE(dir.Run("arj a -r -y -je s.arj in"));
  std::string exe = dir / "s.arj";
  // arj may write the self-extractor with an .exe name instead.
  if (!std::filesystem::exists(exe)) exe = dir / "s.exe";
  const Bytes bytes = ReadFileBytes(exe);
  // An ARJ header opens with 0x60 0xEA, so this proves the file starts with the executable and the
  // reader must search for the archive.
  ASSERT_FALSE(bytes.size() > 1 && bytes[0] == 0x60 && bytes[1] == 0xEA);
  auto reader = OpenArjReader(SourceOf(bytes), {});
  const Walk walk = WalkReader(*reader);
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  EXPECT_EQ(FilesOf(walk).size(), 3u);
  EXPECT_EQ(walk.Find("in/text.txt")->data, codecs::testing::SampleText(70000, 1));
}

TEST(ArjReader, DamagedAndCutArchivesFailCleanly) {
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  ScratchDir dir("arj_damaged");
  MakeTree(dir);
  ASSERT_TRUE(dir.Run("arj a -r -y -m1 d.arj in"));
  const Bytes good = ReadFileBytes(dir / "d.arj");
  // Every cut: never OK past the cut, never a crash.
  for (std::size_t cut = 0; cut < good.size(); cut += 97) {
    Bytes b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    auto reader = OpenArjReader(SourceOf(b), {});
    const Walk walk = WalkReader(*reader);
    EXPECT_FALSE(walk.AllOk()) << cut;
  }
  // A flipped byte in each region: header (CRC), data (CRC or bad data).
  for (std::size_t at : {std::size_t{10}, std::size_t{60}, good.size() / 2, good.size() - 30}) {
    Bytes b = good;
    b[at] ^= 0x21;
    auto reader = OpenArjReader(SourceOf(b), {});
    const Walk walk = WalkReader(*reader);
    EXPECT_FALSE(walk.AllOk()) << at;
  }
}

}  // namespace
}  // namespace nq::archive

namespace nq::archive {
namespace {

using namespace testing;

TEST(ArjReader, FixtureArchiveMatchesArj) {
  const std::string path = std::string(NQ_FIXTURES_DIR) + "/kinds/ARJ020B.ARJ";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no fixtures";
  const Walk walk = WalkFile(path);
  EXPECT_TRUE(walk.AllOk()) << walk.end.Message;
  EXPECT_FALSE(walk.entries.empty());
  for (const auto& e : walk.entries) EXPECT_TRUE(e.entry.HasDosTime || e.entry.HasTime);
  // The walk checks above run without arj; only the comparison needs it.
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  ScratchDir dir("arj_fixture");
  std::filesystem::copy_file(path, dir.Path() / "f.arj");
  std::map<std::string, Bytes> mine;
  // The walk's files are copied into a map of the same type ArjExtracts returns, so the two
  // compare directly.
  for (auto& [name, bytes] : FilesOf(walk)) mine[name] = bytes;
  EXPECT_EQ(mine, ArjExtracts(dir, "f.arj"));
}

}  // namespace
}  // namespace nq::archive
