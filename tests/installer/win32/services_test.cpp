// The Win32 services behind the installer's platform interface, against the real API.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "installer/win32/wide_text.h"
#include "installer/win32/win32_services.h"

namespace nq::installer::win32 {
namespace {

// Each test runs with COM initialised and a scratch folder under the temp path whose name carries
// the process id. TearDown deletes the folder and the HKCU test key tree, then closes COM, so
// every registry test starts with its key absent.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    dir_ = std::wstring(temp) + L"nq_installer_win32_tests_" + std::to_wstring(GetCurrentProcessId());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Nequatra Tests");
    CoUninitialize();
  }
  // The services take narrow paths, so names are joined onto the wide scratch folder and narrowed
  // here.
  std::string Path(const std::wstring& name) const { return Narrow(dir_ + L"\\" + name); }

  std::wstring dir_;
};

TEST_F(ServicesTest, WideTextKeepsCyrillic) {
  const std::string text = "Установка NQ Moltravix";
  EXPECT_EQ(Narrow(Widen(text)), text);
  // The result is 22 wide characters: the nine Cyrillic letters of the first word each widen to
  // one character, plus two spaces, NQ and Moltravix.
  EXPECT_EQ(Widen(text).size(), 22u);
  EXPECT_TRUE(Widen("").empty());
}

TEST_F(ServicesTest, RegistryWritesAndReadsStrings) {
  Win32Registry registry;
  const std::string key = "Software\\Nequatra Tests\\Uninstall\\NQ Moltravix 3";
  // Reading an absent key or value gives an empty result. A value write needs the key to exist
  // first, through CreateKey.
  EXPECT_FALSE(registry.ReadString(installer::RegistryRoot::CurrentUser, key, "DisplayName"));
  EXPECT_FALSE(registry.WriteString(installer::RegistryRoot::CurrentUser, key, "DisplayName", "x"))
      << "a missing key is not created by a value write";
  ASSERT_TRUE(registry.CreateKey(installer::RegistryRoot::CurrentUser, key));
  // The value mixes Cyrillic with a backslash, so the round trip checks that both survive.
  ASSERT_TRUE(registry.WriteString(installer::RegistryRoot::CurrentUser, key, "DisplayName",
                                   "Программа C:\\Путь"));
  EXPECT_EQ(registry.ReadString(installer::RegistryRoot::CurrentUser, key, "DisplayName"),
            "Программа C:\\Путь");
  EXPECT_FALSE(registry.ReadString(installer::RegistryRoot::CurrentUser, key, "Missing"));
}

TEST_F(ServicesTest, RegistryWritesNumbers) {
  Win32Registry registry;
  const std::string key = "Software\\Nequatra Tests\\Numbers";
  EXPECT_FALSE(registry.WriteDword(installer::RegistryRoot::CurrentUser, key, "NoModify", 1));
  ASSERT_TRUE(registry.CreateKey(installer::RegistryRoot::CurrentUser, key));
  ASSERT_TRUE(registry.WriteDword(installer::RegistryRoot::CurrentUser, key, "EstimatedSize",
                                  0x12345678));
  // The number is read back through the raw API with RRF_RT_ANY, so the stored type is reported as
  // it is and must be REG_DWORD.
  DWORD value = 0, size = sizeof value, type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, Widen(key).c_str(), L"EstimatedSize", RRF_RT_ANY,
                         &type, &value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_FALSE(registry.ReadString(installer::RegistryRoot::CurrentUser, key, "EstimatedSize"))
      << "a number is not a string";
}

// Rewriting Lang replaces its value in place. The Other section written first is still readable
// afterwards through the system's own profile reader.
TEST_F(ServicesTest, ProfileWriterKeepsOtherKeys) {
  Win32Environment env;
  const std::string file = Path(L"MTOptions.mto");
  ASSERT_TRUE(env.WriteProfileString(file, "Other", "Keep", "yes"));
  ASSERT_TRUE(env.WriteProfileString(file, "Options", "Lang", "0"));
  ASSERT_TRUE(env.WriteProfileString(file, "Options", "Lang", "1"));
  wchar_t value[16] = {};
  GetPrivateProfileStringW(L"Options", L"Lang", L"", value, 16, Widen(file).c_str());
  EXPECT_STREQ(value, L"1");
  GetPrivateProfileStringW(L"Other", L"Keep", L"", value, 16, Widen(file).c_str());
  EXPECT_STREQ(value, L"yes");
}

TEST_F(ServicesTest, FoldersAndResources) {
  Win32Environment env;
  // Both folders end in a backslash, so file names can be appended directly. The test executable
  // holds neither the licence resource nor the form's stored data, so both lookups come back
  // empty.
  EXPECT_EQ(env.TempPath().back(), '\\');
  EXPECT_EQ(env.ExecutableFolder().back(), '\\');
  EXPECT_FALSE(env.LoadRcData("RU_LIS")) << "the test program carries no licence";
  EXPECT_FALSE(env.FormStoredData(installer::FormId::ProgressForm, "ProgrammFilesStorage"));
}

TEST_F(ServicesTest, ShellLinkReadsBackItsTarget) {
  Win32Windows windows(GetModuleHandleW(nullptr));
  Win32Shell shell(windows);
  // An ASCII target: Wine's link files keep the target in the ANSI code page only.
  const std::string target = Path(L"Moltravix3.exe");
  std::ofstream(std::filesystem::path(Widen(target))) << "x";
  const std::string link = Path(L"Ярлык.lnk");
  // The link is saved with the target, an empty second field, the working folder and the
  // description. It is then reopened through IShellLinkW and IPersistFile so each field can be
  // read back.
  ASSERT_TRUE(shell.SaveShellLink({target, "", Narrow(dir_) + "\\", "Запуск NQ Moltravix"}, link));
  IShellLinkW* shell_link = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkW, reinterpret_cast<void**>(&shell_link))));
  IPersistFile* file = nullptr;
  ASSERT_TRUE(SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  ASSERT_TRUE(SUCCEEDED(file->Load(Widen(link).c_str(), STGM_READ)));
  wchar_t buffer[MAX_PATH] = {};
  // SLGP_RAWPATH returns the path as stored, without expanding environment variables.
  shell_link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
  EXPECT_EQ(Narrow(buffer), target);
  shell_link->GetDescription(buffer, MAX_PATH);
  EXPECT_EQ(Narrow(buffer), "Запуск NQ Moltravix");
  shell_link->GetWorkingDirectory(buffer, MAX_PATH);
  EXPECT_EQ(Narrow(buffer), Narrow(dir_) + "\\");
  // Both interfaces are released here, before TearDown's CoUninitialize.
  file->Release();
  shell_link->Release();
}

TEST_F(ServicesTest, FolderIconSettingsWriteDesktopIni) {
  Win32Windows windows(GetModuleHandleW(nullptr));
  Win32Shell shell(windows);
  const std::string folder = Path(L"Moltravix 3");
  std::filesystem::create_directories(Widen(folder));
  // A result of 0 is expected here. The icon library's name must then appear in the desktop.ini
  // written inside the folder.
  EXPECT_EQ(shell.SetFolderIconSettings(folder, folder + "\\MTIcons.dll", 0), 0);
  std::ifstream ini(std::filesystem::path(Widen(folder + "\\desktop.ini")));
  std::string text((std::istreambuf_iterator<char>(ini)), {});
  EXPECT_NE(text.find("MTIcons.dll"), std::string::npos) << text;
}

TEST_F(ServicesTest, ProcessListHoldsThisProgram) {
  Win32System system;
  auto list = system.Processes();
  ASSERT_TRUE(list);
  const DWORD self = GetCurrentProcessId();
  // The current process is found by its id, and its executable name must contain the test
  // program's name.
  auto it = std::find_if(list->begin(), list->end(),
                         [&](const installer::ProcessEntry& e) { return e.processId == self; });
  ASSERT_NE(it, list->end());
  EXPECT_NE(it->exeFile.find("nq_installer_win32_tests"), std::string::npos) << it->exeFile;
}

TEST_F(ServicesTest, TokenGroupsNeedTheSizeTheSystemAsksFor) {
  Win32System system;
  auto thread = system.OpenThreadToken();
  EXPECT_FALSE(thread.token) << "no impersonation here";
  // With no impersonation the thread has no token, and 1008 is ERROR_NO_TOKEN.
  EXPECT_EQ(thread.lastError, 1008u);
  auto process = system.OpenProcessToken();
  ASSERT_TRUE(process.token);
  // This takes two calls. With 8 bytes the read fails and reports the size needed, and a second
  // call with exactly that size succeeds.
  auto small = process.token->ReadGroups(8);
  EXPECT_FALSE(small.ok);
  ASSERT_GT(small.requiredBytes, 8u);
  auto full = process.token->ReadGroups(small.requiredBytes);
  ASSERT_TRUE(full.ok);
  EXPECT_FALSE(full.groups.empty());
  // 15 is the largest number of sub-authorities a SID can hold.
  for (const auto& g : full.groups) EXPECT_LE(g.subAuthorities.size(), 15u);
}

TEST_F(ServicesTest, VersionAndWaits) {
  Win32System system;
  auto version = system.Version();
  ASSERT_TRUE(version);
  EXPECT_GE(version->major, 5u);
  // Platform id 2 is VER_PLATFORM_WIN32_NT.
  EXPECT_EQ(version->platformId, 2u);
  auto event = system.CreateWaitEvent();
  const std::uint32_t start = system.TickCount();
  EXPECT_EQ(system.WaitForEventOrInput(*event, 50), installer::WaitOutcome::Timeout);
  // The event is never signalled, so the 50 ms wait times out. Checking for 40 rather than 50
  // allows for the tick count's coarse steps.
  EXPECT_GE(system.TickCount() - start, 40u);
}

}  // namespace
}  // namespace nq::installer::win32
