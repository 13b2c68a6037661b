/*
 * Reads and writes the program's surroundings: INI entries, raw data resources embedded in the
 * executable, the temporary folder and the executable's own folder. Resource names are widened
 * before lookup. For form data, the name is first built from the form's name and the component and
 * then upper-cased.
 */
#include <algorithm>
#include <cctype>

#include "installer/win32/wide_text.h"
#include "installer/win32/win32_services.h"

namespace nq::installer::win32 {
namespace {

std::optional<std::vector<std::uint8_t>> RcData(const std::wstring& name) {
  // A null module means the executable the process was started from.
  HRSRC info = FindResourceW(nullptr, name.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!info) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, info);
  const auto* data = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
  const DWORD size = SizeofResource(nullptr, info);
  // The bytes are copied out, so the result does not depend on the resource's memory.
  if (!data) return std::nullopt;
  return std::vector<std::uint8_t>(data, data + size);
}

}  // namespace

bool Win32Environment::WriteProfileString(std::string_view file, std::string_view section,
                                          std::string_view key, std::string_view value) {
  return WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(),
                                    Widen(value).c_str(), Widen(file).c_str()) != 0;
}

std::optional<std::vector<std::uint8_t>> Win32Environment::LoadRcData(std::string_view name) {
  return RcData(Widen(name));
}

std::optional<std::vector<std::uint8_t>> Win32Environment::FormStoredData(
    installer::FormId form, std::string_view component) {
  // Each window's stored-file component keeps its property in a resource named after the
  // window and the component, such as "INSTALLATIONWELCOMEFORM_FILESTORAGE1".
  std::string name = std::string(installer::FormName(form)) + "_" + std::string(component);
  // Each char goes through unsigned char first, since toupper on a negative char is undefined.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char ch) { return char(std::toupper(ch)); });
  return RcData(Widen(name));
}

std::string Win32Environment::TempPath() {
  wchar_t buffer[261] = {};
  const DWORD n = GetTempPathW(261, buffer);
  // A result over 260 is the length the path would need, so a path too long for the buffer yields
  // empty, as does failure.
  if (n == 0 || n > 260) return {};
  return Narrow(buffer);
}

std::string Win32Environment::ExecutableFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  path.resize(n);
  const auto slash = path.find_last_of(L"\\/");
  // Keeps the trailing separator: C:\Setup\setup.exe gives C:\Setup\. A path with no separator
  // gives empty.
  return Narrow(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1));
}

}  // namespace nq::installer::win32
