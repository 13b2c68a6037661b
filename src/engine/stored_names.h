// From an entry's stored name to the path of its output file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nq::engine {

// General-purpose flag bit 11: the stored name is UTF-8.
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;

// The stored name as the engine uses it: UTF-8, "\" as separator, nothing else changed.
// A name flagged UTF-8 is taken as it is; otherwise it is converted from the OEM code page
// when translateOem is true, else from the ANSI code page. codePage 0 = the system's.
std::string NormalizeStoredName(std::string_view raw, bool translateOem, bool flaggedUtf8 = false,
                                int oemCodePage = 0);

// Host systems of the "version made by" field whose names are in an OEM code page.
bool HostUsesOemNames(std::uint8_t hostSystem);

bool IsValidUtf8(std::string_view bytes);

// The output path of a stored name below extractDir (which ends in "\"): a drive or leading
// "\" of the stored name is dropped; the stored folders are kept when useStoredDirs is true.
// Empty for an empty stored name.
std::string BuildOutputPath(std::string_view storedName, std::string_view extractDir,
                            bool useStoredDirs);

// The stored name without a drive ("C:\x" and "C:x" give "x") or, failing that, without one
// leading "\": the part that BuildOutputPath places below the destination.
std::string_view DropDriveOrRoot(std::string_view storedName);

// True when a name has a ".." component (also written "... " or ".. ", which Windows reads as
// ".."), so that it could lead outside the folder it is placed in.
bool ClimbsOutOfTarget(std::string_view name);

// Whether a symbolic link with this target, placed at storedName below the destination (in
// its stored folders when useStoredDirs), leads to a place inside the destination. Refused:
// an empty or absolute target (also with a drive), one that climbs above the destination, and
// one that climbs after naming something (that something may be another link, which would
// make the climb start elsewhere).
bool LinkStaysInside(std::string_view storedName, std::string_view target, bool useStoredDirs);

}  // namespace nq::engine
