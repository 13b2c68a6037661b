/*
 * Finds the folders the installer needs (Program Files, temp and the user's AppData) from the
 * registry or the environment. Each is returned with one trailing backslash so file names can be
 * appended directly. A missing registry value yields an empty string rather than a lone backslash.
 */
#include "installer/system_integration.h"

namespace nq::installer {

std::string WithTrailingBackslash(std::string path) {
  // "C:\Temp" becomes "C:\Temp\", "C:\Temp\" is unchanged, and an empty string stays empty.
  if (!path.empty() && path.back() != '\\') path.push_back('\\');
  return path;
}

std::string ProgramFilesFolder(Registry& registry) {
  return WithTrailingBackslash(registry
                                   .ReadString(RegistryRoot::LocalMachine,
                                               "Software\\Microsoft\\Windows\\CurrentVersion",
                                               "ProgramFilesDir")
                                   .value_or(std::string()));
}

std::string TempFolder(Environment& env) { return WithTrailingBackslash(env.TempPath()); }

std::string AppDataFolder(Registry& registry) {
  return WithTrailingBackslash(
      registry
          .ReadString(RegistryRoot::CurrentUser,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                      "AppData")
          .value_or(std::string()));
}

}  // namespace nq::installer
