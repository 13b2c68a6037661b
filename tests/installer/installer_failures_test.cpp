// Installer failures on the simulated machine, one row per thing the system can refuse: each
// ends in one error box with Exit enabled, never in "Install complete" or a silent stop, and
// every product file on disk is either whole or was being written when the user was told.
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A memory disk, filled up, where the first product file goes: its write fails for lack of
// space. (A link to /dev/full would not do: a link at an output path is replaced, never
// written through.) Mounting needs the right to; without it the row is skipped.
bool MountFullDisk(const fs::path& folder) {
  fs::create_directories(folder);
  if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + folder.string() + "' 2>/dev/null").c_str()) != 0)
    return false;
  std::ofstream filler(folder / ".filler", std::ios::binary);
  const std::string block(4096, 'f');
  for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
  }
  return true;
}

void UnmountFullDisk(const fs::path& folder) {
  std::system(("umount '" + folder.string() + "' 2>/dev/null").c_str());
}

struct Row {
  std::string name;
  std::function<void(sim::SimConfig&)> configure;  // before the machine starts
  std::function<void(Machine&)> prepare;           // on the machine's disk, before the run
  std::string errorFirstLine;
  std::string errorDetail;    // what the box ends with
  bool productFilesExpected;  // whether the extraction got as far as writing the product
};

std::vector<Row> Rows() {
  return {
      {"temporary_folder_not_writable", nullptr,
       [](Machine& m) {
         fs::remove_all(m.Native(kTempFolder));
         std::ofstream(m.Native(kTempFolder)) << "a file where the temporary folder should be";
       },
       "The setup files could not be written to the temporary folder.", kTempArchive, false},
      {"disk_full_during_extraction", nullptr,
       [](Machine& m) { MountFullDisk(fs::path(m.Native(InstalledPath(FirstPayloadFile()))).parent_path()); },
       "The files of NQ Moltravix could not be extracted.",
       "Disk full: " + InstalledPath(FirstPayloadFile()), false},  // nothing fits on the full disk
      {"uninstall_key_denied", [](sim::SimConfig& c) { c.readOnlyRegistryKeys = {kUninstallKey}; },
       nullptr, "The shortcuts or the uninstall entry could not be created.",
       "Failed to create key " + kUninstallKey.substr(kUninstallKey.find('\\') + 1),
       true},
      {"options_file_not_writable", nullptr,
       [](Machine& m) { fs::create_directories(m.Native(kOptionsFile)); },
       "Setup could not finish installing NQ Moltravix.", "Unable to write to " + kOptionsFile, true},
      {"start_menu_group_not_creatable", nullptr,
       [](Machine& m) { fs::remove_all(m.Native(kPrograms)); },
       "The shortcuts or the uninstall entry could not be created.", "", true},
  };
}

class InstallerFailures : public SimulatedMachineTest, public ::testing::WithParamInterface<Row> {};

TEST_P(InstallerFailures, EndInTheErrorBoxWithExitEnabled) {
  const Row& row = GetParam();
  sim::SimConfig config = DefaultConfig(FreshRoot());
  if (row.configure) row.configure(config);
  Machine m(config);
  const bool fullDisk = row.name == "disk_full_during_extraction";
  const fs::path fullDiskFolder = fs::path(m.Native(InstalledPath(FirstPayloadFile()))).parent_path();
  if (fullDisk && !MountFullDisk(fullDiskFolder)) GTEST_SKIP() << "no memory disk can be mounted here";
  if (row.prepare && !fullDisk) row.prepare(m);
  struct Unmount {
    bool active;
    fs::path folder;
    ~Unmount() { if (active) UnmountFullDisk(folder); }
  } unmount{fullDisk, fullDiskFolder};

  m.Actions(OrdinaryRun());
  m.Run();

  EXPECT_TRUE(m.installer->outcome().failed);
  EXPECT_FALSE(m.installer->outcome().completed);
  EXPECT_FALSE(m.sim->Stalled()) << m.sim->StallReason();  // the user could click Exit
  EXPECT_TRUE(m.sim->ControlEnabled(ctl::ProgressExit));
  EXPECT_FALSE(m.sim->ControlVisible(ctl::ProgressComplete));
  ASSERT_EQ(m.sim->MessageBoxes().size(), 1u);
  EXPECT_EQ(m.sim->MessageBoxes()[0].rfind("error: " + row.errorFirstLine, 0), 0u)
      << m.sim->MessageBoxes()[0];
  EXPECT_TRUE(m.sim->MessageBoxes()[0].ends_with(row.errorDetail)) << m.sim->MessageBoxes()[0];

  // Each product file is whole, or absent, or the one whose write the error box is about.
  const std::string interrupted = row.name == "disk_full_during_extraction" ? FirstPayloadFile() : "";
  int whole = 0;
  for (const archive::ZipEntry& e : PayloadEntries()) {
    if (e.folder || e.name == interrupted) continue;
    const std::string path = InstalledPath(e.name);
    if (!m.Exists(path)) continue;
    const std::string onDisk = m.Text(path);
    EXPECT_EQ(onDisk, std::string(e.data.begin(), e.data.end())) << path << " is half-written";
    ++whole;
  }
  if (row.productFilesExpected) {
    EXPECT_GT(whole, 0);
  } else {
    EXPECT_EQ(whole, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sim, InstallerFailures, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace nq::installer::testing
