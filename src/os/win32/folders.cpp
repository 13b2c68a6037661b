// Well-known folders with the Windows API, each ending with "\".
#include "os/win32/win32_api.h"

namespace nq::os {
namespace {

std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

// Calls query(buffer, size) (returning the length needed or written, 0 on failure) with a
// buffer that grows until the answer fits.
template <typename Query>
std::string QueryFolder(Query query) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = query(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return WithBackslash(win32::Narrow(std::wstring_view(buffer.data(), n)));
    buffer.resize(n + 1);
  }
}

}  // namespace

std::string TempFolder() {
  return QueryFolder([](wchar_t* b, DWORD n) { return GetTempPathW(n, b); });
}

std::string WindowsFolder() {
  return QueryFolder(
      [](wchar_t* b, DWORD n) { return static_cast<DWORD>(GetWindowsDirectoryW(b, n)); });
}

std::string SystemFolder() {
  return QueryFolder(
      [](wchar_t* b, DWORD n) { return static_cast<DWORD>(GetSystemDirectoryW(b, n)); });
}

std::string CurrentFolder() {
  return QueryFolder([](wchar_t* b, DWORD n) { return GetCurrentDirectoryW(n, b); });
}

std::string UserShellFolder(std::string_view valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                    0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  wchar_t buffer[512] = {};  // 1,024 bytes
  DWORD size = sizeof buffer - sizeof(wchar_t);  // room for a closing NUL the value may lack
  DWORD type = 0;
  const LONG result = RegQueryValueExW(key, win32::Wide(valueName).c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return win32::Narrow(std::wstring_view(buffer, wcsnlen(buffer, size / sizeof(wchar_t))));
}

std::string ExecutableFolder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return CurrentFolder();
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return WithBackslash(win32::Narrow(buffer.substr(0, buffer.find_last_of(L"\\/"))));
}

}  // namespace nq::os
