/*
 * Writes the product's per-user options file and wraps two shell calls used when an install
 * completes. The options path is the application-data folder with a fixed relative path appended,
 * so that folder must end with a backslash. A failed profile write is thrown as an InstallError
 * rather than returned.
 */
#include "installer/install_error.h"
#include "installer/system_integration.h"

namespace nq::installer {

std::string OptionsFilePath(const std::string& appDataFolder) {
  return appDataFolder + "Nequatra\\NQ Moltravix\\MTOptions.mto";
}

void WriteOptionsFile(Platform& platform, const std::string& appDataFolder, int languageIndex) {
  const std::string path = OptionsFilePath(appDataFolder);
  if (!platform.env.WriteProfileString(path, "Options", "Lang", std::to_string(languageIndex))) {
    throw InstallError("Unable to write to " + path);
  }
}

void BroadcastSettingChange(Platform& platform) {
  platform.shell.BroadcastSettingChange("RegistrySection");
}

std::int32_t SetFolderIcon(Platform& platform, std::string_view folder, std::string_view iconFile,
                           int iconIndex) {
  return platform.shell.SetFolderIconSettings(folder, iconFile, iconIndex);
}

}  // namespace nq::installer
