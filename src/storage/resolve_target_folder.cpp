// The folder that auto-extract and ExtractFile without a destination write to.
#include "storage/file_storage.h"

namespace nq::storage {
namespace {

// Adds a backslash only when the path lacks one, so an empty path becomes "\" and an already
// terminated one is returned unchanged.
std::string WithBackslash(std::string path) {
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

// Only the four registry-backed choices get a Shell Folders value name; every other choice returns
// nullptr and is resolved from the host's folder callbacks.
const char* ShellFolderValue(TToplevelDir dir) {
  switch (dir) {
    case tdDesktop:
      return "Desktop";
    case tdMyDocuments:
      return "Personal";
    case tdMyPictures:
      return "My Pictures";
    case tdAppData:
      return "AppData";
    default:
      return nullptr;
  }
}

}  // namespace

std::string TFileStorage::ResolveTargetFolder(const TExtractTo& extractTo) const {
  // tdNone uses Subdirectory exactly as given, with no base folder and no trailing backslash
  // added.
  if (extractTo.ToplevelDir == tdNone) return extractTo.Subdirectory;

  std::string base;
  if (const char* value = ShellFolderValue(extractTo.ToplevelDir)) {
    // Without a ReadShellFolder callback the base is empty, and WithBackslash below turns it into
    // "\".
    base = host_.ReadShellFolder ? host_.ReadShellFolder(value) : std::string();
  } else {
    const std::string windows =
        WithBackslash(host_.WindowsFolder ? host_.WindowsFolder() : std::string());
    // The Windows folder is the default, so tdWindowsDir and any value without its own case
    // resolve to it.
    base = windows;
    switch (extractTo.ToplevelDir) {
      case tdTempDir:
        base = WithBackslash(host_.TempFolder ? host_.TempFolder() : "");
        break;
      case tdSystemDir:
        base = WithBackslash(host_.SystemFolder ? host_.SystemFolder() : "");
        break;
      case tdMediaDir:
        base = windows + "MEDIA";
        break;
      case tdCursorsDir:
        base = windows + "CURSORS";
        break;
      case tdHelpDir:
        base = windows + "HELP";
        break;
      case tdSamplesDir:
        base = windows + "SAMPLES";
        break;
      case tdProgramFiles:
        // Keeps the drive part of the Windows folder, e.g. "C:\WINDOWS\" gives "C:\Program Files".
        base = windows.substr(0, 3) + "Program Files";
        break;
      case tdCurrentDir:
        base = host_.ExecutableFolder ? host_.ExecutableFolder() : std::string();
        break;
      default:
        break;
    }
  }

  std::string sub = WithBackslash(extractTo.Subdirectory);
  // Leading backslashes are dropped so the join never doubles the separator; "\App" becomes
  // "App\", and an empty Subdirectory ("\" after WithBackslash) becomes empty, leaving just the
  // base.
  sub.erase(0, sub.find_first_not_of('\\'));
  return WithBackslash(base) + sub;
}

}  // namespace nq::storage
