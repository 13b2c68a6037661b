// The installer's command line: parsing, the silent runs, the log, the exit codes, the install
// record and an install over an earlier copy, on the simulated machine.
#include "installer/command_line.h"
#include "installer/install_record.h"
#include "installer/logo_form.h"
#include "installer/progress_form.h"
#include "installer_test_support.h"

namespace nq::installer::testing {
namespace {

// The product's entry under the standard Windows Uninstall key, where the run tests below read the
// values the installer registers.
const char* const kUninstallKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NQ Moltravix 3";
// A fixed log path in the simulated machine's Temp folder, shared by every test that passes /LOG=.
const std::string kLogFile = "C:\\Users\\User\\AppData\\Local\\Temp\\setup.log";

TEST(CommandLineTest, SplitsLikeTheInstallerReadsIt) {
  EXPECT_EQ(SplitCommandLine(R"( /SILENT  /DIR="C:\Program Files\X" /LOG="C:\" )"),
            (std::vector<std::string>{"/SILENT", R"(/DIR=C:\Program Files\X)", R"(/LOG=C:\)"}));
  // Quoted and unquoted pieces with no space between them join into one word ("a b" plus c gives
  // "a bc"), and a bare pair of quotes gives an empty argument rather than none.
  EXPECT_EQ(SplitCommandLine(R"("a b"c "")"), (std::vector<std::string>{"a bc", ""}));
  // Tabs count as separators, so a line of only blanks yields no arguments at all.
  EXPECT_TRUE(SplitCommandLine("  \t ").empty());
}

TEST(CommandLineTest, ParsesEveryOptionCaseInsensitively) {
  CommandLine c;
  std::string error;
  // Option names and the /LANG value match in any case, and bare /LOG turns logging on without a
  // file name.
  ASSERT_TRUE(ParseCommandLine({"/silent", "/VerySilent", "/SUPPRESSMSGBOXES", "/noicons",
                                "/Lang=RU", "/dir=d:\\Apps\\", "/log"},
                               c, error))
      << error;
  EXPECT_TRUE(c.silent && c.verySilent && c.suppressMsgBoxes && c.noIcons && c.log);
  // ru maps to language 0; en maps to 1, as the second parse below shows.
  EXPECT_EQ(c.language, 0);
  // The drive letter is upper-cased and the trailing backslash dropped, through the same
  // normalising FolderFromDirOption tests below.
  EXPECT_EQ(c.dir, "D:\\Apps");
  // An empty logFile with log set means the name is chosen at run time;
  // LogWithoutANameGoesToANewFileInTemp shows where that goes.
  EXPECT_TRUE(c.logFile.empty());
  // The same CommandLine is parsed again. Flags from the first parse do not survive, so the parse
  // starts from cleared fields.
  ASSERT_TRUE(ParseCommandLine({"/?", "/LANG=en", "/LOG=C:\\x.log"}, c, error));
  EXPECT_TRUE(c.help);
  EXPECT_EQ(c.language, 1);
  EXPECT_EQ(c.logFile, "C:\\x.log");
  // False although the first parse set /SUPPRESSMSGBOXES, which confirms the reset.
  EXPECT_FALSE(c.BoxesSuppressed());
}

TEST(CommandLineTest, RejectsBadOptionsButReadsTheRest) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } kCases[] = {
      {{"/FOO"}, "Unknown command line option: /FOO"},
      {{"/SILENT=1"}, "Unknown command line option: /SILENT=1"},
      {{"/LANG=de"}, "Unknown language (use en or ru): /LANG=de"},
      {{"/LANG"}, "Unknown command line option: /LANG"},
      {{"/DIR=Apps"}, "The folder must be an absolute path: /DIR=Apps"},
      {{"/LOG="}, "The log needs a file name: /LOG="},
      {{"-SILENT"}, "Unknown command line option: -SILENT"},
  };
  for (const auto& c : kCases) {
    CommandLine line;
    std::string error;
    // The first argument labels which case failed.
    EXPECT_FALSE(ParseCommandLine(c.args, line, error)) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
  CommandLine line;
  std::string error;
  // Parsing goes on past the bad /X, so the later /SUPPRESSMSGBOXES is still recorded and the
  // error about /X can be kept out of a box.
  EXPECT_FALSE(ParseCommandLine({"/VERYSILENT", "/X", "/SUPPRESSMSGBOXES"}, line, error));
  EXPECT_TRUE(line.BoxesSuppressed());
}

TEST(CommandLineTest, AcceptsTheOptionsDeploymentToolsPass) {
  CommandLine c;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"/SILENT", "/sp-", "/NoRestart", "/NOCANCEL",
                                "/CloseApplications", "/RESTARTEXITCODE=3010"},
                               c, error))
      << error;
  // /sp- is matched in lower case too, and these three are plain flags.
  EXPECT_TRUE(c.SpMinus && c.NoRestart && c.NoCancel);
  // CloseApplications is optional, so it compares against true only when one of the two closing
  // options was given.
  EXPECT_EQ(c.CloseApplications, true);
  EXPECT_EQ(c.RestartExitCode, 3010);
  // The last of the two closing options counts.
  ASSERT_TRUE(ParseCommandLine({"/CLOSEAPPLICATIONS", "/NOCLOSEAPPLICATIONS"}, c, error));
  EXPECT_EQ(c.CloseApplications, false);
  // None given: nothing set, so a later step can tell "not asked" from "asked not to".
  ASSERT_TRUE(ParseCommandLine({}, c, error));
  EXPECT_FALSE(c.SpMinus || c.NoRestart || c.NoCancel);
  // With neither closing option, the optional stays empty instead of holding false.
  EXPECT_FALSE(c.CloseApplications.has_value());
  EXPECT_FALSE(c.RestartExitCode.has_value());
  // Zero is inside the accepted range 0 to 2147483647, the largest 32-bit signed value.
  ASSERT_TRUE(ParseCommandLine({"/RESTARTEXITCODE=0"}, c, error));
  EXPECT_EQ(c.RestartExitCode, 0);
  ASSERT_TRUE(ParseCommandLine({"/RESTARTEXITCODE=2147483647"}, c, error));
  EXPECT_EQ(c.RestartExitCode, 2147483647);
}

TEST(CommandLineTest, RejectsBadDeploymentOptions) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } kCases[] = {
      {{"/RESTARTEXITCODE"}, "Unknown command line option: /RESTARTEXITCODE"},
      {{"/RESTARTEXITCODE="}, "The exit code must be a number from 0 to 2147483647: /RESTARTEXITCODE="},
      {{"/RESTARTEXITCODE=-1"}, "The exit code must be a number from 0 to 2147483647: /RESTARTEXITCODE=-1"},
      {{"/RESTARTEXITCODE=12x"}, "The exit code must be a number from 0 to 2147483647: /RESTARTEXITCODE=12x"},
      {{"/RESTARTEXITCODE=2147483648"},
       "The exit code must be a number from 0 to 2147483647: /RESTARTEXITCODE=2147483648"},
      {{"/RESTARTEXITCODE=99999999999"},
       "The exit code must be a number from 0 to 2147483647: /RESTARTEXITCODE=99999999999"},
      {{"/NOCANCEL=1"}, "Unknown command line option: /NOCANCEL=1"},
      {{"/SP"}, "Unknown command line option: /SP"},
      {{"/SP+"}, "Unknown command line option: /SP+"},
      {{"/NORESTART=yes"}, "Unknown command line option: /NORESTART=yes"},
  };
  for (const auto& c : kCases) {
    CommandLine line;
    std::string error;
    // Every case fails with the exact message. A flag given a value, a bare /RESTARTEXITCODE, an
    // empty, negative, non-numeric or too-large number all count as bad input.
    EXPECT_FALSE(ParseCommandLine(c.args, line, error)) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
}

// Each value is passed through FolderFromDirOption. A normalised folder or nullopt is expected.
TEST(CommandLineTest, DirIsTakenAsTheBrowseDialogReturnsIt) {
  const struct {
    const char* value;
    std::optional<std::string> folder;
  } kCases[] = {
      {"d:\\", "D:\\"},
      {"  D:\\Apps\\\\ ", "D:\\Apps"},
      {"C:\\Program Files\\Nequatra", "C:\\Program Files\\Nequatra"},
      {"\\\\server\\share\\apps", "\\\\server\\share\\apps"},
      {"D:\\X", "D:\\X"},
      {"Apps", std::nullopt},
      {"D:", std::nullopt},
      {"D:Apps", std::nullopt},
      {"\\Apps", std::nullopt},
      {"\\\\server", std::nullopt},
      {"D:\\a\\..\\b", std::nullopt},
      {"D:\\a\\.\\b", std::nullopt},
      {"D:\\a<b", std::nullopt},
      {"D:\\a\\b:c", std::nullopt},
      {"D:\\a\\\\b", std::nullopt},
      {"D:\\name.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(FolderFromDirOption(c.value), c.folder) << c.value;
}

TEST(InstallRecordTest, MergesWithoutDuplicatesAndSkipsForeignText) {
  InstallRecord r;
  // AddFolder drops the trailing backslash, as the expected C:\P shows.
  r.AddFolder("C:\\P\\");
  r.AddFile("C:\\P\\a.exe");
  InstallRecord merged;
  merged.AddFile("c:\\p\\A.EXE");
  // Paths compare without regard to case, so the incoming C:\P\a.exe is a duplicate and the
  // spelling already present is kept.
  merged.Merge(r.Text());
  EXPECT_EQ(merged.Files(), std::vector<std::string>{"c:\\p\\A.EXE"});
  EXPECT_EQ(merged.Folders(), std::vector<std::string>{"C:\\P"});
  InstallRecord foreign;
  // Text that is not in the record's own form is skipped whole, even a line shaped like a file
  // entry.
  foreign.Merge("something else\r\nF C:\\Windows\\notepad.exe\r\n");
  EXPECT_TRUE(foreign.Files().empty());
}

class CommandLineRunTest : public SimulatedMachineTest {};

TEST_F(CommandLineRunTest, VerySilentShowsNothingAndFollowsTheOptions) {
  // Machine takes the configuration, the payload password and the command line. /VERYSILENT needs
  // no actions, since no window appears.
  Machine m(DefaultConfig(FreshRoot()), kTestPassword,
            {"/VERYSILENT", "/NOICONS", "/LANG=ru", "/DIR=D:\\Apps"});
  m.Run();
  EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
  EXPECT_EQ(m.sim->FormsShownCount(), 0);
  EXPECT_TRUE(m.sim->MessageBoxes().empty());
  // /DIR names the parent; the product folder is created inside it.
  EXPECT_TRUE(m.Exists("D:\\Apps\\Moltravix 3\\Moltravix3.exe"));
  EXPECT_FALSE(m.Exists(kProductDir));
  EXPECT_FALSE(m.Exists(kDesktop + "Moltravix 3.lnk"));
  EXPECT_FALSE(m.Exists(kQuickLaunch + "Moltravix 3.lnk"));
  // /NOICONS leaves out the desktop and quick-launch links and the Start menu group.
  EXPECT_FALSE(m.Exists(kPrograms + "NQ Moltravix 3"));
  // /LANG=ru is stored as language 0 in the options file.
  EXPECT_NE(m.Text(kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto").find("Lang=0"),
            std::string::npos);
  // The temporary archive is removed once the files are extracted.
  EXPECT_FALSE(m.Exists(kTempArchive));

  sim::SimRegistry& reg = m.sim->RegistryData();
  // InstallLocation keeps a trailing backslash, unlike the /DIR value.
  EXPECT_EQ(reg.GetString(kUninstallKey, "InstallLocation"), "D:\\Apps\\Moltravix 3\\");
  // The uninstaller path is quoted because it holds a space, and /S is appended for a quiet
  // uninstall.
  EXPECT_EQ(reg.GetString(kUninstallKey, "QuietUninstallString"),
            "\"D:\\Apps\\Moltravix 3\\Uninstall.exe\" /S");
  EXPECT_EQ(reg.GetString(kUninstallKey, "Publisher"), "Nequatra team");
  EXPECT_EQ(reg.GetString(kUninstallKey, "DisplayVersion"), "3.0.0.0");
  EXPECT_EQ(reg.GetDword(kUninstallKey, "NoModify"), 1u);
  EXPECT_EQ(reg.GetDword(kUninstallKey, "NoRepair"), 1u);
  // The product's files are a few hundred bytes: 1 KB once rounded up... per the sum.
  std::uint64_t bytes = 0;
  // The expected size sums the installed files except the install record Uninstall.lst, then adds
  // the options file written under AppData.
  for (const auto& e : std::filesystem::recursive_directory_iterator(m.Native("D:\\Apps\\Moltravix 3"))) {
    if (e.is_regular_file() && e.path().filename() != "Uninstall.lst") bytes += e.file_size();
  }
  bytes += std::filesystem::file_size(m.Native(kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto"));
  // 19 is taken off the sum and the rest rounded up to whole kilobytes: 1025 gives 2 and 1024
  // gives 1.
  EXPECT_EQ(reg.GetDword(kUninstallKey, "EstimatedSize"), (bytes - 19 + 1023) / 1024);
}

TEST_F(CommandLineRunTest, SilentShowsOnlyTheProgressPageAndLogsEveryStep) {
  // /SILENT keeps the wizard hidden but still shows progress, so no actions are queued.
  Machine m(DefaultConfig(FreshRoot()), kTestPassword, {"/SILENT", "/LOG=" + kLogFile});
  m.Run();
  EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
  EXPECT_TRUE(m.installer->outcome().completed);
  EXPECT_FALSE(m.sim->Stalled()) << m.sim->StallReason();
  // A zero means the welcome page was never shown.
  EXPECT_EQ(m.sim->WelcomeShownAt(), 0u);  // no animation, no welcome page
  const auto& t = m.sim->Transcript();
  // rfind with position 0 is a starts-with check. Exactly one window line means only the progress
  // page appeared.
  EXPECT_EQ(std::count_if(t.begin(), t.end(),
                          [](const std::string& l) { return l.rfind("window shown:", 0) == 0; }),
            1);
  EXPECT_TRUE(m.Exists(kProductDir + "Moltravix3.exe"));
  EXPECT_TRUE(m.Exists(kDesktop + "Moltravix 3.lnk"));

  const std::string log = m.Text(kLogFile);
  // The log starts with the UTF-8 byte order mark, then a header echoing the command line.
  EXPECT_EQ(log.rfind("\xEF\xBB\xBFNQ Moltravix 3 Setup, command line: /SILENT /LOG=", 0), 0u);
  // Each entry only has to appear somewhere in the log. The trailing CRLF on the vendor folder
  // line stops it from matching the longer product folder line.
  for (const std::string& line : std::vector<std::string>{
           std::string("Admission: Windows version \"Unknown\" accepted; administrator"),
           "Folder: C:\\Program Files\\Nequatra\r\n",
           "Folder: " + kProductDir,
           "File: " + kProductDir + "Moltravix3.exe (111 bytes)",
           "Link: " + kDesktop + "Moltravix 3.lnk -> " + kProductDir + "Moltravix3.exe",
           "Registry value: " + std::string(kUninstallKey) + " UninstallString = ",
           "Registry value: " + std::string(kUninstallKey) + " EstimatedSize = ",
           "Options file: " + kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto [Options] Lang=1",
           "Install record: " + kProductDir + "Uninstall.lst",
           std::string("Install complete"),
           std::string("Exit code: 0\r\n"),
       }) {
    // On failure, the whole log is printed after the missing line.
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The payload password must never reach the log.
  EXPECT_EQ(log.find(kTestPassword), std::string::npos);
}

TEST_F(CommandLineRunTest, LogWithoutANameGoesToANewFileInTemp) {
  const std::string root = FreshRoot();
  // Two runs share one root, so the second sees the first's log in Temp.
  for (int run = 0; run < 2; ++run) {
    Machine m(DefaultConfig(root), kTestPassword, {"/VERYSILENT", "/LOG"});
    m.Run();
    ASSERT_EQ(m.installer->ExitCode(), kExitInstalled);
  }
  std::string temp;
  // ToNativePath maps the simulated Windows path to the host folder the test can list.
  ASSERT_TRUE(os::ToNativePath("C:\\Users\\User\\AppData\\Local\\Temp", temp));
  std::vector<std::string> logs;
  for (const auto& e : std::filesystem::directory_iterator(temp)) {
    const std::string name = e.path().filename().string();
    // Only the generated log names are kept; other files in Temp are ignored.
    if (name.rfind("Setup Log ", 0) == 0) logs.push_back(name);
  }
  // Sorting puts the lower counter first so the two checks below can index it.
  std::sort(logs.begin(), logs.end());
  ASSERT_EQ(logs.size(), 2u);
  // The name has a fixed width: the stamp part and a three-digit counter.
  EXPECT_EQ(logs[0].size(), std::string("Setup Log 2026-12-13 #001.txt").size());
  EXPECT_NE(logs[0].find(" #001.txt"), std::string::npos);
  // The second run takes the next counter instead of overwriting the first log.
  EXPECT_NE(logs[1].find(" #002.txt"), std::string::npos);
}

TEST_F(CommandLineRunTest, RecordListsWhatWasWritten) {
  Machine m(DefaultConfig(FreshRoot()), kTestPassword, {"/VERYSILENT"});
  m.Run();
  InstallRecord r;
  // The record file is read back through Merge, the same path an install over an earlier copy
  // uses.
  r.Merge(m.Text(kProductDir + "Uninstall.lst"));
  // The match is exact, so spelling and case must equal what the installer recorded.
  const auto has = [](const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
  };
  for (const std::string& folder : std::vector<std::string>{"C:\\Program Files\\Nequatra", "C:\\Program Files\\Nequatra\\Moltravix 3",
        "C:\\Program Files\\Nequatra\\Moltravix 3\\Skins", kPrograms + "NQ Moltravix 3",
        kAppData + "Nequatra\\NQ Moltravix\\Icons"}) {
    // Every folder the run created is listed, including the vendor folder under Program Files and
    // the Start menu group.
    EXPECT_TRUE(has(r.Folders(), folder)) << folder;
  }
  for (const std::string& file : std::vector<std::string>{kProductDir + "Uninstall.exe", kProductDir + "Skins\\Default.skin",
        kProductDir + "desktop.ini", kQuickLaunch + "Moltravix 3.lnk",
        kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto"}) {
    EXPECT_TRUE(has(r.Files(), file)) << file;
  }
  // The temporary archive is deleted during the run, so it is not recorded for the uninstaller.
  EXPECT_FALSE(has(r.Files(), kTempArchive));
  EXPECT_FALSE(has(r.Folders(), "C:\\Program Files"));  // there before the install
}

TEST_F(CommandLineRunTest, InstallOverAnEarlierCopy) {
  const std::string root = FreshRoot();
  {
    Machine m(DefaultConfig(root), kTestPassword, {"/VERYSILENT"});
    m.Run();
    ASSERT_EQ(m.installer->ExitCode(), kExitInstalled);
    // A user file and a changed executable are put in place before the second run.
    std::ofstream(m.Native(kProductDir + "my notes.txt")) << "mine";
    std::ofstream(m.Native(kProductDir + "Moltravix3.exe")) << "an older build";
  }
  sim::SimConfig config = DefaultConfig(root);
  // The product's executable is running; explorer.exe is an unrelated process that must be left
  // alone.
  config.processes = {{300, "C:\\Program Files\\Nequatra\\Moltravix 3\\Moltravix3.exe", true},
                      {304, "explorer.exe", true}};
  Machine m(config, kTestPassword, {"/VERYSILENT", "/LOG=" + kLogFile});
  m.Run();
  EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
  // Only the product's process is ended, matched by its path in the product folder.
  ASSERT_EQ(m.sim->RunningProcesses().size(), 1u);  // the product's program was ended
  EXPECT_EQ(m.sim->RunningProcesses()[0].exeFile, "explorer.exe");
  // Files the installer did not write survive the reinstall.
  EXPECT_EQ(m.Text(kProductDir + "my notes.txt"), "mine");
  // The changed executable is replaced with the payload's copy.
  EXPECT_EQ(m.Text(kProductDir + "Moltravix3.exe"),
            ReadText(SourceDir() + "/payload/Moltravix 3/Moltravix3.exe"));
  InstallRecord r;
  r.Merge(m.Text(kProductDir + "Uninstall.lst"));
  const auto count = [&](const std::string& path) {
    return std::count(r.Files().begin(), r.Files().end(), path);
  };
  EXPECT_EQ(count(kQuickLaunch + "Moltravix 3.lnk"), 1);
  // The earlier quick-launch link is still there, so the new one gets a (1) suffix, and both are
  // recorded.
  EXPECT_EQ(count(kQuickLaunch + "Moltravix 3(1).lnk"), 1);
  // Merging with the earlier record keeps a rewritten file listed once.
  EXPECT_EQ(count(kProductDir + "Moltravix3.exe"), 1);
  // The user's file is never added, so the uninstaller will leave it.
  EXPECT_EQ(count(kProductDir + "my notes.txt"), 0);
  // The vendor folder stays listed from the first record, although this run found it already
  // present.
  EXPECT_TRUE(std::count(r.Folders().begin(), r.Folders().end(), "C:\\Program Files\\Nequatra"));
  const std::string log = m.Text(kLogFile);
  EXPECT_NE(log.find("Installing over an earlier copy"), std::string::npos);
  EXPECT_NE(log.find("Ended: Moltravix3.exe"), std::string::npos);
}

TEST_F(CommandLineRunTest, ExitCodesOfTheInteractiveRun) {
  {
    // No command line, so the queued actions drive the interactive wizard.
    Machine m(DefaultConfig(FreshRoot()));
    m.Actions(OrdinaryRun());
    m.Run();
    EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
  }
  {
    Machine m(DefaultConfig(FreshRoot()));
    // The quit is confirmed on the welcome page, before any file is written.
    m.Actions({Click(ctl::LanguageOk), Click(ctl::WelcomeCancel), Answer("yes")});
    m.Run();
    EXPECT_EQ(m.installer->ExitCode(), kExitCancelledBefore);
  }
  {
    sim::SimConfig config = DefaultConfig(FreshRoot());
    // Admission refuses this version, so the run ends before any window and no actions are needed.
    config.version = OsVersion{5, 0, 2195, 2, ""};
    Machine m(config);
    m.Run();
    EXPECT_EQ(m.installer->ExitCode(), kExitCouldNotStart);
  }
}

TEST_F(CommandLineRunTest, LangSkipsTheLanguageWindowAndDirFillsTheFolderPage) {
  // With /LANG the language window is skipped, so the first action is on the welcome page.
  Machine m(DefaultConfig(FreshRoot()), kTestPassword, {"/LANG=ru", "/DIR=D:\\"});
  m.Actions({Click(ctl::WelcomeNext), Click(ctl::LicenseAccept), Click(ctl::FolderInstall),
             Click(ctl::ProgressExit)});
  m.Run();
  EXPECT_FALSE(m.sim->Stalled()) << m.sim->StallReason();
  EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
  EXPECT_FALSE(m.sim->FormVisible(FormId::LanguageForm));
  // For a drive root, the product folder is appended after the one backslash, with no doubled
  // separator.
  EXPECT_EQ(m.sim->ControlText(ctl::FolderEdit), "D:\\Moltravix 3\\");
  // The caption follows the language chosen by /LANG.
  EXPECT_EQ(m.sim->ControlText(ctl::WelcomeNext), "Далее");
  EXPECT_TRUE(m.Exists("D:\\Moltravix 3\\Moltravix3.exe"));
  const auto& t = m.sim->Transcript();
  EXPECT_EQ(std::find_if(t.begin(), t.end(),
                         [](const std::string& l) {
                           return l.rfind("window shown: LanguageForm", 0) == 0;
                         }),
            t.end());
}

TEST_F(CommandLineRunTest, BadOptionHelpAndRefusalEndAtOnce) {
  {
    // /SILENT alone does not hide the error box for a bad option.
    Machine m(DefaultConfig(FreshRoot()), kTestPassword, {"/SILENT", "/DIR=Apps"});
    m.Run();
    EXPECT_EQ(m.installer->ExitCode(), kExitCouldNotStart);
    ASSERT_EQ(m.sim->MessageBoxes().size(), 1u);
    // The box gives the error, a blank line, then usage text.
    EXPECT_EQ(m.sim->MessageBoxes()[0].rfind(
                  "error: The folder must be an absolute path: /DIR=Apps\r\n\r\nInstall.exe", 0),
              0u);
    EXPECT_EQ(m.sim->FormsShownCount(), 0);
  }
  {
    sim::SimConfig config = DefaultConfig(FreshRoot());
    // A running process is configured to show that a bad command line ends the run before any
    // process is touched.
    config.processes = {{300, "NQ_Fendra.exe", true}};
    Machine m(config, kTestPassword,
              {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/BOGUS", "/LOG=" + kLogFile});
    m.Run();
    EXPECT_EQ(m.installer->ExitCode(), kExitCouldNotStart);
    EXPECT_TRUE(m.sim->MessageBoxes().empty());
    EXPECT_EQ(m.sim->RunningProcesses().size(), 1u);  // a bad command line changes nothing
    // With boxes suppressed, the error goes only to the log, marked as not shown and answered OK.
    EXPECT_NE(m.Text(kLogFile).find("Error box (not shown, OK): Unknown command line option: /BOGUS"),
              std::string::npos);
  }
  {
    Machine m(DefaultConfig(FreshRoot()), kTestPassword, {"/HELP"});
    m.Run();
    // Help ends the run with the installed code after one box listing the options.
    EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
    ASSERT_EQ(m.sim->MessageBoxes().size(), 1u);
    EXPECT_NE(m.sim->MessageBoxes()[0].find("/VERYSILENT"), std::string::npos);
  }
  {
    Machine m(DefaultConfig(FreshRoot()), kTestPassword,
              {"/SILENT", "/SUPPRESSMSGBOXES", "/LOG=" + kLogFile});
    m.sim->SetDefaultConfirmAnswer(true);
    // A fresh root with administrator rights removed makes admission refuse.
    sim::SimConfig refused = DefaultConfig(FreshRoot());
    refused.administrator = false;
    Machine r(refused, kTestPassword, {"/SILENT", "/SUPPRESSMSGBOXES", "/LOG=" + kLogFile});
    r.Run();
    EXPECT_EQ(r.installer->ExitCode(), kExitCouldNotStart);
    EXPECT_TRUE(r.sim->MessageBoxes().empty());
    // The refusal message reaches only the log under /SUPPRESSMSGBOXES.
    EXPECT_NE(r.Text(kLogFile).find("Error box (not shown, OK): You must be an administrator"),
              std::string::npos);
  }
}

// Mends of the install run.
TEST_F(CommandLineRunTest, MissingPayloadIsReportedAndEndsASilentRun) {
  for (const bool suppress : {false, true}) {
    sim::SimConfig config = DefaultConfig(FreshRoot());
    // Removing the stored payload from the form data makes writing the temporary archive fail.
    config.formData.erase("ProgressForm.ProgrammFilesStorage");
    std::vector<std::string> args{"/SILENT"};
    if (suppress) args.push_back("/SUPPRESSMSGBOXES");
    Machine m(config, kTestPassword, args);
    m.Run();
    EXPECT_FALSE(m.sim->Stalled()) << m.sim->StallReason();
    EXPECT_EQ(m.installer->ExitCode(), kExitFailed);
    // One error box, unless /SUPPRESSMSGBOXES hides it; either way the run ends with the failed
    // code and does not stall.
    EXPECT_EQ(m.sim->MessageBoxes().size(), suppress ? 0u : 1u);
  }
  // The wizard: the error box, and Exit enabled rather than a gauge stuck at 5 %.
  sim::SimConfig config = DefaultConfig(FreshRoot());
  config.formData.erase("ProgressForm.ProgrammFilesStorage");
  Machine m(config);
  m.Actions(OrdinaryRun());
  m.Run();
  ASSERT_EQ(m.sim->MessageBoxes().size(), 1u);
  EXPECT_EQ(m.sim->MessageBoxes()[0].rfind(
                "error: The setup files could not be written to the temporary folder.", 0),
            0u);
  EXPECT_EQ(m.installer->ExitCode(), kExitFailed);
}

TEST_F(CommandLineRunTest, NothingIsShownAfterAConfirmedQuit) {
  Machine m(DefaultConfig(FreshRoot()));
  // Closing the logo window and answering yes ends the run early.
  m.Actions({Click(ctl::LanguageOk), Close(FormId::LogoForm), Answer("yes")});
  m.Run();
  ASSERT_TRUE(m.installer->outcome().quitConfirmed);
  const std::size_t boxes = m.sim->MessageBoxes().size();
  // An extraction still running when the quit came, then failing.
  TProgressForm& page = m.installer->ProgressForm();
  // An extraction result delivered by hand after the quit stands in for one still running when the
  // quit came.
  page.ProgrammFilesStorageExtracted(page, kTempArchive, 1000, true);
  EXPECT_EQ(m.sim->MessageBoxes().size(), boxes);
  // A result after a confirmed quit neither shows a box nor marks the run failed.
  EXPECT_FALSE(m.installer->outcome().failed);
}

TEST_F(CommandLineRunTest, NoCancelIgnoresTheCloseBoxWhileInstalling) {
  for (const bool noCancel : {false, true}) {
    std::vector<std::string> args{"/SILENT", "/LOG=" + kLogFile};
    if (noCancel) args.push_back("/NOCANCEL");
    Machine m(DefaultConfig(FreshRoot()), kTestPassword, args);
    // Closing the logo window during a silent install; the yes answer is used only when the quit
    // question is asked.
    m.Actions({Close(FormId::LogoForm), Answer("yes")});
    m.Run();
    EXPECT_FALSE(m.sim->Stalled()) << m.sim->StallReason();
    if (noCancel) {
      EXPECT_TRUE(m.sim->MessageBoxes().empty());  // not even the quit question
      EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
      // With /NOCANCEL the close is dropped and logged, and the install finishes.
      EXPECT_NE(m.Text(kLogFile).find("Close ignored: /NOCANCEL"), std::string::npos);
    } else {
      EXPECT_TRUE(m.installer->outcome().quitConfirmed);
      // Without /NOCANCEL the confirmed quit keeps the installed code from being returned.
      EXPECT_NE(m.installer->ExitCode(), kExitInstalled);
    }
  }
}

TEST_F(CommandLineRunTest, QuitDuringTheInstallExitsWithFive) {
  Machine m(DefaultConfig(FreshRoot()), kTestPassword, {"/SILENT"});
  m.Run();
  ASSERT_TRUE(m.installer->outcome().completed);
  // The same run, had the user closed the window before the completion step.
  m.installer->outcome().completed = false;
  EXPECT_EQ(m.installer->ExitCode(), kExitCancelledDuring);
}

TEST_F(CommandLineRunTest, RestartExitCodeTellsARestartIsDue) {
  for (const bool withCode : {false, true}) {
    std::vector<std::string> args{"/VERYSILENT", "/NORESTART"};
    if (withCode) args.push_back("/RESTARTEXITCODE=3010");
    Machine m(DefaultConfig(FreshRoot()), kTestPassword, args);
    m.Run();
    ASSERT_TRUE(m.installer->outcome().completed);
    // Without restartNeeded, the restart code is not used.
    EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);  // nothing left for a restart
    m.installer->outcome().restartNeeded = true;
    // restartNeeded selects RestartExitCode only when one was given; otherwise the installed code
    // stays.
    EXPECT_EQ(m.installer->ExitCode(), withCode ? 3010 : kExitInstalled);
    // A failed run keeps its own code.
    m.installer->outcome().completed = false;
    // failed is set with completed cleared, and the failed code wins over the restart code.
    m.installer->outcome().failed = true;
    EXPECT_EQ(m.installer->ExitCode(), kExitFailed);
  }
}

}  // namespace
}  // namespace nq::installer::testing
