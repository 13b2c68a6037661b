// The helpers behind the system integration: link names, the "(n)" numbering, the folder chain.
#include <filesystem>

#include "installer/additional_functions.h"
#include "installer/system_integration.h"
#include "installer_test_support.h"

namespace nq::installer::testing {
namespace {

// Inherits the fixture's skip on Windows, because these helpers touch the simulated drives.
class IntegrationHelpersTest : public SimulatedMachineTest {};

TEST_F(IntegrationHelpersTest, LinkFileName) {
  // The text after the last dot of the final name is replaced by .lnk, and a name without a dot
  // gets .lnk appended; a dot in a folder name such as v1.2 is ignored, and a.b.c loses only .c.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\G\\Moltravix 3", "C:\\G\\Moltravix 3.lnk"},
      {"C:\\G\\Moltravix WebSite", "C:\\G\\Moltravix WebSite.lnk"},
      {"C:\\G\\Help.exe", "C:\\G\\Help.lnk"},
      {"C:\\v1.2\\Readme", "C:\\v1.2\\Readme.lnk"},
      {"C:\\G\\a.b.c", "C:\\G\\a.b.lnk"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(LinkFileName(path), expected) << path;
}

TEST_F(IntegrationHelpersTest, NumbersTheLinkUpToTheFirstFreeName) {
  Machine m(DefaultConfig(FreshRoot()));
  const std::string stem = kQuickLaunch + "Moltravix 3";
  // The plain name and (1) to (3) are taken, so the first free name is (4).
  for (const char* taken : {".lnk", "(1).lnk", "(2).lnk", "(3).lnk"}) {
    os::WriteWholeFile(stem + taken, "x", 1);
  }
  CreateQuickLaunchShortcut(*m.platform, kProductDir, kAppData);
  EXPECT_TRUE(m.Exists(stem + "(4).lnk"));
  // The existing files keep their content, and the numbering stops at the first free name.
  EXPECT_EQ(m.Text(stem + ".lnk"), "x");
  EXPECT_FALSE(m.Exists(stem + "(5).lnk"));
}

TEST_F(IntegrationHelpersTest, MissingQuickLaunchFolderMeansNoLinkAndNoError) {
  Machine m(DefaultConfig(FreshRoot()));
  // With the Quick Launch folder removed, no link is made, no error is thrown and the folder is
  // not recreated.
  std::filesystem::remove_all(m.Native(kQuickLaunch));
  EXPECT_NO_THROW(CreateQuickLaunchShortcut(*m.platform, kProductDir, kAppData));
  EXPECT_FALSE(m.Exists(kQuickLaunch));
}

TEST_F(IntegrationHelpersTest, QuotedCommand) {
  // A path is wrapped in double quotes once; an already quoted path comes back unchanged.
  EXPECT_EQ(QuotedCommand("C:\\Program Files\\U.exe"), "\"C:\\Program Files\\U.exe\"");
  EXPECT_EQ(QuotedCommand("\"C:\\U.exe\""), "\"C:\\U.exe\"");
}

TEST_F(IntegrationHelpersTest, FolderLookupsEndWithBackslash) {
  Machine m(DefaultConfig(FreshRoot()));
  EXPECT_EQ(ProgramFilesFolder(*m.sim), "C:\\Program Files\\");
  EXPECT_EQ(AppDataFolder(*m.sim), kAppData);
  EXPECT_EQ(TempFolder(*m.sim), "C:\\Users\\User\\AppData\\Local\\Temp\\");
  // An empty folder stays empty rather than becoming a lone backslash.
  EXPECT_EQ(WithTrailingBackslash(""), "");
}

TEST_F(IntegrationHelpersTest, DirectoryChain) {
  Machine m(DefaultConfig(FreshRoot()));
  // A lone backslash and an empty path both fail.
  EXPECT_FALSE(CreateDirectoryChain("\\"));
  EXPECT_FALSE(CreateDirectoryChain(""));
  EXPECT_TRUE(CreateDirectoryChain("C:\\A\\B\\"));
  EXPECT_TRUE(m.Exists("C:\\A\\B"));
  EXPECT_TRUE(CreateDirectoryChain("C:\\A\\B\\C"));  // the last component is a folder too
  EXPECT_TRUE(std::filesystem::is_directory(m.Native("C:\\A\\B\\C")));
  EXPECT_TRUE(CreateDirectoryChain("C:\\A\\B\\C\\"));  // all present
  os::WriteWholeFile("C:\\A\\File", "x", 1);
  // A file standing where a folder should be makes the chain fail, and nothing is created below
  // it.
  EXPECT_FALSE(CreateDirectoryChain("C:\\A\\File\\Sub\\"));  // a file in the way
  EXPECT_FALSE(m.Exists("C:\\A\\File\\Sub"));
}

}  // namespace
}  // namespace nq::installer::testing
