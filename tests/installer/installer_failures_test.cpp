// Installer failures on the simulated machine, one row per thing the system can refuse: each
// ends in one error box with Exit enabled, never in "Install complete" or a silent stop, and
// what the run had changed is undone: no product file is left behind.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installer_test_support.h"

namespace nq::installer::testing {
namespace {

namespace fs = std::filesystem;

const std::string kTempFolder = "C:\\Users\\User\\AppData\\Local\\Temp";
const std::string kOptionsFile = kAppData + "Nequatra\\NQ Moltravix\\MTOptions.mto";
const std::string kUninstallKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The product file that the disk-full row sends to a full device.
std::string FirstPayloadFile() {
  for (const archive::ZipEntry& e : PayloadEntries()) {
    if (!e.folder && e.data.size() > 0) return e.name;
  }
  return {};
}

// "Moltravix 3/Sub/File.exe" below the extraction folder.
std::string InstalledPath(const std::string& entryName) {
  std::string path = kProductDir.substr(0, kProductDir.size() - std::string("Moltravix 3\\").size()) + entryName;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

struct Row {
  std::string name;
  std::function<void(sim::SimConfig&)> configure;  // before the machine starts
  std::function<void(Machine&)> prepare;           // on the machine's disk, before the run
  std::string errorFirstLine;
  std::string errorDetail;    // what the box ends with
};

std::vector<Row> Rows() {
  return {
      {"temporary_folder_not_writable", nullptr,
       [](Machine& m) {
         fs::remove_all(m.Native(kTempFolder));
         std::ofstream(m.Native(kTempFolder)) << "a file where the temporary folder should be";
       },
       "The setup files could not be written to the temporary folder.", kTempArchive},
      {"disk_too_small", [](sim::SimConfig& c) { c.freeDiskSpace = 1000; }, nullptr,
       "There is not enough free disk space for NQ Moltravix.", "MB needed, 1 MB free"},
      {"read_only_product_file", nullptr,
       [](Machine& m) {
         const std::string path = InstalledPath(FirstPayloadFile());
         fs::create_directories(fs::path(m.Native(path)).parent_path());
         std::ofstream(m.Native(path)) << "the user's own, read-only";
         os::SetFileAttributes(path, os::faReadOnly);
       },
       "A file of NQ Moltravix is in use or cannot be replaced.", "(the file is read-only)"},
      {"uninstall_key_denied", [](sim::SimConfig& c) { c.readOnlyRegistryKeys = {kUninstallKey}; },
       nullptr, "The shortcuts or the uninstall entry could not be created.",
       "Failed to create key " + kUninstallKey.substr(kUninstallKey.find('\\') + 1)},
      {"options_file_not_writable", nullptr,
       [](Machine& m) { fs::create_directories(m.Native(kOptionsFile)); },
       "Setup could not finish installing NQ Moltravix.", "Unable to write to " + kOptionsFile},
      {"start_menu_group_not_creatable", nullptr,
       [](Machine& m) { fs::remove_all(m.Native(kPrograms)); },
       "The shortcuts or the uninstall entry could not be created.", ""},
  };
}

class InstallerFailures : public SimulatedMachineTest, public ::testing::WithParamInterface<Row> {};

TEST_P(InstallerFailures, EndInTheErrorBoxWithExitEnabled) {
  const Row& row = GetParam();
  sim::SimConfig config = DefaultConfig(FreshRoot());
  if (row.configure) row.configure(config);
  Machine m(config);
  if (row.prepare) row.prepare(m);

  m.Actions(OrdinaryRun());
  m.Run();

  EXPECT_TRUE(m.installer->outcome().failed);
  EXPECT_FALSE(m.installer->outcome().completed);
  EXPECT_FALSE(m.sim->Stalled()) << m.sim->StallReason();  // the user could click Exit
  EXPECT_TRUE(m.sim->ControlEnabled(ctl::ProgressExit));
  EXPECT_FALSE(m.sim->ControlVisible(ctl::ProgressComplete));
  // A file that cannot be replaced is first offered for a retry (answered Cancel).
  const bool retry = row.name == "read_only_product_file";
  ASSERT_EQ(m.sim->MessageBoxes().size(), retry ? 2u : 1u);
  const std::string box = m.sim->MessageBoxes().back();
  EXPECT_EQ(box.rfind("error: " + row.errorFirstLine, 0), 0u) << box;
  EXPECT_TRUE(box.ends_with(row.errorDetail)) << box;

  // Undone: no product file, no uninstall entry, no link; a file that was there stays as it was.
  const std::string kept = row.name == "read_only_product_file" ? FirstPayloadFile() : "";
  for (const archive::ZipEntry& e : PayloadEntries()) {
    if (e.folder) continue;
    const std::string path = InstalledPath(e.name);
    if (e.name == kept) {
      EXPECT_EQ(m.Text(path), "the user's own, read-only");
    } else {
      EXPECT_FALSE(m.Exists(path)) << path << " was left behind";
    }
  }
  EXPECT_FALSE(m.sim->RegistryData().KeyExists(kUninstallKey + "\\NQ Moltravix 3"));
  EXPECT_FALSE(m.Exists(kDesktop + "Moltravix 3.lnk"));
  EXPECT_FALSE(m.Exists(kOptionsFile) && row.name != "options_file_not_writable");
}

INSTANTIATE_TEST_SUITE_P(Sim, InstallerFailures, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace nq::installer::testing
