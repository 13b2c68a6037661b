/*
 * Builds the product's shortcuts: a Start Menu group, a desktop link and a Quick Launch link. Each
 * one goes through CreateShortcut, which fills a shell link spec with the target's own folder as
 * the working directory. It then saves the link under a ".lnk" name that FreeLinkFileName makes
 * unique. The group's four links and the desktop link are deleted first, so a reinstall replaces
 * them instead of adding numbered copies; the Quick Launch link is not deleted first.
 */
#include <array>

#include "installer/form_ids.h"
#include "installer/install_error.h"
#include "installer/system_integration.h"
#include "os/os.h"

namespace nq::installer {
namespace {

// Keeps the trailing separator, so "C:\Prog\App.exe" gives "C:\Prog\"; a path with no "\" or ":"
// gives "".
std::string FolderPart(std::string_view path) {
  const std::size_t sep = path.find_last_of("\\:");
  return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

void DeleteIfExists(const std::string& path) {
  if (os::FileExists(path)) os::DeleteFile(path);  // a failed delete is ignored
}

}  // namespace

std::string LinkFileName(std::string_view linkPath) {
  // Searches for a dot, "\" and ":" together so a dot inside a folder name is not taken for an
  // extension: "C:\v1.2\Help" stops at "\" and gets ".lnk" appended, while "Site.url" becomes
  // "Site.lnk".
  const std::size_t dot = linkPath.find_last_of(".\\:");
  if (dot != std::string_view::npos && linkPath[dot] == '.') {
    return std::string(linkPath.substr(0, dot)) + ".lnk";
  }
  return std::string(linkPath) + ".lnk";
}

std::string FreeLinkFileName(const std::string& linkFile) {
  if (!os::FileExists(linkFile)) return linkFile;
  // Drops the last four characters as the ".lnk" suffix; if "A.lnk" is taken it tries "A(1).lnk",
  // then "A(2).lnk", until one is free.
  const std::string stem = linkFile.substr(0, linkFile.size() >= 4 ? linkFile.size() - 4 : 0);
  for (unsigned long n = 1;; ++n) {
    std::string candidate = stem + "(" + std::to_string(n) + ").lnk";
    if (!os::FileExists(candidate)) return candidate;
  }
}

void CreateShortcut(Platform& platform, std::string_view target, std::string_view linkPath,
                    std::string_view description, std::string_view arguments) {
  ShellLinkSpec link;
  link.target = target;
  link.arguments = arguments;
  link.workingDir = FolderPart(target);
  link.description = description;
  platform.shell.SaveShellLink(link, FreeLinkFileName(LinkFileName(linkPath)));
}

void CreateStartMenuGroup(Platform& platform, const std::string& destinationFolder) {
  const std::optional<std::string> programs =
      platform.shell.SpecialFolderPath(SpecialFolder::Programs, FormId::ProgressForm);
  const std::string group = programs ? *programs + "\\NQ Moltravix 3" : std::string();
  // A group folder that neither exists nor can be made stops the run with an InstallError that
  // names it.
  if (!os::DirectoryExists(group) && !os::CreateDir(group)) {
    throw InstallError("Unable to create directory " + group);
  }
  for (const char* name : {"Moltravix 3.lnk", "Help.lnk", "Moltravix WebSite.lnk",
                           "Uninstall.lnk"}) {
    // The old links go first so the new ones keep their plain names rather than getting a "(n)"
    // suffix.
    DeleteIfExists(group + "\\" + name);
  }
  struct Link {
    const char* name;
    const char* target;
    const char* description;
  };
  constexpr std::array<Link, 4> kLinks{{
      {"Moltravix 3", "Moltravix3.exe", "NQ Moltravix v3.0"},
      {"Help", "Help.exe", "Help file"},
      {"Moltravix WebSite", "Moltravix WebSite.url", "Moltravix WebSite"},
      {"Uninstall", "Uninstall.exe", "Uninstall NQ Moltravix 3"},
  }};
  for (const Link& l : kLinks) {
    // DestinationFolder ends with "\", so file names are appended to it directly.
    CreateShortcut(platform, destinationFolder + l.target, group + "\\" + l.name, l.description,
                   "");
  }
}

void CreateDesktopShortcut(Platform& platform, const std::string& destinationFolder) {
  const std::string desktop =
      platform.shell.SpecialFolderPath(SpecialFolder::Desktop, FormId::ProgressForm)
          .value_or(std::string());
  DeleteIfExists(desktop + "\\Moltravix 3.lnk");
  CreateShortcut(platform, destinationFolder + "Moltravix3.exe", desktop + "\\Moltravix 3",
                 "NQ Moltravix v3.0", "");
}

void CreateQuickLaunchShortcut(Platform& platform, const std::string& destinationFolder,
                               const std::string& appDataFolder) {
  // appDataFolder must end with "\", since the sub-path is appended directly.
  CreateShortcut(platform, destinationFolder + "Moltravix3.exe",
                 appDataFolder + "Microsoft\\Internet Explorer\\Quick Launch\\Moltravix 3",
                 "Moltravix 3", "");
}

}  // namespace nq::installer
