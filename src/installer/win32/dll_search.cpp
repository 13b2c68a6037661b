#include <string>

#include "installer/win32/dll_function.h"

namespace nq::installer::win32 {
namespace {

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

std::wstring SystemFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const UINT n = GetSystemDirectoryW(path, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? std::wstring(path, n) : std::wstring();
}

}  // namespace

bool RestrictDllSearch() {
  using SetDefault = BOOL(WINAPI*)(DWORD);
  const auto setDefault = DllFunction<SetDefault>(L"kernel32.dll", "SetDefaultDllDirectories");
  const bool restricted = setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");  // no current folder either, also where the call above is missing
  return restricted;
}

HMODULE SystemLibrary(const wchar_t* name) {
  // By name with the System32-only search: the manifest's side-by-side redirection still
  // applies (common controls 6), the program's folder never does.
  if (HMODULE m = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return m;
  if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  // A Windows without the search flags: by full path.
  const std::wstring folder = SystemFolder();
  if (folder.empty()) return nullptr;
  return LoadLibraryW((folder + L"\\" + name).c_str());
}

}  // namespace nq::installer::win32
