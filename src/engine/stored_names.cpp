/*
 * Turns stored entry names into output paths and judges names and link targets.
 * NormalizeStoredName gives UTF-8 with "\" separators, and BuildOutputPath uses DropDriveOrRoot to
 * place the name below the destination. ClimbsOutOfTarget and LinkStaysInside count ".."
 * components to decide whether a path reaches above where it is placed.
 */
#include "engine/stored_names.h"

#include <algorithm>

#include "engine/path_parts.h"
#include "os/os.h"

namespace nq::engine {

std::string NormalizeStoredName(std::string_view raw, bool translateOem, bool flaggedUtf8,
                                int oemCodePage) {
  if (raw.empty()) return {};
  std::string name;
  if (flaggedUtf8) {
    name = std::string(raw);
  } else {
    int cp = translateOem ? (oemCodePage != 0 ? oemCodePage : nq::os::OemCodePage())
                          : nq::os::AnsiCodePage();
    name = nq::os::ToUtf8(raw, cp);
  }
  // The separators are unified after the code page conversion, so path helpers working on the
  // result can split on "\" alone.
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

bool HostUsesOemNames(std::uint8_t host) {
  // MS-DOS and OS/2 FAT, HPFS, NTFS, VFAT.
  return host == 0 || host == 6 || host == 11 || host == 14;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t follow = 0;
    if (lead < 0x80) follow = 0;
    else if (lead >= 0xC2 && lead <= 0xDF) follow = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) follow = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) follow = 3;
    else return false;
    // Fails when the lead byte announces more continuation bytes than remain; for example, 0xE0
    // followed by a single byte.
    if (follow > s.size() - i - 1) return false;
    for (std::size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

std::string_view DropDriveOrRoot(std::string_view s) {
  if (s.find(':') != std::string_view::npos) {
    // "C:\x\a.txt" and "C:x\a.txt" both lose their drive.
    const std::size_t firstSlash = s.find('\\');
    // When firstSlash is 2 ("C:\"), three characters go; otherwise two ("C:"). The min keeps the
    // cut inside short strings, so ":" gives "".
    s.remove_prefix(std::min<std::size_t>(firstSlash == 2 ? 3 : 2, s.size()));
  } else if (!s.empty() && s.front() == '\\') {
    s.remove_prefix(1);
  }
  return s;
}

std::string BuildOutputPath(std::string_view s, std::string_view extractDir, bool useStoredDirs) {
  if (s.empty()) return {};
  // The file name is taken after the drive too: "D:rel.txt" gives "rel.txt", not a last
  // component that Windows would read as a path relative to drive D.
  const std::string_view placed = DropDriveOrRoot(s);
  std::string d;
  if (useStoredDirs) {
    d = AppendDirTail(extractDir) + FolderWithTail(placed);
  } else {
    d = std::string(extractDir);
  }
  // A folder with no drive and no leading "\" is rooted. With an empty extractDir and the stored
  // name "a\b.txt", d is "a\", then "\a\", and the result is "\a\b.txt".
  if (d.find(':') == std::string::npos && (d.empty() || d.front() != '\\')) d.insert(0, "\\");
  return AppendDirTail(d) + NamePart(placed);
}

namespace {

// A component Windows reads as ".." (trailing dots and spaces are dropped).
bool IsParentComponent(std::string_view part) {
  // True for a part made only of dots and spaces that contains "..": "... " counts, ". ." does
  // not.
  return !part.empty() && part.find_last_not_of(". ") == std::string_view::npos &&
         part.find("..") != std::string_view::npos;
}

}  // namespace

bool LinkStaysInside(std::string_view storedName, std::string_view target, bool useStoredDirs) {
  if (target.empty() || target.find('\0') != std::string_view::npos) return false;
  if (target.front() == '/' || target.front() == '\\') return false;
  if (target.size() >= 2 && target[1] == ':') return false;
  int depth = 0;
  if (useStoredDirs) {
    const std::string folder = FolderWithTail(DropDriveOrRoot(storedName));
    for (std::size_t start = 0; start < folder.size();) {
      const std::size_t end = folder.find('\\', start);
      const std::string_view part = std::string_view(folder).substr(start, end - start);
      // depth counts the stored folders, which is how many levels the target may climb; "x\y\l"
      // gives 2.
      if (!part.empty() && part != ".") ++depth;
      start = end + 1;
    }
  }
  bool named = false;
  // The <= lets a trailing empty part be visited, and both "/" and "\" split the target.
  for (std::size_t start = 0; start <= target.size();) {
    std::size_t end = target.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view part = target.substr(start, end - start);
    if (IsParentComponent(part)) {
      // Example for a link placed at "x\l": "../a" passes, but "../../a" fails once depth reaches
      // 0, and "a/../b" fails because a name came first.
      if (named || depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    start = end + 1;
  }
  return true;
}

bool ClimbsOutOfTarget(std::string_view name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && name[end] != '\\' && name[end] != '/') ++end;
    std::string_view part = name.substr(start, end - start);
    // Trailing dots and spaces are dropped by Windows, so ".. " and "..." also mean "..".
    std::size_t keep = part.find_last_not_of(". ");
    if (!part.empty() && keep == std::string_view::npos && part.find("..") != std::string_view::npos)
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace nq::engine
