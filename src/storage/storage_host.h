// What the stored-file component asks of the system beyond the file services of os.h: the
// folders its target choices name. The real Windows host reads the current user's
// "Shell Folders" registry values; the simulated Windows supplies its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nq::storage {

struct TStorageHost {
  // The string value valueName ("Desktop", "Personal", "My Pictures", "AppData") under
  // HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders, read
  // as the text up to the first NUL of at most 1,024 bytes; empty when it cannot be read.
  std::function<std::string(std::string_view valueName)> ReadShellFolder;
  // Well-known folders, each ending with "\".
  std::function<std::string()> WindowsFolder;
  std::function<std::string()> TempFolder;
  std::function<std::string()> SystemFolder;
  std::function<std::string()> ExecutableFolder;
};

// Folders from the OS layer; the shell folders from the current user's registry on Windows
// (empty elsewhere).
TStorageHost DefaultStorageHost();

}  // namespace nq::storage
