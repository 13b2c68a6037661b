/*
 * Builds the default host by setting every TStorageHost callback to a lambda that forwards to the
 * matching os-layer folder function.
 */
#include "storage/storage_host.h"

#include "os/os.h"

namespace nq::storage {

TStorageHost DefaultStorageHost() {
  TStorageHost host;
  host.ReadShellFolder = [](std::string_view value) { return os::UserShellFolder(value); };
  host.WindowsFolder = [] { return os::WindowsFolder(); };
  host.TempFolder = [] { return os::TempFolder(); };
  host.SystemFolder = [] { return os::SystemFolder(); };
  host.ExecutableFolder = [] { return os::ExecutableFolder(); };
  return host;
}

}  // namespace nq::storage
