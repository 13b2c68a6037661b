/*
 * Wraps the registry API for two roots: LocalMachine maps to HKEY_LOCAL_MACHINE and any other
 * value to HKEY_CURRENT_USER. Every call except DeleteKey opens its key into a KeyOwner, which
 * closes the key when the call returns. Failures come back as false or an empty optional, never as
 * an error code.
 */
#include "installer/win32/wide_text.h"
#include "installer/win32/win32_services.h"

namespace nq::installer::win32 {
namespace {

HKEY Root(installer::RegistryRoot root) {
  return root == installer::RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Holds one opened key and closes it on scope exit, so early returns never leave a handle open.
// Out hands its slot to the open or create call that fills it.
class KeyOwner {
 public:
  ~KeyOwner() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::optional<std::string> Win32Registry::ReadString(installer::RegistryRoot root, std::string_view key,
                                                     std::string_view name) {
  KeyOwner k;
  // A missing key, or one that cannot be read, returns empty.
  if (RegOpenKeyExW(Root(root), Widen(key).c_str(), 0, KEY_READ, k.Out()) != ERROR_SUCCESS)
    return std::nullopt;
  const std::wstring value_name = Widen(name);
  DWORD type = 0, size = 0;
  // The first query passes no buffer and learns only the type and byte size. Only string and
  // expandable-string values are accepted, and expandable ones are returned unexpanded.
  if (RegQueryValueExW(k.Get(), value_name.c_str(), nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  // One extra character leaves room for a terminator the stored data may lack: 10 bytes give 5 + 1
  // = 6 characters.
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  size = DWORD(data.size() * sizeof(wchar_t));
  if (RegQueryValueExW(k.Get(), value_name.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // Cuts at the first NUL, dropping the terminator and anything after it; with no NUL the whole
  // buffer is kept.
  data.resize(data.find(L'\0') == std::wstring::npos ? data.size() : data.find(L'\0'));
  return Narrow(data);
}

bool Win32Registry::CreateKey(installer::RegistryRoot root, std::string_view key) {
  KeyOwner k;
  // Creates the key, or opens it if it exists, and creates any missing parent keys. The handle is
  // closed at once.
  return RegCreateKeyExW(Root(root), Widen(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, k.Out(), nullptr) == ERROR_SUCCESS;
}

bool Win32Registry::WriteString(installer::RegistryRoot root, std::string_view key,
                                std::string_view name, std::string_view value) {
  KeyOwner k;
  // The key must already exist: the writes open it and never create it, unlike CreateKey.
  if (RegOpenKeyExW(Root(root), Widen(key).c_str(), 0, KEY_SET_VALUE, k.Out()) != ERROR_SUCCESS)
    return false;
  const std::wstring data = Widen(value);
  // The byte count includes the terminating NUL, as REG_SZ data expects.
  return RegSetValueExW(k.Get(), Widen(name).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(data.c_str()),
                        DWORD((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool Win32Registry::WriteDword(installer::RegistryRoot root, std::string_view key,
                               std::string_view name, std::uint32_t value) {
  KeyOwner k;
  if (RegOpenKeyExW(Root(root), Widen(key).c_str(), 0, KEY_SET_VALUE, k.Out()) != ERROR_SUCCESS)
    return false;
  const DWORD data = value;
  return RegSetValueExW(k.Get(), Widen(name).c_str(), 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

bool Win32Registry::KeyExists(installer::RegistryRoot root, std::string_view key) {
  KeyOwner k;
  return RegOpenKeyExW(Root(root), Widen(key).c_str(), 0, KEY_READ, k.Out()) == ERROR_SUCCESS;
}

std::optional<std::uint32_t> Win32Registry::ReadDword(installer::RegistryRoot root,
                                                      std::string_view key,
                                                      std::string_view name) {
  KeyOwner k;
  if (RegOpenKeyExW(Root(root), Widen(key).c_str(), 0, KEY_READ, k.Out()) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0, data = 0, size = sizeof data;
  // Accepts only a REG_DWORD value of exactly four bytes. Any other type or size gives empty.
  if (RegQueryValueExW(k.Get(), Widen(name).c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof data)
    return std::nullopt;
  return data;
}

bool Win32Registry::DeleteValue(installer::RegistryRoot root, std::string_view key,
                                std::string_view name) {
  KeyOwner k;
  if (RegOpenKeyExW(Root(root), Widen(key).c_str(), 0, KEY_SET_VALUE, k.Out()) != ERROR_SUCCESS)
    return false;
  return RegDeleteValueW(k.Get(), Widen(name).c_str()) == ERROR_SUCCESS;
}

bool Win32Registry::DeleteKey(installer::RegistryRoot root, std::string_view key) {
  // RegDeleteKeyW removes only a key without subkeys, so a key that has any makes this return
  // false.
  return RegDeleteKeyW(Root(root), Widen(key).c_str()) == ERROR_SUCCESS;
}

}  // namespace nq::installer::win32
