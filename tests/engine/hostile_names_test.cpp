// Hostile and damaged names, and the failures that must be said aloud: the central name
// governs, long names are never cut, nameless entries fail, a folder attribute on data writes
// the file, a wrong password says so, a lost close or a short encryption header is reported,
// and a missing volume is named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/engine_messages.h"
#include "unzip_fixture.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace nq::engine::testing {
namespace {

using ::testing::ElementsAre;

using Bytes = std::vector<std::uint8_t>;

void Put32At(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32At(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// The files below root, as relative paths with "/".
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& p : fs::recursive_directory_iterator(root))
    if (p.is_regular_file()) files.insert(fs::relative(p.path(), root).generic_string());
  return files;
}

class HostileNames : public UnZipTest {
 protected:
  void TrackEnds() {
    unzip_.OnEnd = [this](TUnZip& u, const std::string&, bool ok) {
      ends_.push_back(u.StoredName() + (ok ? " ok" : " bad"));
    };
  }
  void UseBytes(const Bytes& bytes) {
    std::ofstream(root_ / "a.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    unzip_.SetArchiveFile(Sys(root_ / "a.zip"));
    unzip_.SetExtractDir(Sys(root_ / "out"));
  }
  std::vector<std::string> ends_;
};

ZipEntrySpec Named(const std::string& central, const std::string& local, const std::string& data) {
  ZipEntrySpec e;
  e.name = central;
  e.localName = local;
  e.data = data;
  return e;
}

// ---- the central name governs ----

TEST_F(HostileNames, FileIsWrittenUnderTheCentralNameAndTheLocalOneIsReported) {
  Use(ZipBuilder().Add(Named("readme.txt", "setup.exe", "MZ")));
  TrackEnds();
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_EQ(FilesBelow(root_ / "out"), std::set<std::string>{"readme.txt"});
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kMsgLocalNameDiffers);
  EXPECT_EQ(errors_[0].extendedMsg, "setup.exe");
  EXPECT_THAT(ends_, ElementsAre("readme.txt ok"));
}

TEST_F(HostileNames, AnExcludedCentralNameWritesNothingWhateverTheLocalName) {
  Use(ZipBuilder().Add(Named("setup.exe", "readme.txt", "MZ")).File("b.txt", "bravo"));
  unzip_.ExcludeSpec = {"*.exe"};
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_EQ(FilesBelow(root_ / "out"), std::set<std::string>{"b.txt"});
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HostileNames, ALocalNameClimbingOutIsNeverUsed) {
  Use(ZipBuilder().Add(Named("in.txt", "../../escaped.txt", "x")));
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_EQ(FilesBelow(root_), (std::set<std::string>{"a.zip", "out/in.txt"}));
}

// ---- long names are never cut ----

TEST_F(HostileNames, TwoLongNamesThatDifferAtTheEndNeverShareAFile) {
  const std::string stem(290, 'n');
  Use(ZipBuilder().File(stem + "-1.txt", "one").File(stem + "-2.txt", "two").File("short.txt", "s"));
  TrackEnds();
  const int written = unzip_.Extract();
  const std::set<std::string> files = FilesBelow(root_ / "out");
  if (files.size() == 3) {
    // The system holds such names: both are written whole.
    EXPECT_EQ(written, 3);
    EXPECT_EQ(ReadNative(Out(stem + "-2.txt")), "two");
  } else {
    EXPECT_EQ(written, 1);
    EXPECT_EQ(files, std::set<std::string>{"short.txt"});
    EXPECT_THAT(Codes(), ElementsAre(kMsgNameTooLong, kMsgNameTooLong));
    EXPECT_THAT(ends_, ElementsAre(stem + "-1.txt bad", stem + "-2.txt bad", "short.txt ok"));
  }
}

TEST_F(HostileNames, ADeepPathLongerThan255BytesLandsAtItsFullDepth) {
  std::string deep;
  for (int level = 0; level < 8; ++level) deep += std::string(40, static_cast<char>('a' + level)) + "/";
  deep += "leaf.txt";
  Use(ZipBuilder().File(deep, "deep"));
  EXPECT_EQ(unzip_.Extract(), 1);
  std::string path = deep;
  std::replace(path.begin(), path.end(), '/', '\\');
  path = OutSys(path);
  std::vector<std::uint8_t> back;
  EXPECT_TRUE(os::ReadWholeFile(path, back));
  EXPECT_EQ(std::string(back.begin(), back.end()), "deep");
  EXPECT_TRUE(errors_.empty());
  // Taken down with the OS layer, which knows paths past the classic limit of Windows.
  os::DeleteFile(path);
  for (int level = 0; level < 8; ++level) {
    path.erase(path.find_last_of('\\'));
    os::RemoveDir(path);
  }
}

// ---- names Windows treats specially ----

TEST_F(HostileNames, DeviceNamesOddEndingsAndReservedCharactersNeverReachADevice) {
  const std::vector<std::string> special = {"CON",  "nul.txt", "AUX",   "COM1.log",  "LPT1",     "CONIN$",
                                            "dot.", "space ",  "a<b>.txt", "q?.txt", "star*.txt", "pipe|.txt",
                                            "quote\".txt", "dir/aux/in.txt"};
  ZipBuilder zip;
  for (const std::string& name : special) zip.File(name, "x");
  zip.File("good.txt", "good");
  Use(zip);
  const int written = unzip_.Extract();
  EXPECT_EQ(ReadNative(Out("good.txt")), "good");
#ifdef _WIN32
  // Each is refused by name; nothing but the good file is written.
  EXPECT_EQ(written, 1);
  EXPECT_EQ(FilesBelow(root_ / "out"), std::set<std::string>{"good.txt"});
  EXPECT_EQ(Codes(), std::vector<int>(special.size(), kMsgInvalidFileName));
#else
  // Ordinary names here: written as they stand.
  EXPECT_EQ(written, static_cast<int>(special.size()) + 1);
  EXPECT_EQ(ReadNative(Out("dot.")), "x");
  EXPECT_TRUE(errors_.empty());
#endif
}

// ---- entries without a usable name ----

TEST_F(HostileNames, EveryNamelessEntryIsReported) {
  Use(ZipBuilder().File("", "empty").File(std::string("\0hidden.txt", 11), "nul").File("b.txt", "bravo"));
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_EQ(FilesBelow(root_ / "out"), std::set<std::string>{"b.txt"});
  ASSERT_THAT(Codes(), ElementsAre(kMsgEntryHasNoName, kMsgEntryHasNoName));
  EXPECT_EQ(errors_[0].extendedMsg, "entry 1");
  EXPECT_EQ(errors_[1].extendedMsg, "entry 2");
}

TEST_F(HostileNames, NamelessEntriesAreReportedInLocalHeaderModeToo) {
  Use(ZipBuilder().File("", "empty").File("b.txt", "bravo").OmitCentralDirectory());
  unzip_.OnCorruptZipHeader = [](TUnZip&, archive::THeaderTypeState, bool& cancel) { cancel = false; };
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_THAT(Codes(), ElementsAre(kMsgEntryHasNoName));
}

// ---- a folder attribute on an entry with data ----

TEST_F(HostileNames, FolderAttributeOnDataWithoutSlashWritesTheFile) {
  ZipEntrySpec odd;
  odd.name = "notes";
  odd.data = "kept";
  odd.externalAttributes = 0x10;
  Use(ZipBuilder().Add(odd).Folder("real/"));
  unzip_.CreateStoredDirs = true;
  unzip_.RestoreFileAttr = true;
  TrackEnds();
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_EQ(ReadNative(Out("notes")), "kept");
  EXPECT_TRUE(fs::is_directory(Out("real")));
  EXPECT_THAT(ends_, ElementsAre("notes ok", "real\\ ok"));
  EXPECT_TRUE(errors_.empty());
}

// ---- passwords ----

ZipEntrySpec Secret(const std::string& name, const std::string& data, const std::string& pw) {
  ZipEntrySpec e;
  e.name = name;
  e.data = data;
  e.password = pw;
  return e;
}

TEST_F(HostileNames, AWrongPasswordIsCalledWrongOnce) {
  Use(ZipBuilder().Add(Secret("a.txt", "alpha", "right")).Add(Secret("b.txt", "beta", "right")));
  unzip_.Passwords = {"wrong"};
  TrackEnds();
  EXPECT_EQ(unzip_.Extract(), 0);
  EXPECT_THAT(Codes(), ElementsAre(kMsgWrongPassword));
  EXPECT_EQ(MessageText(kMsgWrongPassword), "Wrong password");
  EXPECT_THAT(ends_, ElementsAre("a.txt bad", "b.txt bad"));
}

TEST_F(HostileNames, AShortEncryptionHeaderFailsItsEntryAlone) {
  Bytes zip = ZipBuilder()
                  .Add(Secret("short.bin", "abc", "pw"))
                  .Add(Secret("good.txt", "good", "pw"))
                  .File("plain.txt", "plain")
                  .Build();
  // The first entry claims 5 bytes of data: fewer than its 12-byte encryption header.
  Put32At(zip, 18, 5);
  const std::uint32_t directory = Get32At(zip, zip.size() - 6);
  Put32At(zip, directory + 20, 5);
  UseBytes(zip);
  unzip_.Passwords = {"pw"};
  TrackEnds();
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_THAT(Codes(), ElementsAre(kMsgEncryptionHeaderShort));
  EXPECT_THAT(ends_, ElementsAre("short.bin bad", "good.txt ok", "plain.txt ok"));
  EXPECT_FALSE(fs::exists(Out("short.bin")));
  EXPECT_EQ(ReadNative(Out("good.txt")), "good");
}

// ---- closing the output ----

#ifndef _WIN32
TEST_F(HostileNames, AFailedCloseIsReportedAndTheEntryFails) {
  Use(ZipBuilder().File("c.txt", "c"));
  unzip_.BuildOutputName("c.txt");
  ASSERT_TRUE(unzip_.OpenOutput());
  // Take the descriptor away behind the stream's back, so that its close fails as a lost
  // delayed write would.
  const fs::path target = fs::canonical(Out("c.txt"));
  bool taken = false;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) == target) taken = ::close(std::stoi(fd.path().filename())) == 0;
  }
  ASSERT_TRUE(taken);
  EXPECT_FALSE(unzip_.EndEntry(unzip_.FileName(), 0x20, 0));
  EXPECT_THAT(Codes(), ElementsAre(kMsgErrorClosing));
}
#endif

// ---- volumes ----

#ifdef NQ_FIXTURES_DIR
TEST_F(HostileNames, AMissingVolumeIsNamedAsMissing) {
  const fs::path fixtures = fs::path(NQ_FIXTURES_DIR) / "zip";
  if (!fs::exists(fixtures / "infozip_split.zip")) GTEST_SKIP() << "fixtures not found";
  fs::copy_file(fixtures / "infozip_split.zip", root_ / "split.zip");
  fs::copy_file(fixtures / "infozip_split.z01", root_ / "split.z01");
  unzip_.SetArchiveFile(Sys(root_ / "split.zip"));
  unzip_.SetExtractDir(Sys(root_ / "out"));
  unzip_.OnNextVolume = [](TUnZip&, std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
  unzip_.Extract();
  // The first report names the volume; what the ended run reports after it is "User canceled".
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_.front().code, kMsgVolumeMissing);
  EXPECT_TRUE(errors_.front().volumeId.ends_with("split.z02")) << errors_.front().volumeId;
}
#endif

}  // namespace
}  // namespace nq::engine::testing
