/*
 * Maps the reported Windows version to a numbered class with a display name, and checks the
 * caller's token for the built-in Administrators group. Failed version queries and unrecognised
 * versions fall into class 0, "Unknown". The group check reads the thread's token and falls back
 * to the process token only when the thread has none.
 */
#include "installer/os_checks.h"

#include <array>

namespace nq::installer {
namespace {

constexpr std::array<std::string_view, 8> kOsNames{
    "Unknown",      "Windows 95",   "Windows 98",   "Windows ME",
    "Windows NT 3", "Windows NT 4", "Windows 2000", "Windows XP",
};

constexpr std::uint32_t kErrorNoToken = 1008;
constexpr std::uint32_t kPlatformNt = 2;
// The buffer first offered for the group list; a larger one is taken when the system says so.
constexpr std::uint32_t kInitialGroupsBuffer = 1024;

}  // namespace

OsClass GetOsClass(System& system) {
  const std::optional<OsVersion> v = system.Version();
  if (!v) return 0;
  switch (v->major) {
    case 3: return 4;
    case 4:
      // Major 4, minor 0 is NT 4 on the NT platform and Windows 95 otherwise. For example, 4.10
      // gives class 2.
      if (v->minor == 0) return v->platformId == kPlatformNt ? 5 : 1;
      if (v->minor == 10) return 2;
      if (v->minor == 90) return 3;
      return 0;
    case 5:
      if (v->minor == 0) return 6;
      if (v->minor == 1) return 7;
      return 0;
    default: return 0;
  }
}

std::string_view OsClassName(OsClass osClass) {
  // Classes outside 0..7, such as -1, get the "Unknown" name.
  if (osClass < 0 || osClass >= static_cast<int>(kOsNames.size())) return kOsNames[0];
  return kOsNames[static_cast<std::size_t>(osClass)];
}

std::string_view GetOsName(System& system) { return OsClassName(GetOsClass(system)); }

bool IsRefusedOsName(std::string_view name) {
  // Classes 1 to 6 are refused, so only "Unknown" and "Windows XP" pass. For example, version 6.0
  // falls to class 0 and is not refused.
  for (int c = 1; c <= 6; ++c) {
    if (name == OsClassName(c)) return true;
  }
  return false;
}

bool IsAdministrator(System& system) {
  TokenOpenResult opened = system.OpenThreadToken();
  if (!opened.token && opened.lastError == kErrorNoToken) opened = system.OpenProcessToken();
  if (!opened.token) return false;

  AccessToken::GroupsResult groups = opened.token->ReadGroups(kInitialGroupsBuffer);
  // A second read uses the size the system reported, but only when that size is larger than the
  // first buffer.
  if (!groups.ok && groups.requiredBytes > kInitialGroupsBuffer) {
    groups = opened.token->ReadGroups(groups.requiredBytes);
  }
  opened.token.reset();
  if (!groups.ok) return false;

  const SecurityId administrators{5, {32, 544}};
  for (const SecurityId& sid : groups.groups) {
    if (sid == administrators) return true;
  }
  return false;
}

}  // namespace nq::installer
