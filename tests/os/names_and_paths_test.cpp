// File names the system treats specially, paths longer than the classic limit, the answer of a
// close, and the user's shell folders.
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "scratch_folder.h"

#ifdef _WIN32
#include <windows.h>
#undef DeleteFile  // the OS layer's, not the macro for DeleteFileW
#endif

namespace nq::os {
namespace {

using testing::ScratchFolder;

class NamesAndPaths : public ScratchFolder {};

TEST(UsableFileNames, DevicesOddEndingsAndReservedCharactersOnlyMatterOnWindows) {
  // On Windows each of these must be rejected: device names with or without an extension or a
  // trailing space, names ending in a dot or a space, and names containing <, ?, *, |, ", > or a
  // tab. Elsewhere every one of them is accepted.
  const char* special[] = {"CON",   "nul.txt", "AUX",     "COM1.log",  "LPT1",     "CONIN$", "con .txt",
                           "dot.",  "space ",  "a<b.txt", "q?.txt",    "star*.txt", "pipe|.txt",
                           "q\".txt", "gt>.txt", "tab\t.txt"};
  for (const char* name : special) {
#ifdef _WIN32
    EXPECT_FALSE(IsUsableFileName(name)) << name;
#else
    EXPECT_TRUE(IsUsableFileName(name)) << name;
#endif
  }
  // Names that only look like devices, such as COM10, LPT or console.txt, and the dot entries must
  // be accepted everywhere.
  const char* ordinary[] = {"a.txt", "console.txt", "COM10", "LPT", "nul_", "CONOUT", "..", ".", "x.y.z"};
  for (const char* name : ordinary) EXPECT_TRUE(IsUsableFileName(name)) << name;
}

TEST_F(NamesAndPaths, APathLongerThanTheClassicLimitWorks) {
  std::string folder = folder_;
  // Six levels of 60 letters plus a separator each add 366 characters to the scratch path. That
  // goes past the classic 260-character limit, so every call below must handle a long path.
  for (int level = 0; level < 6; ++level) folder += std::string(60, static_cast<char>('a' + level)) + "\\";
  ASSERT_GT(folder.size(), 300u);
  ASSERT_TRUE(ForceDirectories(folder)) << LastErrorText();
  const std::string file = folder + "leaf.txt";
  ASSERT_TRUE(WriteWholeFile(file, "deep", 4)) << LastErrorText();
  EXPECT_TRUE(FileExists(file));
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(ReadWholeFile(file, back));
  EXPECT_EQ(std::string(back.begin(), back.end()), "deep");
  // Only success is checked here; the stamp value itself is not read back.
  EXPECT_TRUE(SetFileDosDateTime(file, 0x5A8C6000));
  EXPECT_EQ(FindFiles(folder + "*.txt").size(), 1u);
  EXPECT_TRUE(DeleteFile(file));
}

TEST_F(NamesAndPaths, AComponentLongerThanTheSystemHoldsFailsAsTooLong) {
  // A single 300-character component is more than the file system holds for one name. The failure
  // must be reported as NameTooLong rather than as some other error.
  const std::string file = folder_ + std::string(300, 'n') + ".txt";
  File f(file, fmCreate);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(LastError(), IoError::NameTooLong) << LastErrorText();
}

TEST_F(NamesAndPaths, CloseAnswersWhetherItClosed) {
  const FileHandle h = FileOpen(Path("c.txt"), fmCreate);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_TRUE(FileClose(h));
  // FileClose answers false for a handle it could not close.
  EXPECT_FALSE(FileClose(kInvalidHandle));
}

#ifdef _WIN32
TEST(UserShellFolders, AreReadFromTheUsersRegistry) {
  HKEY key = nullptr;
  // The value is written into the current user's Shell Folders key, read back through
  // UserShellFolder, then deleted, after which the lookup must give an empty string.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t value[] = L"C:\\nq shell folder";
  // sizeof value gives the length in bytes, including the terminating null character.
  RegSetValueExW(key, L"NqTestFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
  EXPECT_EQ(UserShellFolder("NqTestFolder"), "C:\\nq shell folder");
  RegDeleteValueW(key, L"NqTestFolder");
  RegCloseKey(key);
  EXPECT_EQ(UserShellFolder("NqTestFolder"), "");
}
#else
TEST(UserShellFolders, AreEmptyWithoutARegistry) { EXPECT_EQ(UserShellFolder("Desktop"), ""); }
#endif

}  // namespace
}  // namespace nq::os
