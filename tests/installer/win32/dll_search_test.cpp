// Libraries come from System32 only once the search is restricted: a DLL beside the program is
// not found by its name, and the system libraries the installer loads at run time come from
// the system folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "installer/win32/dll_function.h"

namespace nq::installer::win32 {
namespace {

std::wstring ModulePath(HMODULE module) {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), DWORD(path.size())));
  return path;
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = wchar_t(towlower(c));
  return s;
}

TEST(DllSearch, ADllBesideTheProgramIsNotFoundByName) {
  const std::filesystem::path beside =
      std::filesystem::path(ModulePath(nullptr)).parent_path() / L"nq_search_probe.dll";
  std::filesystem::copy_file(NQ_PLANTED_DLL, beside,
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(RestrictDllSearch());
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(L"nq_search_probe.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(SystemLibrary(L"nq_search_probe.dll"), nullptr);
  std::filesystem::remove(beside);
}

TEST(DllSearch, SystemLibrariesComeFromTheSystemFolder) {
  RestrictDllSearch();
  wchar_t system[MAX_PATH + 1] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH + 1), 0u);
  for (const wchar_t* name : {L"uxtheme.dll", L"msftedit.dll", L"gdiplus.dll"}) {
    HMODULE m = SystemLibrary(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(Lower(ModulePath(m)), Lower(std::wstring(system) + L"\\" + name));
  }
  EXPECT_EQ(SystemLibrary(L"no such library.dll"), nullptr);
  EXPECT_NE(SystemFunction<FARPROC>(L"uxtheme.dll", "SetWindowTheme"), nullptr);
  EXPECT_EQ(SystemFunction<FARPROC>(L"uxtheme.dll", "NoSuchFunction"), nullptr);
}

}  // namespace
}  // namespace nq::installer::win32
