// Well-known folders on POSIX, in the system's (Windows) path form.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "os/os.h"

namespace nq::os {
namespace {

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

}  // namespace

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return WithSlash(FromNativePath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"));
}

// Without a drive root there is no Windows folder to speak of.
std::string WindowsFolder() { return DriveRoot().empty() ? std::string() : "C:\\Windows\\"; }

std::string SystemFolder() {
  return DriveRoot().empty() ? std::string() : "C:\\Windows\\System32\\";
}

std::string ExecutableFolder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return CurrentFolder();
  std::string exe(buf, static_cast<std::size_t>(n));
  return WithSlash(FromNativePath(exe.substr(0, exe.find_last_of('/'))));
}

std::string UserShellFolder(std::string_view) { return {}; }

std::string CurrentFolder() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return {};
  return WithSlash(FromNativePath(buf));
}

}  // namespace nq::os
