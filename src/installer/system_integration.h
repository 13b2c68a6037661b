// How the installer changes the user's system beyond the product files: shortcuts, the
// uninstall entry, the options file, the broadcast, the folder icon; and the three folder
// lookups the other steps build their paths from. Failures that end the caller's step sequence
// are raised as InstallError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/platform.h"

namespace nq::installer {

// ---- Well-known folders: each ends with "\" unless empty ----
std::string ProgramFilesFolder(Registry& registry);
std::string TempFolder(Environment& env);
std::string AppDataFolder(Registry& registry);
std::string WithTrailingBackslash(std::string path);  // unchanged when empty

// ---- Shortcuts ----
// The ".lnk" file a link path stands for: its extension (from the last "." of the last path
// component) replaced by ".lnk", or ".lnk" appended.
std::string LinkFileName(std::string_view linkPath);
// The first of `linkFile`, "<stem>(1).lnk", "<stem>(2).lnk", ... that does not exist.
std::string FreeLinkFileName(const std::string& linkFile);
// A link to `target` (working folder: the target's folder, "\" included). Never reports.
void CreateShortcut(Platform& platform, std::string_view target, std::string_view linkPath,
                    std::string_view description, std::string_view arguments);
// The four links of the Start-menu group "NQ Moltravix 3" (the group folder is created when
// missing; InstallError when it cannot be).
void CreateStartMenuGroup(Platform& platform, const std::string& destinationFolder);
void CreateDesktopShortcut(Platform& platform, const std::string& destinationFolder);
// The quick-launch link "Moltravix 3" of the install run; older links stay.
void CreateQuickLaunchShortcut(Platform& platform, const std::string& destinationFolder,
                               const std::string& appDataFolder);

// ---- Uninstall entry ----
inline constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view kProductKeyName = "NQ Moltravix 3";
// Writes DisplayIcon, DisplayName and UninstallString (the command quoted, so that a path with
// spaces cannot start another program). InstallError on any registry failure.
void RegisterUninstallEntry(Platform& platform, const std::string& destinationFolder,
                            std::string_view displayName, std::string_view uninstallCommand);
// Beside the entry, what Programs and Features shows: DisplayVersion, Publisher,
// InstallLocation, EstimatedSize (KB), QuietUninstallString (quoted, with /S), NoModify and
// NoRepair. InstallError on any registry failure.
void RegisterUninstallDetails(Platform& platform, const std::string& destinationFolder,
                              std::uint32_t estimatedSizeKb);
// `command` in double quotes (unchanged when it is already quoted).
std::string QuotedCommand(std::string_view command);

// ---- Options file, broadcast, folder icon ----
std::string OptionsFilePath(const std::string& appDataFolder);
// Writes [Options] Lang=<index>; InstallError "Unable to write to <path>" on failure.
void WriteOptionsFile(Platform& platform, const std::string& appDataFolder, int languageIndex);
void BroadcastSettingChange(Platform& platform);
std::int32_t SetFolderIcon(Platform& platform, std::string_view folder, std::string_view iconFile,
                           int iconIndex);

}  // namespace nq::installer
