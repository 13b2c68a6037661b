// What the install run trusts and what it takes back: the payload must match the digest built
// into the installer before anything is written; a record planted in the product folder is not
// adopted; a failure at any step after the files were put in place, or a quit, leaves the
// machine as it was - an earlier copy of the product included.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "installer/install_record.h"
#include "installer/trusted_record.h"
#include "installer_test_support.h"

namespace nq::installer::testing {
namespace {

namespace fs = std::filesystem;

class TrustAndRollbackTest : public SimulatedMachineTest {};

const std::string kEntryKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NQ Moltravix 3";
const std::string kTempFolder = "C:\\Users\\User\\AppData\\Local\\Temp\\";
const std::string kLogFile = "C:\\Setup\\install.log";

std::string PayloadDigest() {
  const std::vector<std::uint8_t> zip = PayloadZip();
  return Sha256Hex(zip.data(), zip.size());
}

// Every file below a folder of the simulated machine, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& nativeRoot) {
  std::map<std::string, std::string> files;
  if (!fs::exists(nativeRoot)) return files;
  for (const auto& e : fs::recursive_directory_iterator(nativeRoot)) {
    if (e.is_regular_file()) files[e.path().string()] = ReadText(e.path().string());
  }
  return files;
}

// The machine's state that an install changes: every file on the C: drive but the log and the
// registry's text.
struct Snapshot {
  std::map<std::string, std::string> files;
  std::string registry;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(Machine& m) {
  Snapshot s;
  s.files = FilesBelow(m.Native("C:\\"));
  s.files.erase(m.Native(kLogFile));
  s.registry = m.sim->RegistryData().Text();
  return s;
}

TEST_F(TrustAndRollbackTest, PayloadMatchingItsDigestInstalls) {
  Machine m(DefaultConfig(FreshRoot()), kTestPassword, {"/VERYSILENT"}, PayloadDigest());
  m.Run();
  EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
  EXPECT_TRUE(m.Exists(kProductDir + "Moltravix3.exe"));
  // The temporary archive's private folder is gone with it.
  EXPECT_TRUE(FilesBelow(m.Native(kTempFolder)).empty());
}

TEST_F(TrustAndRollbackTest, PayloadNotMatchingItsDigestWritesNothing) {
  for (const char* args : {"", "/VERYSILENT"}) {
    Machine m(DefaultConfig(FreshRoot()), kTestPassword,
              *args ? std::vector<std::string>{args} : std::vector<std::string>{},
              std::string(64, '0'));
    const Snapshot before = Take(m);
    if (!*args) m.Actions(OrdinaryRun());
    m.Run();
    EXPECT_EQ(m.installer->ExitCode(), kExitFailed);
    ASSERT_EQ(m.sim->MessageBoxes().size(), 1u);
    EXPECT_EQ(m.sim->MessageBoxes()[0], "error: The installer is damaged: download it again");
    EXPECT_TRUE(Take(m) == before) << "something was written";
  }
  // In Russian too.
  Machine m(DefaultConfig(FreshRoot()), kTestPassword, {}, std::string(64, '0'));
  m.Actions(OrdinaryRun(0));
  m.Run();
  ASSERT_EQ(m.sim->MessageBoxes().size(), 1u);
  EXPECT_EQ(m.sim->MessageBoxes()[0], "error: Программа установки повреждена: загрузите её заново");
}

TEST_F(TrustAndRollbackTest, PlantedRecordIsIgnoredAndReported) {
  Machine m(DefaultConfig(FreshRoot()), kTestPassword, {"/VERYSILENT", "/LOG=" + kLogFile});
  fs::create_directories(m.Native("C:\\victim"));
  std::ofstream(m.Native("C:\\victim\\precious.txt")) << "precious";
  fs::create_directories(m.Native(kProductDir));
  std::ofstream(m.Native(kProductDir + "Uninstall.lst"))
      << "NQ Moltravix 3 install record 1\r\nD C:\\victim\r\nF C:\\victim\\precious.txt\r\n";
  m.Run();
  EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
  InstallRecord r;
  r.Merge(m.Text(kProductDir + "Uninstall.lst"));
  for (const std::string& f : r.Files()) EXPECT_EQ(f.find("victim"), std::string::npos) << f;
  for (const std::string& f : r.Folders()) EXPECT_EQ(f.find("victim"), std::string::npos) << f;
  EXPECT_NE(m.Text(kLogFile).find("Ignored: an install record that the uninstall entry does not "
                                  "vouch for: " + kProductDir + "Uninstall.lst"),
            std::string::npos);
  // The record now written is the one the entry vouches for, with a digest per product file.
  const std::string text = m.Text(kProductDir + "Uninstall.lst");
  EXPECT_EQ(m.sim->RegistryData().GetString(kEntryKey, "InstallRecordSHA256"),
            Sha256Hex(text.data(), text.size()));
  const std::string exe = ReadText(SourceDir() + "/payload/Moltravix 3/Moltravix3.exe");
  EXPECT_NE(text.find("F " + kProductDir + "Moltravix3.exe\t" + Sha256Hex(exe.data(), exe.size())),
            std::string::npos);
}

TEST_F(TrustAndRollbackTest, RecordChangedAfterTheInstallIsNotAdopted) {
  const std::string root = FreshRoot();
  {
    Machine m(DefaultConfig(root), kTestPassword, {"/VERYSILENT"});
    m.Run();
    ASSERT_EQ(m.installer->ExitCode(), kExitInstalled);
    std::ofstream(m.Native(kProductDir + "Uninstall.lst"), std::ios::app)
        << "F C:\\victim\\precious.txt\r\n";
  }
  Machine m(DefaultConfig(root), kTestPassword, {"/VERYSILENT", "/LOG=" + kLogFile});
  m.Run();
  EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
  EXPECT_EQ(m.Text(kProductDir + "Uninstall.lst").find("victim"), std::string::npos);
  EXPECT_EQ(m.Text(kLogFile).find("Installing over an earlier copy"), std::string::npos);
}

// An upgrade that fails at one step or another - or is quit before it completes - leaves the
// earlier copy, its links, its uninstall entry and its options exactly as they were.
struct FailureStep {
  std::string name;
  std::function<void(Machine&)> prepare;  // after the first install, before the second
  std::vector<std::string> arguments;
  int exitCode;
};

TEST_F(TrustAndRollbackTest, FailedUpgradeLeavesTheEarlierCopyAsItWas) {
  const std::string readMe = kProductDir + "ReadMe.txt";
  const std::vector<FailureStep> steps{
      {"file_cannot_be_replaced",
       [](Machine&) { os::SetFileAttributes(kProductDir + "Skins\\Default.skin", os::faReadOnly); },
       {"/VERYSILENT"}, kExitFailed},
      {"too_little_space", [](Machine&) {}, {"/VERYSILENT"}, kExitFailed},
      {"start_menu_group",
       [](Machine& m) {
         fs::remove_all(m.Native(kPrograms + "NQ Moltravix 3"));
         std::ofstream(m.Native(kPrograms + "NQ Moltravix 3")) << "a file in the way";
       },
       {"/VERYSILENT"}, kExitFailed},
      {"uninstall_entry", [](Machine&) {}, {"/VERYSILENT"}, kExitFailed},
      {"options_file",
       [](Machine& m) {
         const std::string options = kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto";
         fs::remove(m.Native(options));
         fs::create_directories(m.Native(options));
       },
       {"/VERYSILENT"}, kExitFailed},
  };
  for (const FailureStep& step : steps) {
    SCOPED_TRACE(step.name);
    const std::string root = FreshRoot() + "/" + step.name;
    fs::create_directories(root);
    {
      Machine m(DefaultConfig(root), kTestPassword, {"/VERYSILENT"});
      m.Run();
      ASSERT_EQ(m.installer->ExitCode(), kExitInstalled);
      std::ofstream(m.Native(readMe), std::ios::app) << "the earlier copy";
    }
    sim::SimConfig config = DefaultConfig(root);
    if (step.name == "too_little_space") config.freeDiskSpace = 4096;
    if (step.name == "uninstall_entry") config.readOnlyRegistryKeys = {kEntryKey};
    Machine m(config, kTestPassword, step.arguments);
    step.prepare(m);
    const Snapshot before = Take(m);
    m.Run();
    EXPECT_EQ(m.installer->ExitCode(), step.exitCode);
    const Snapshot after = Take(m);
    EXPECT_EQ(after.registry, before.registry);
    for (const auto& [path, bytes] : before.files) {
      const auto it = after.files.find(path);
      if (it == after.files.end()) ADD_FAILURE() << path << " is gone";
      else EXPECT_TRUE(it->second == bytes) << path << " changed";
    }
    for (const auto& [path, bytes] : after.files) {
      EXPECT_TRUE(before.files.count(path)) << path << " was left behind";
    }
    EXPECT_NE(m.Text(readMe).find("the earlier copy"), std::string::npos);
  }
}

TEST_F(TrustAndRollbackTest, QuitBeforeCompletionUndoesTheRun) {
  Machine m(DefaultConfig(FreshRoot()), kTestPassword, {"/SILENT"});
  const Snapshot before = Take(m);
  // Extraction ends in the first tick; the quit comes while the completion step is pending.
  m.Actions({Wait(600), Close(FormId::LogoForm), Answer("yes")});
  m.Run();
  EXPECT_EQ(m.installer->ExitCode(), kExitCancelledDuring);
  EXPECT_TRUE(Take(m) == before) << "the quit run left changes behind";
}

}  // namespace
}  // namespace nq::installer::testing

namespace nq::installer::testing {
namespace {

// Programs holding product files are closed before the files are replaced: silently in a silent
// run, after a Yes in the wizard, never after a No. A silent run told not to close them cancels
// and leaves the earlier copy as it was.
TEST_F(TrustAndRollbackTest, ProgramsHoldingProductFilesAreClosedAsTold) {
  struct Case {
    const char* name;
    bool silent;
    const char* answer;  // the wizard's answer to the question, when asked
    bool closed;
    const char* option = nullptr;  // a further option of the silent run
    int exitCode = kExitInstalled;
  };
  for (const Case& c : {Case{"silent", true, "", true}, Case{"wizard_yes", false, "yes", true},
                        Case{"wizard_no", false, "no", false},
                        Case{"silent_told_not_to_close", true, "", false, "/NOCLOSEAPPLICATIONS",
                             kExitFailed}}) {
    SCOPED_TRACE(c.name);
    const std::string root = FreshRoot() + "/" + c.name;
    fs::create_directories(root);
    {
      Machine m(DefaultConfig(root), kTestPassword, {"/VERYSILENT"});
      m.Run();
      ASSERT_EQ(m.installer->ExitCode(), kExitInstalled);
    }
    sim::SimConfig config = DefaultConfig(root);
    config.filesInUse[kProductDir + "Help.exe"] = "Moltravix Help";
    std::vector<std::string> args;
    if (c.silent) args = {"/SILENT", "/SUPPRESSMSGBOXES"};
    if (c.option) args.push_back(c.option);
    Machine m(config, kTestPassword, args);
    const Snapshot before = Take(m);
    if (!c.silent) {
      std::vector<sim::UserAction> run = OrdinaryRun();
      run.insert(run.end() - 1, Answer(c.answer));
      m.Actions(run);
    }
    m.Run();
    EXPECT_EQ(m.installer->ExitCode(), c.exitCode);
    if (c.exitCode != kExitInstalled) {
      EXPECT_TRUE(Take(m) == before) << "the failed run left changes";
    }
    EXPECT_EQ(m.sim->FilesInUse().empty(), c.closed);
    const auto boxes = m.sim->MessageBoxes();
    const bool asked = std::any_of(boxes.begin(), boxes.end(), [](const std::string& b) {
      return b.find("These programs use files of NQ Moltravix") != std::string::npos &&
             b.find("Moltravix Help") != std::string::npos;
    });
    EXPECT_EQ(asked, !c.silent);
  }
}

}  // namespace
}  // namespace nq::installer::testing

namespace nq::installer::testing {
namespace {

// Links planted at the names the install writes - its record, a product file - are replaced,
// never written through: the files they lead to keep their bytes.
TEST_F(TrustAndRollbackTest, LinksPlantedAtInstalledNamesAreNotWrittenThrough) {
  Machine m(DefaultConfig(FreshRoot()), kTestPassword, {"/VERYSILENT"});
  fs::create_directories(m.Native("C:\\victim"));
  const std::string victim = m.Native("C:\\victim\\precious.txt");
  std::ofstream(victim) << "precious";
  fs::create_directories(m.Native(kProductDir));
  for (const char* name : {"Uninstall.lst", "Help.exe"}) {
    fs::create_symlink(victim, m.Native(kProductDir + name));
  }
  m.Run();
  EXPECT_EQ(m.installer->ExitCode(), kExitInstalled);
  EXPECT_EQ(ReadText(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(m.Native(kProductDir + "Help.exe")));
  EXPECT_EQ(m.Text(kProductDir + "Help.exe"),
            ReadText(SourceDir() + "/payload/Moltravix 3/Help.exe"));
  EXPECT_NE(m.Text(kProductDir + "Uninstall.lst").find("install record"), std::string::npos);
}

}  // namespace
}  // namespace nq::installer::testing
