/*
 * Exercises the file-system calls inside a scratch folder made for each test. It covers attribute
 * bits by name and by open handle, packed DOS date-time stamps, creating and removing folders,
 * renaming and deleting, wildcard search through FindFiles, the well-known folders and a volume
 * query. Paths are written with backslashes throughout, so on POSIX the same calls must accept
 * that form too. Dos builds the 32-bit stamps the checks compare against. Names turns a FindFiles
 * result into a set, so the checks do not depend on listing order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "os/os.h"
#include "scratch_folder.h"

namespace nq::os {
namespace {

using testing::ScratchFolder;

class FileSystem : public ScratchFolder {};

// Packs a DOS stamp. The date goes in the high 16 bits (year minus 1980 in 7 bits, month in 4, day
// in 5) and the time in the low 16 (hour in 5, minute in 6, seconds halved in 5). Example:
// Dos(1980,1,1,0,0,0) is (1<<5|1)<<16 = 0x00210000. Odd seconds are lost, so every stamp below
// uses even seconds.
constexpr std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16) |
         static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST_F(FileSystem, ReadOnlyAttributeRoundTrips) {
  Write("f.txt", "x");
  const std::string f = Path("f.txt");
  // A freshly written file must carry neither the read-only nor the directory bit. Other bits,
  // such as archive, are masked off.
  EXPECT_EQ(GetFileAttributes(f) & (faReadOnly | faDirectory), 0u);
  ASSERT_TRUE(SetFileAttributes(f, faReadOnly | faArchive));
  EXPECT_NE(GetFileAttributes(f) & faReadOnly, 0u);
  ASSERT_TRUE(SetFileAttributes(f, faArchive));
  EXPECT_EQ(GetFileAttributes(f) & faReadOnly, 0u);
  EXPECT_NE(GetFileAttributes(folder_) & faDirectory, 0u);
  // A missing path yields the kNoAttributes sentinel rather than 0.
  EXPECT_EQ(GetFileAttributes(Path("missing")), kNoAttributes);
}

TEST_F(FileSystem, AttributesSetThroughAWriteHandleStayAfterTheClose) {
  const std::string f = Path("new.txt");
  FileHandle h = FileOpen(f, fmCreate);
  ASSERT_NE(h, kInvalidHandle);
  ASSERT_EQ(FileWrite(h, "data", 4), 4);
  // Read-only is set through a handle still open for writing. The check by name after the close
  // shows that closing did not undo it and that the written data was kept.
  ASSERT_TRUE(SetFileAttributes(h, faReadOnly | faArchive));
  ASSERT_TRUE(FileClose(h));
  EXPECT_NE(GetFileAttributes(f) & faReadOnly, 0u);
  EXPECT_EQ(Read("new.txt"), "data");
  // Read-only is cleared again, and setting attributes through an invalid handle must be refused.
  ASSERT_TRUE(SetFileAttributes(f, faArchive));
  EXPECT_FALSE(SetFileAttributes(kInvalidHandle, faArchive));
}

#if defined(_WIN32)
TEST_F(FileSystem, HiddenAndSystemAttributesRoundTripOnWindows) {
  Write("f.txt", "x");
  const std::uint32_t wanted = faHidden | faSysFile | faArchive;
  ASSERT_TRUE(SetFileAttributes(Path("f.txt"), wanted));
  EXPECT_EQ(GetFileAttributes(Path("f.txt")) & wanted, wanted);
  // Passing 0 must also succeed.
  ASSERT_TRUE(SetFileAttributes(Path("f.txt"), 0));
}
#else
// On POSIX a leading dot in the name is reported as the hidden bit.
TEST_F(FileSystem, DotNamesReadAsHiddenOnPosix) {
  Write(".hidden", "x");
  EXPECT_NE(GetFileAttributes(Path(".hidden")) & faHidden, 0u);
}
#endif

TEST_F(FileSystem, DosDateTimeRoundTripsAsLocalTime) {
  Write("f.txt", "x");
  // The stamps include the first day of 1980, a leap day, the last even second of a day and a year
  // past 2036. Each must come back unchanged both from GetFileDosDateTime and from the dosDateTime
  // of a FindFiles entry.
  const std::uint32_t times[] = {Dos(1980, 1, 1, 0, 0, 0),     Dos(1999, 12, 31, 23, 59, 58),
                                 Dos(2008, 7, 15, 12, 30, 10), Dos(2021, 1, 20, 6, 5, 4),
                                 Dos(2024, 2, 29, 18, 0, 0),   Dos(2037, 6, 1, 1, 2, 2)};
  for (std::uint32_t t : times) {
    ASSERT_TRUE(SetFileDosDateTime(Path("f.txt"), t)) << std::hex << t;
    EXPECT_EQ(GetFileDosDateTime(Path("f.txt")), t) << std::hex << t;
    const auto found = FindFiles(Path("f.txt"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].dosDateTime, t);
  }
  {
    // The stamp is set through an open handle. The block closes the File before the read by name
    // below.
    File f(Path("f.txt"), fmOpenReadWrite | fmShareDenyNone);
    ASSERT_TRUE(SetFileDosDateTime(f.Handle(), Dos(2010, 3, 4, 5, 6, 8)));
  }
  EXPECT_EQ(GetFileDosDateTime(Path("f.txt")), Dos(2010, 3, 4, 5, 6, 8));
  // Month 0 is no date, so setting it must fail. A missing file reads as stamp 0.
  EXPECT_FALSE(SetFileDosDateTime(Path("f.txt"), Dos(2010, 0, 4, 5, 6, 8)));  // month 0
  EXPECT_EQ(GetFileDosDateTime(Path("missing")), 0u);
}

TEST(Clock, NowIsARecentDosDateTimeAndTicksAdvance) {
  const std::uint32_t now = DosDateTimeNow();
  // The top 7 bits hold the year minus 1980, so a clock after 2019 gives at least 2020.
  EXPECT_GE((now >> 25) + 1980, 2020u);
  const std::uint32_t t0 = TickCount();
  std::uint32_t t1 = t0;
  // Spins at most 100 million times waiting for the tick counter to move, so a stalled counter
  // fails the check instead of hanging.
  for (int i = 0; i < 100000000 && t1 == t0; ++i) t1 = TickCount();
  EXPECT_NE(t1, t0);
}

TEST_F(FileSystem, FoldersAreCreatedAndRemoved) {
  EXPECT_TRUE(CreateDir(Path("a")));
  // Creating a folder that already exists counts as success.
  EXPECT_TRUE(CreateDir(Path("a")));  // exists afterwards
  EXPECT_TRUE(DirectoryExists(Path("a")));
  EXPECT_FALSE(FileExists(Path("a")));
  // CreateDir makes one level only, so it fails while x is missing. ForceDirectories creates the
  // whole chain and accepts a trailing backslash.
  EXPECT_FALSE(CreateDir(Path("x\\y")));  // one level only
  EXPECT_TRUE(ForceDirectories(Path("x\\y\\z\\")));
  EXPECT_TRUE(DirectoryExists(Path("x\\y\\z")));
  Write("x\\y\\z\\f.txt", "x");
  EXPECT_TRUE(FileExists(Path("x\\y\\z\\f.txt")));
  EXPECT_FALSE(DirectoryExists(Path("x\\y\\z\\f.txt")));
  // A folder holding a file cannot be removed. Once RenameFile moves the file to another folder,
  // the same call succeeds.
  EXPECT_FALSE(RemoveDir(Path("x\\y\\z")));  // not empty
  EXPECT_TRUE(RenameFile(Path("x\\y\\z\\f.txt"), Path("moved.txt")));
  EXPECT_EQ(Read("moved.txt"), "x");
  EXPECT_TRUE(RemoveDir(Path("x\\y\\z")));
  EXPECT_TRUE(DeleteFile(Path("moved.txt")));
  // A second delete of the same file fails.
  EXPECT_FALSE(DeleteFile(Path("moved.txt")));
  EXPECT_FALSE(FileExists(Path("moved.txt")));
}

std::set<std::string> Names(const std::vector<DirEntry>& entries) {
  std::set<std::string> names;
  for (const DirEntry& e : entries) names.insert(e.name);
  return names;
}

TEST_F(FileSystem, FindFilesMatchesPatterns) {
  // Every file holds five bytes, which the size check further down relies on.
  for (const char* name : {"a.txt", "B.TXT", "c.bin", "d1.bin", "noext"}) Write(name, "12345");
  ASSERT_TRUE(CreateDir(Path("sub")));
  struct Case {
    const char* pattern;
    std::set<std::string> names;
  } cases[] = {
      {"*", {"a.txt", "B.TXT", "c.bin", "d1.bin", "noext", "sub"}},
      {"*.*", {"a.txt", "B.TXT", "c.bin", "d1.bin", "noext", "sub"}},
      {"*.txt", {"a.txt", "B.TXT"}},
      {"?.bin", {"c.bin"}},
      {"d?.BIN", {"d1.bin"}},
      {"noext", {"noext"}},
      {"zzz*", {}},
  };
  // Matching ignores case, "*.*" still lists noext, and ? stands for exactly one character. The
  // folder sub is listed wherever the pattern admits it.
  for (const Case& c : cases) EXPECT_EQ(Names(FindFiles(Path(c.pattern))), c.names) << c.pattern;

  const auto entries = FindFiles(Path("*"));
  for (const DirEntry& e : entries) {
    if (e.name == "sub") {
      EXPECT_NE(e.attributes & faDirectory, 0u);
    } else {
      EXPECT_EQ(e.attributes & faDirectory, 0u) << e.name;
      EXPECT_EQ(e.size, 5) << e.name;
    }
  }
  // A pattern inside a missing folder gives an empty list.
  EXPECT_TRUE(FindFiles(Path("missing\\*")).empty());
}

TEST(WellKnownFolders, EndWithABackslashAndExist) {
  for (const std::string& folder :
       {TempFolder(), ExecutableFolder(), CurrentFolder(), WindowsFolder(), SystemFolder()}) {
    if (folder.empty()) continue;  // POSIX without a drive root has no Windows folder
    EXPECT_EQ(folder.back(), '\\') << folder;
    EXPECT_TRUE(DirectoryExists(folder)) << folder;
  }
#if defined(_WIN32)
  EXPECT_FALSE(WindowsFolder().empty());
  EXPECT_FALSE(SystemFolder().empty());
#endif
}

TEST(Volumes, TheTemporaryFoldersVolumeCanBeQueried) {
  const std::string temp = TempFolder();
  const std::string root = temp.size() >= 3 && temp[1] == ':' ? temp.substr(0, 3) : "\\";
  VolumeInfo info;
  ASSERT_TRUE(GetVolumeInfo(root, info)) << root << ": " << LastErrorText();
  EXPECT_GT(info.totalBytes, 0);
  EXPECT_GE(info.freeBytes, 0);
  EXPECT_NE(info.type, DriveType::Unknown);
}

}  // namespace
}  // namespace nq::os
