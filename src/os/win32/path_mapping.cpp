// On Windows the system's paths are the native ones: the mapping is the identity, and the drive
// root only remembered for callers that ask.
#include "os/win32/win32_api.h"

namespace nq::os {
namespace {

std::string& DriveRootStorage() {
  static thread_local std::string root;
  return root;
}

}  // namespace

void SetDriveRoot(std::string nativeRoot) {
  DriveRootStorage() = std::move(nativeRoot);
}

const std::string& DriveRoot() {
  return DriveRootStorage();
}

bool ToNativePath(std::string_view path, std::string& native) {
  native.assign(path);
  if (path.empty()) {
    win32::SetLastFailure(IoError::BadPath, "empty path");
    return false;
  }
  return true;
}

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDeviceName(std::string_view component) {
  // The device is named by what stands before the first dot, trailing spaces ignored.
  std::string base;
  for (char c : component.substr(0, component.find('.'))) base += Upper(c);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace

bool IsUsableFileName(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return true;
  if (component.back() == '.' || component.back() == ' ') return false;
  for (char c : component) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return false;
  }
  return !IsDeviceName(component);
}

std::string FromNativePath(std::string_view native) {
  std::string path(native);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace nq::os
