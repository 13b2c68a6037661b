// The install run on the progress page and what it leaves on the machine.
#include "installer/progress_form.h"
#include "installer/system_integration.h"
#include "installer_test_support.h"
#include "installer/sim/profile_file.h"

namespace nq::installer::testing {
namespace {

// Inherits the fixture's skip on Windows, so every test here runs only where the simulated drives
// map to folders under the test root.
class InstallRunTest : public SimulatedMachineTest {};

// The product's own subkey under the uninstall list; the registry checks below read its values by
// this full path.
const char* const kUninstallKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NQ Moltravix 3";

// Builds the exact text expected in a link file: only the target and description vary, the
// arguments line is always empty and the working directory is always kProductDir, so this helper
// fits only installs into the default folder.
std::string LinkText(const std::string& target, const std::string& description) {
  return "[ShellLink]\r\nTarget=" + target + "\r\nArguments=\r\nWorkingDirectory=" + kProductDir +
         "\r\nDescription=" + description + "\r\n";
}

// The ASSERT on completed ends the test early, so the checks below never inspect a run that
// stopped partway.
TEST_F(InstallRunTest, OrdinaryInstallLeavesEverythingInPlace) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions(OrdinaryRun());
  m.Run();
  ASSERT_TRUE(m.installer->outcome().completed);
  EXPECT_FALSE(m.installer->outcome().failed);

  // The payload's exact bytes.
  int files = 0;
  // Entry names use forward slashes and start with the product folder, so prefixing the Nequatra
  // folder and flipping the slashes gives each entry's installed Windows path.
  for (const archive::ZipEntry& e : PayloadEntries()) {
    std::string path = "C:\\Program Files\\Nequatra\\" + e.name;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    // Folders are skipped only after the path is built; files alone are counted and compared byte
    // for byte.
    if (e.folder) continue;
    ++files;
    EXPECT_EQ(m.Text(path), std::string(e.data.begin(), e.data.end())) << path;
  }
  // Seven files out of the nine entries counted by the gauge, so the payload holds two folder
  // entries.
  EXPECT_EQ(files, 7);

  // Gauge: 5 at the start, +1 per entry (nine, folders included), +3 steps, 100 at the end.
  const std::vector<int> expected{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 100};
  // Traced: 5 at the start, nine entry steps reach 14, three more steps reach 17, then the jump to
  // 100; a lost or doubled step shifts every later value.
  EXPECT_EQ(m.sim->GaugeValues(), expected);

  // Uninstall entry: three values, the command quoted.
  auto& reg = m.sim->RegistryData();
  // DisplayIcon and DisplayName are stored bare; only UninstallString is wrapped in quotes.
  EXPECT_EQ(reg.GetString(kUninstallKey, "DisplayIcon"), kProductDir + "Moltravix3.exe");
  EXPECT_EQ(reg.GetString(kUninstallKey, "DisplayName"), "NQ Moltravix v3.0");
  EXPECT_EQ(reg.GetString(kUninstallKey, "UninstallString"),
            "\"" + kProductDir + "Uninstall.exe\"");
  // Also checks the registry as saved to registry.reg under the root, where the .reg format
  // escapes the inner quote and each backslash.
  EXPECT_NE(ReadText(m.root + "/registry.reg").find("\"UninstallString\"=\"\\\"C:\\\\Program"),
            std::string::npos);

  // Links.
  const std::string group = kPrograms + "NQ Moltravix 3\\";
  // Four links in the Start Menu group, then one on the desktop and one in Quick Launch.
  EXPECT_EQ(m.Text(group + "Moltravix 3.lnk"),
            LinkText(kProductDir + "Moltravix3.exe", "NQ Moltravix v3.0"));
  EXPECT_EQ(m.Text(group + "Help.lnk"), LinkText(kProductDir + "Help.exe", "Help file"));
  EXPECT_EQ(m.Text(group + "Moltravix WebSite.lnk"),
            LinkText(kProductDir + "Moltravix WebSite.url", "Moltravix WebSite"));
  EXPECT_EQ(m.Text(group + "Uninstall.lnk"),
            LinkText(kProductDir + "Uninstall.exe", "Uninstall NQ Moltravix 3"));
  EXPECT_EQ(m.Text(kDesktop + "Moltravix 3.lnk"),
            LinkText(kProductDir + "Moltravix3.exe", "NQ Moltravix v3.0"));
  // Same target as the desktop link, but with the shorter description.
  EXPECT_EQ(m.Text(kQuickLaunch + "Moltravix 3.lnk"),
            LinkText(kProductDir + "Moltravix3.exe", "Moltravix 3"));

  // Per-user folders, options file, folder icon, no temporary archive.
  EXPECT_TRUE(m.Exists(kAppData + "Nequatra\\NQ Moltravix\\Icons"));
  // OrdinaryRun defaults to language index 1, English, so the options file records Lang=1.
  const std::string options = m.Text(kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto");
  EXPECT_EQ(sim::GetProfileEntry(options, "Options", "Lang"), "1");
  // desktop.ini in the product folder points the folder's icon at MTIcons.dll, index 0.
  const std::string ini = m.Text(kProductDir + "desktop.ini");
  EXPECT_EQ(sim::GetProfileEntry(ini, ".ShellClassInfo", "IconFile"), kProductDir + "MTIcons.dll");
  EXPECT_EQ(sim::GetProfileEntry(ini, ".ShellClassInfo", "IconIndex"), "0");
  // The archive written to the temp folder during the run must be gone once the run completes.
  EXPECT_FALSE(m.Exists(kTempArchive));

  // Completion shown, Exit enabled, the launch button never shown.
  EXPECT_TRUE(m.sim->ControlVisible(ctl::ProgressComplete));
  EXPECT_EQ(m.sim->ControlText(ctl::ProgressComplete), "Install complete");
  EXPECT_TRUE(m.sim->ControlEnabled(ctl::ProgressExit));
  // The launch button stays both hidden and disabled, and an ordinary run shows no message box of
  // any kind.
  EXPECT_FALSE(m.sim->ControlVisible(ctl::ProgressLaunch));
  EXPECT_FALSE(m.sim->ControlEnabled(ctl::ProgressLaunch));
  EXPECT_TRUE(m.sim->MessageBoxes().empty());
}

// Times come from the simulator's event log, looked up by event text; they are compared as exact
// millisecond differences.
TEST_F(InstallRunTest, CompletionComesOneSecondAfterExtraction) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions(OrdinaryRun());
  m.Run();
  ASSERT_TRUE(m.installer->outcome().completed);
  const auto install = m.sim->TimeOf("user: click FolderForm.IPhoneButton2");
  // 17% is the last gauge step before the jump to 100, so it marks the end of extraction and of
  // the three further steps.
  const auto extracted = m.sim->TimeOf("gauge: 17%");
  const auto complete = m.sim->TimeOf("shown: ProgressForm.Text3");
  const auto exit = m.sim->TimeOf("enabled: ProgressForm.IPhoneButton1");
  // All four events must be logged before they are dereferenced below.
  ASSERT_TRUE(install && extracted && complete && exit);
  // Traced: install click at t, gauge at t+100, completion text at t+1100, and Exit enabled at
  // that same moment.
  EXPECT_EQ(*extracted - *install, 100u);  // SysTimer
  EXPECT_EQ(*complete - *extracted, 1000u);  // EndTimer
  EXPECT_EQ(*exit, *complete);
}

TEST_F(InstallRunTest, RussianRunWritesLangZero) {
  Machine m(DefaultConfig(FreshRoot()));
  // Language index 0 is Russian, so the options file records 0 and the completion text is the
  // Russian row.
  m.Actions(OrdinaryRun(0));
  m.Run();
  ASSERT_TRUE(m.installer->outcome().completed);
  EXPECT_EQ(sim::GetProfileEntry(m.Text(kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto"),
                                 "Options", "Lang"),
            "0");
  EXPECT_EQ(m.sim->ControlText(ctl::ProgressComplete), "Установка завершена");
}

TEST_F(InstallRunTest, AllShortcutsClearedStillStepsTheGaugeAndRegisters) {
  Machine m(DefaultConfig(FreshRoot()));
  // The ordinary run creates all three kinds of link without these clicks, so one click on each
  // box clears it.
  m.Actions(OrdinaryRun(1, {Click(ctl::FolderDesktop), Click(ctl::FolderStartMenu),
                            Click(ctl::FolderQuickLaunch)}));
  m.Run();
  ASSERT_TRUE(m.installer->outcome().completed);
  // Not even the Start Menu group folder is created.
  EXPECT_FALSE(m.Exists(kPrograms + "NQ Moltravix 3"));
  EXPECT_FALSE(m.Exists(kDesktop + "Moltravix 3.lnk"));
  EXPECT_FALSE(m.Exists(kQuickLaunch + "Moltravix 3.lnk"));
  // The gauge sequence is unchanged: the three integration steps are counted even when no link is
  // made.
  const std::vector<int> expected{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 100};
  EXPECT_EQ(m.sim->GaugeValues(), expected);
  EXPECT_TRUE(m.sim->RegistryData().HasValue(kUninstallKey, "UninstallString"));
  EXPECT_TRUE(m.Exists(kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto"));
  EXPECT_TRUE(m.Exists(kProductDir + "desktop.ini"));
}

TEST_F(InstallRunTest, SecondInstallReplacesLinksAndNumbersTheQuickLaunchOne) {
  const std::string root = FreshRoot();
  // Each run gets its own Machine on the same root, so the second installer finds the first run's
  // files on disk.
  for (int run = 0; run < 2; ++run) {
    Machine m(DefaultConfig(root));
    m.Actions(OrdinaryRun());
    m.Run();
    ASSERT_TRUE(m.installer->outcome().completed) << run;
  }
  // A third Machine is built only to read the disk; it is never run.
  Machine m(DefaultConfig(root));
  // Only the Quick Launch link is numbered on the second run; the desktop and Start Menu links
  // keep their names and are replaced in place.
  EXPECT_TRUE(m.Exists(kQuickLaunch + "Moltravix 3.lnk"));
  EXPECT_TRUE(m.Exists(kQuickLaunch + "Moltravix 3(1).lnk"));
  EXPECT_FALSE(m.Exists(kQuickLaunch + "Moltravix 3(2).lnk"));
  EXPECT_FALSE(m.Exists(kDesktop + "Moltravix 3(1).lnk"));
  EXPECT_FALSE(m.Exists(kPrograms + "NQ Moltravix 3\\Help(1).lnk"));
  EXPECT_TRUE(m.Exists(kPrograms + "NQ Moltravix 3\\Help.lnk"));
}

TEST_F(InstallRunTest, ChosenFolderIsFollowedEverywhere) {
  Machine m(DefaultConfig(FreshRoot()));
  // Browse follows the Browse button's click and replaces the default folder with D:\X, under
  // which the product's "Moltravix 3" folder is appended.
  m.Actions(OrdinaryRun(1, {Click(ctl::FolderBrowse), Browse("D:\\X")}));
  m.Run();
  ASSERT_TRUE(m.installer->outcome().completed);
  const std::string dir = "D:\\X\\Moltravix 3\\";
  EXPECT_TRUE(m.Exists(dir + "Moltravix3.exe"));
  // Files, registry values, links and desktop.ini must all use the chosen folder, not the default
  // one.
  EXPECT_EQ(m.sim->RegistryData().GetString(kUninstallKey, "UninstallString"),
            "\"" + dir + "Uninstall.exe\"");
  EXPECT_EQ(m.sim->RegistryData().GetString(kUninstallKey, "DisplayIcon"), dir + "Moltravix3.exe");
  EXPECT_NE(m.Text(kDesktop + "Moltravix 3.lnk").find("Target=" + dir + "Moltravix3.exe"),
            std::string::npos);
  EXPECT_EQ(sim::GetProfileEntry(m.Text(dir + "desktop.ini"), ".ShellClassInfo", "IconFile"),
            dir + "MTIcons.dll");
}

TEST_F(InstallRunTest, OptionsFileKeepsOtherKeys) {
  const std::string root = FreshRoot();
  {
    Machine m(DefaultConfig(root));
    os::ForceDirectories(kAppData + "Nequatra\\NQ Moltravix\\");
    // The existing file has a [Window] section and an [Options] section that already holds Lang=0
    // next to Skin=Blue; the install must rewrite only Lang.
    const std::string old = "[Window]\r\nLeft=10\r\n[Options]\r\nSkin=Blue\r\nLang=0\r\n";
    os::WriteWholeFile(kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto", old.data(), old.size());
    m.Actions(OrdinaryRun());
    m.Run();
    ASSERT_TRUE(m.installer->outcome().completed);
    const std::string text = m.Text(kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto");
    EXPECT_EQ(sim::GetProfileEntry(text, "Options", "Lang"), "1");
    EXPECT_EQ(sim::GetProfileEntry(text, "Options", "Skin"), "Blue");
    EXPECT_EQ(sim::GetProfileEntry(text, "Window", "Left"), "10");
  }
}

// Cancelling at the language form means nothing is installed; the progress page is then driven
// directly.
TEST_F(InstallRunTest, GaugeStepStopsBelowTheMaximum) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions({Click(ctl::LanguageCancel)});
  m.Run();
  TProgressForm& page = m.installer->ProgressForm();
  // 120 steps are more than enough to reach the top, yet stepping alone leaves the gauge at 99,
  // one below the 100 that completion sets.
  for (int i = 0; i < 120; ++i) page.GaugeStep();
  EXPECT_EQ(page.GaugeValue(), 99);
}

}  // namespace
}  // namespace nq::installer::testing
