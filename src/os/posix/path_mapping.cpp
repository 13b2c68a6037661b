// Windows-form paths to native POSIX paths and back.
#include <algorithm>
#include <string>

#include "os/os.h"
#include "os/posix/posix_errors.h"

namespace nq::os {
namespace {

std::string& DriveRootStorage() {
  static thread_local std::string root;  // per thread: tests may map drives independently
  return root;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void SetDriveRoot(std::string nativeRoot) {
  while (nativeRoot.size() > 1 && nativeRoot.back() == '/') nativeRoot.pop_back();
  DriveRootStorage() = std::move(nativeRoot);
}

const std::string& DriveRoot() { return DriveRootStorage(); }

bool ToNativePath(std::string_view path, std::string& native) {
  native.clear();
  if (path.empty()) {
    SetLastIoError(IoError::BadPath, "empty path");
    return false;
  }
  std::string_view rest = path;
  if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == ':') {
    if (DriveRoot().empty()) {
      SetLastIoError(IoError::BadPath,
                     "drive-letter path without a drive root: " + std::string(path));
      return false;
    }
    char letter = rest[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    native = DriveRoot() + "/" + letter;
    rest.remove_prefix(2);
    if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') native += '/';
  } else if (rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\') {
    SetLastIoError(IoError::BadPath, "network paths are not supported: " + std::string(path));
    return false;
  }
  const std::size_t start = native.size();
  native += rest;
  std::replace(native.begin() + static_cast<std::ptrdiff_t>(start), native.end(), '\\', '/');
  return true;
}

bool IsUsableFileName(std::string_view) { return true; }

std::string FromNativePath(std::string_view native) {
  std::string path;
  const std::string& root = DriveRoot();
  if (!root.empty() && native.size() >= root.size() + 2 && native.substr(0, root.size()) == root &&
      native[root.size()] == '/' && IsDriveLetter(native[root.size() + 1]) &&
      (native.size() == root.size() + 2 || native[root.size() + 2] == '/')) {
    path += native[root.size() + 1];
    path += ':';
    native.remove_prefix(root.size() + 2);
  }
  for (char c : native) path += (c == '/') ? '\\' : c;
  if (path.size() == 2 && path[1] == ':') path += '\\';
  return path;
}

}  // namespace nq::os
