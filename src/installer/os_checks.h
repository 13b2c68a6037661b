// The admission checks made while the language window is created: the Windows version class
// and membership of the built-in Administrators group.
#pragma once

#include <string_view>

#include "installer/platform.h"

namespace nq::installer {

// 0 "Unknown", 1 "Windows 95", 2 "Windows 98", 3 "Windows ME", 4 "Windows NT 3",
// 5 "Windows NT 4", 6 "Windows 2000", 7 "Windows XP".
using OsClass = int;

OsClass GetOsClass(System& system);
std::string_view OsClassName(OsClass osClass);
std::string_view GetOsName(System& system);
// True for the six names under which the installer refuses to run.
bool IsRefusedOsName(std::string_view name);

// Whether the built-in Administrators group (S-1-5-32-544) is among the token's groups, deny-only
// groups included. The group list is read into a buffer sized from the system's answer.
bool IsAdministrator(System& system);

}  // namespace nq::installer
