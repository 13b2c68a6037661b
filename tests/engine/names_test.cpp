/*
 * Checks the path helpers that turn a stored archive name into an output path: splitting off the
 * folder part, building the destination path, stripping drives and roots, spotting ".."
 * components, and converting separators and code pages. Stored names use backslashes, and forward
 * slashes are accepted as well.
 */
#include <gtest/gtest.h>

#include "engine/path_parts.h"
#include "engine/stored_names.h"
#include "os/os.h"

namespace nq::engine {
namespace {

TEST(PathParts, ExtractDirPart) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"C:\\", "C:\\"},  {"C:\\x", "C:\\"},  {"dir\\sub\\a.txt", "dir\\sub"},
      {"a.txt", ""},     {"ab\\c", "ab"},    {"C:a", "C:a"},   {"C:ab", "C:"},
      {"\\x", ""},       {"dir/a", "dir"},   {"", ""},
  };
  // The input is printed with any failing case.
  for (const auto& c : cases) EXPECT_EQ(ExtractDirPart(c.in), c.out) << c.in;
}

TEST(PathParts, AppendDirTail) {
  EXPECT_EQ(AppendDirTail(""), "");
  EXPECT_EQ(AppendDirTail("C:\\Out"), "C:\\Out\\");
  EXPECT_EQ(AppendDirTail("C:\\Out\\"), "C:\\Out\\");
}

struct OutputCase {
  const char* stored;
  const char* extractDir;
  bool useStoredDirs;
  const char* output;
};

class BuildOutputPathTable : public ::testing::TestWithParam<OutputCase> {};

TEST_P(BuildOutputPathTable, Builds) {
  const OutputCase& c = GetParam();
  EXPECT_EQ(BuildOutputPath(c.stored, c.extractDir, c.useStoredDirs), c.output) << c.stored;
}

// Drive letters and leading roots are dropped before joining. With useStoredDirs false only the
// last name is kept, and a relative destination such as "rel\\" is made rooted.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildOutputPathTable,
    ::testing::Values(
        OutputCase{"dir\\sub\\a.txt", "C:\\Out\\", true, "C:\\Out\\dir\\sub\\a.txt"},
        OutputCase{"dir\\sub\\a.txt", "C:\\Out\\", false, "C:\\Out\\a.txt"},
        OutputCase{"C:\\x\\a.txt", "C:\\Out\\", true, "C:\\Out\\x\\a.txt"},   // drive dropped
        OutputCase{"\\x\\a.txt", "C:\\Out\\", true, "C:\\Out\\x\\a.txt"},     // root dropped
        OutputCase{"C:x\\a.txt", "C:\\Out\\", true, "C:\\Out\\x\\a.txt"},
        OutputCase{"D:rel.txt", "C:\\Out\\", true, "C:\\Out\\rel.txt"},      // drive-relative
        OutputCase{"D:rel.txt", "C:\\Out\\", false, "C:\\Out\\rel.txt"},
        OutputCase{"dir\\", "C:\\Out\\", true, "C:\\Out\\dir\\"},             // folder entry
        OutputCase{"a.txt", "\\tmp\\out\\", true, "\\tmp\\out\\a.txt"},
        OutputCase{"a.txt", "rel\\", true, "\\rel\\a.txt"},                   // made rooted
        OutputCase{"", "C:\\Out\\", true, ""}));

// Only a leading drive or root is removed. "C:..\\a" keeps its "..", which ClimbsOutOfTarget
// judges.
TEST(DropDriveOrRoot, KeepsWhatLandsBelowTheTarget) {
  EXPECT_EQ(DropDriveOrRoot("C:\\x\\a"), "x\\a");
  EXPECT_EQ(DropDriveOrRoot("C:..\\a"), "..\\a");
  EXPECT_EQ(DropDriveOrRoot("\\x"), "x");
  EXPECT_EQ(DropDriveOrRoot("x\\a"), "x\\a");
  EXPECT_EQ(DropDriveOrRoot(":"), "");
}

// A component made only of two or more dots counts as climbing, even with a trailing space, and
// "/" splits components too. Dots inside a longer name, or a single ".", do not count.
TEST(ClimbsOutOfTarget, RefusesParentComponents) {
  for (const char* bad : {"..\\x", "a\\..\\..\\x", "..", "a\\..", "a/../b", "a\\.. \\b", "...\\x"})
    EXPECT_TRUE(ClimbsOutOfTarget(bad)) << bad;
  for (const char* good : {"a\\b", "a..b\\c", "..a", "a\\.\\b", ".hidden", "dir\\"})
    EXPECT_FALSE(ClimbsOutOfTarget(good)) << good;
}

// The third argument marks the name as UTF-8 already; otherwise the code page in the fourth
// argument converts it to UTF-8, so the same byte can give different results.
TEST(NormalizeStoredName, ConvertsSeparatorsAndCodePages) {
  EXPECT_EQ(NormalizeStoredName("", true), "");
  EXPECT_EQ(NormalizeStoredName("dir/Sub/A b.TXT", true), "dir\\Sub\\A b.TXT");
  // 0x81 is u-umlaut in code page 437 and must not be reinterpreted when flagged UTF-8.
  EXPECT_EQ(NormalizeStoredName("\x81.txt", true, false, 437), "\xC3\xBC.txt");
  EXPECT_EQ(NormalizeStoredName("\xC3\xBC.txt", true, true, 437), "\xC3\xBC.txt");
  // Code page 866: 0x80 is the Cyrillic capital A.
  if (nq::os::IsKnownCodePage(866)) {
    EXPECT_EQ(NormalizeStoredName("\x80", true, false, 866), "\xD0\x90");
  }
}

}  // namespace
}  // namespace nq::engine
