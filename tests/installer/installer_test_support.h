// A simulated machine for the installer tests: a fresh root folder, the licences, the payload
// archive (written from payload/ with the tests' password) in the progress page's form data,
// and an Installer over it. Tests queue the user's actions, run, and read back the machine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "os/os.h"
#include "installer/sim/sim_platform.h"
#include "archive/zip_writer.h"
#include "storage/file_storage.h"
#include "storage/stored_data_frame.h"

namespace nq::installer::testing {

inline constexpr char kTestPassword[] = "Test-payload/password:2026_x";  // 28 characters

// The project's folder: NQ_TEST_DATA_DIR is its tests/data (which need not exist).
inline std::string SourceDir() {
  return std::filesystem::path(NQ_TEST_DATA_DIR).parent_path().parent_path().string();
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const std::string& nativePath) {
  const auto bytes = ReadBytes(nativePath);
  return std::string(bytes.begin(), bytes.end());
}

// The framed form data of a storage holding one file.
inline std::vector<std::uint8_t> FormDataWith(const std::string& name,
                                              std::vector<std::uint8_t> data) {
  storage::TFileStorage storage;
  storage.AddFile(name, std::move(data));
  std::vector<std::uint8_t> container;
  storage.WriteStoredData(container);
  return storage::FrameStoredData(container);
}

// The product's entries, all stored: these tests are about the installer, not the decoders
// (install-sim's checks run the deflated payload of the real build).
inline std::vector<archive::ZipEntry> PayloadEntries() {
  std::vector<archive::ZipEntry> entries = archive::CollectZipEntries(SourceDir() + "/payload", "Moltravix 3");
  for (archive::ZipEntry& e : entries) e.deflate = false;
  return entries;
}

inline std::vector<std::uint8_t> PayloadZip(const std::string& password = kTestPassword) {
  return archive::WriteEncryptedZip(PayloadEntries(), password);
}

inline std::string FreshRoot() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / "nq_app_tests" / name;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root.string();
}

inline sim::SimConfig DefaultConfig(const std::string& root) {
  sim::SimConfig config;
  config.root = root;
  config.rcData["RU_LIS"] = ReadBytes(SourceDir() + "/resources/license_ru.rtf");
  config.rcData["EN_LIS"] = ReadBytes(SourceDir() + "/resources/license_en.rtf");
  config.formData["InstallationWelcomeForm.FileStorage1"] =
      FormDataWith("Description.txt", ReadBytes(SourceDir() + "/resources/Description.txt"));
  config.formData["ProgressForm.ProgrammFilesStorage"] =
      FormDataWith("Setup files.zip", PayloadZip());
  return config;
}

// Tests on a simulated machine. The simulated drives live under a folder through the POSIX
// drive mapping; on Windows the drive letters are the machine's own, so these tests run on POSIX.
class SimulatedMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the simulated drives need the POSIX drive mapping";
#endif
  }
};

// One simulated machine and one run of the installer on it.
struct Machine {
  explicit Machine(sim::SimConfig c, std::string password = kTestPassword,
                   std::vector<std::string> arguments = {}, std::string payloadSha256 = {})
      : config(std::move(c)), root(config.root) {
    sim = std::make_unique<sim::SimPlatform>(config);
    platform = std::make_unique<Platform>(sim->platform());
    installer = std::make_unique<Installer>(
        *platform, InstallerSettings{std::move(password), std::move(arguments),
                                     std::move(payloadSha256)});
  }

  // Queues script lines ("click welcome.next", ...); see tools/install-sim/script.h.
  void Actions(const std::vector<sim::UserAction>& actions) {
    for (const sim::UserAction& a : actions) sim->QueueAction(a);
  }
  void Run() { installer->Run(); }

  std::string Native(const std::string& windowsPath) const {
    std::string native;
    os::ToNativePath(windowsPath, native);
    return native;
  }
  bool Exists(const std::string& windowsPath) const {
    return std::filesystem::exists(Native(windowsPath));
  }
  std::string Text(const std::string& windowsPath) const { return ReadText(Native(windowsPath)); }

  sim::SimConfig config;
  std::string root;
  std::unique_ptr<sim::SimPlatform> sim;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<Installer> installer;
};

// The user's actions, built like the script lines of install-sim.
inline sim::UserAction Click(const ControlId& control) {
  sim::UserAction a;
  a.kind = sim::UserAction::Kind::Click;
  a.control = control;
  a.source = "click " + std::string(control.name);
  return a;
}
inline sim::UserAction ChooseLanguage(int index) {
  sim::UserAction a;
  a.kind = sim::UserAction::Kind::SelectLanguage;
  a.value = index;
  a.source = "language";
  return a;
}
inline sim::UserAction Close(FormId form) {
  sim::UserAction a;
  a.kind = sim::UserAction::Kind::Close;
  a.form = form;
  a.source = "close";
  return a;
}
inline sim::UserAction Answer(const std::string& text) {
  sim::UserAction a;
  a.kind = sim::UserAction::Kind::Answer;
  a.text = text;
  a.source = "answer " + text;
  return a;
}
inline sim::UserAction Browse(const std::string& path, bool cancel = false) {
  sim::UserAction a;
  a.kind = sim::UserAction::Kind::Browse;
  a.text = path;
  a.cancel = cancel;
  a.source = "browse";
  return a;
}
inline sim::UserAction Wait(int ms) {
  sim::UserAction a;
  a.kind = sim::UserAction::Kind::Wait;
  a.value = ms;
  a.source = "wait";
  return a;
}

// Language, OK, Next, Accept, Install, Exit - with `before` inserted before Install.
inline std::vector<sim::UserAction> OrdinaryRun(int language = 1,
                                                std::vector<sim::UserAction> beforeInstall = {}) {
  std::vector<sim::UserAction> a{ChooseLanguage(language), Click(ctl::LanguageOk),
                                 Click(ctl::WelcomeNext), Click(ctl::LicenseAccept)};
  a.insert(a.end(), beforeInstall.begin(), beforeInstall.end());
  a.push_back(Click(ctl::FolderInstall));
  a.push_back(Click(ctl::ProgressExit));
  return a;
}

inline const std::string kProductDir = "C:\\Program Files\\Nequatra\\Moltravix 3\\";
inline const std::string kAppData = "C:\\Users\\User\\AppData\\Roaming\\";
inline const std::string kPrograms =
    "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\";
inline const std::string kDesktop = "C:\\Users\\User\\Desktop\\";
inline const std::string kQuickLaunch =
    "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\";
inline const std::string kTempArchive =
    "C:\\Users\\User\\AppData\\Local\\Temp\\Setup files.zip";

}  // namespace nq::installer::testing
