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

std::string FromNativePath(std::string_view native) {
  std::string path(native);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace nq::os
