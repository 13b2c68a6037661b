// A run that cannot finish says so: an error box naming what failed, in the chosen language,
// and an enabled Exit button - never "Install complete", never a silent stop.
#include <filesystem>

#include "installer/progress_form.h"
#include "installer_test_support.h"

namespace nq::installer::testing {
namespace {

class FailureReportsTest : public SimulatedMachineTest {};

const std::string kOptionsFile = kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto";

// Runs the ordinary user (who clicks Exit once it is enabled) and checks the failure report.
void ExpectReportedFailure(Machine& m, const std::string& firstLine, int language = 1) {
  m.Actions(OrdinaryRun(language));
  m.Run();
  EXPECT_TRUE(m.installer->outcome().failed);
  EXPECT_FALSE(m.installer->outcome().completed);
  EXPECT_FALSE(m.sim->Stalled()) << m.sim->StallReason();  // Exit could be clicked
  EXPECT_TRUE(m.sim->ControlEnabled(ctl::ProgressExit));
  EXPECT_FALSE(m.sim->ControlVisible(ctl::ProgressComplete));
  ASSERT_EQ(m.sim->MessageBoxes().size(), 1u);
  EXPECT_EQ(m.sim->MessageBoxes()[0].rfind("error: " + firstLine, 0), 0u)
      << m.sim->MessageBoxes()[0];
}

TEST_F(FailureReportsTest, TemporaryArchiveCannotBeWritten) {
  for (int language : {0, 1}) {
    sim::SimConfig config = DefaultConfig(FreshRoot());
    config.privateFolderFails = true;
    Machine m(config);
    ExpectReportedFailure(m,
                          language == 0 ? "Не удалось записать файлы установки во временную папку."
                                        : "The setup files could not be written to the "
                                          "temporary folder.",
                          language);
    EXPECT_NE(m.sim->MessageBoxes()[0].find(kTempArchive), std::string::npos);
    EXPECT_FALSE(m.Exists(kProductDir + "Moltravix3.exe"));
  }
}

TEST_F(FailureReportsTest, ArchiveCannotBeOpened) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions({Click(ctl::LanguageCancel)});
  m.Run();
  // The storage said it wrote the archive, but there is none to open.
  TProgressForm& page = m.installer->ProgressForm();
  page.ProgrammFilesStorageExtracted(page, kTempArchive, 1000, true);
  ASSERT_EQ(m.sim->MessageBoxes().size(), 1u);
  EXPECT_EQ(m.sim->MessageBoxes()[0].rfind("error: The archive of setup files could not be opened.", 0),
            0u);
  EXPECT_TRUE(m.sim->ControlEnabled(ctl::ProgressExit));
  EXPECT_TRUE(m.installer->outcome().failed);
}

TEST_F(FailureReportsTest, WrongPasswordFailsEveryFile) {
  Machine m(DefaultConfig(FreshRoot()), "not the payload's password");
  ExpectReportedFailure(m, "The files of NQ Moltravix could not be extracted.");
  EXPECT_FALSE(m.sim->RegistryData().KeyExists(
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NQ Moltravix 3"));
}

TEST_F(FailureReportsTest, DamagedEntryFailsItsCheck) {
  sim::SimConfig config = DefaultConfig(FreshRoot());
  std::vector<std::uint8_t> zip = PayloadZip();
  // The last byte of the first file's data, before its data descriptor.
  const std::string marker = "Moltravix 3/Help.exe";
  auto at = std::search(zip.begin(), zip.end(), marker.begin(), marker.end());
  ASSERT_NE(at, zip.end());
  const std::size_t dataStart = static_cast<std::size_t>(at - zip.begin()) + marker.size() + 12;
  zip[dataStart + 5] ^= 0x55;
  config.formData["ProgressForm.ProgrammFilesStorage"] = FormDataWith("Setup files.zip", zip);
  Machine m(config);
  ExpectReportedFailure(m, "The files of NQ Moltravix could not be extracted.");
}

TEST_F(FailureReportsTest, PayloadThatIsNoArchiveInstallsNothingAndSaysSo) {
  sim::SimConfig config = DefaultConfig(FreshRoot());
  config.formData["ProgressForm.ProgrammFilesStorage"] =
      FormDataWith("Setup files.zip", std::vector<std::uint8_t>(300, 'x'));
  Machine m(config);
  ExpectReportedFailure(m, "The files of NQ Moltravix could not be extracted.");
}

TEST_F(FailureReportsTest, UninstallKeyCannotBeWritten) {
  sim::SimConfig config = DefaultConfig(FreshRoot());
  config.readOnlyRegistryKeys = {
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};
  Machine m(config);
  ExpectReportedFailure(m, "The shortcuts or the uninstall entry could not be created.");
  EXPECT_NE(m.sim->MessageBoxes()[0].find("Failed to create key"), std::string::npos);
  EXPECT_FALSE(m.Exists(kOptionsFile));  // the completion step never ran
  // Undone: no product file, no link, no temporary archive.
  EXPECT_FALSE(m.Exists(kProductDir + "Moltravix3.exe"));
  EXPECT_FALSE(m.Exists(kDesktop + "Moltravix 3.lnk"));
  EXPECT_FALSE(m.Exists(kTempArchive));
}

TEST_F(FailureReportsTest, StartMenuGroupCannotBeCreated) {
  Machine m(DefaultConfig(FreshRoot()));
  std::filesystem::remove_all(m.Native(kPrograms));  // the group's parent is gone
  ExpectReportedFailure(m, "The shortcuts or the uninstall entry could not be created.");
  EXPECT_FALSE(m.Exists(kDesktop + "Moltravix 3.lnk"));  // later steps skipped
}

TEST_F(FailureReportsTest, OptionsFileCannotBeWritten) {
  for (int language : {0, 1}) {
    Machine m(DefaultConfig(FreshRoot()));
    std::filesystem::create_directories(m.Native(kOptionsFile));  // a folder in the way
    ExpectReportedFailure(m,
                          language == 0 ? "Не удалось завершить установку NQ Moltravix."
                                        : "Setup could not finish installing NQ Moltravix.",
                          language);
    EXPECT_NE(m.sim->MessageBoxes()[0].find("Unable to write to " + kOptionsFile),
              std::string::npos);
  }
}

}  // namespace
}  // namespace nq::installer::testing
