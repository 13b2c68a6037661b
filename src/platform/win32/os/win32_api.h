// The Windows API for the OS layer, with the macros that would rename the layer's own
// functions (GetFileAttributes -> GetFileAttributesW, ...) taken back, and the helpers shared
// by its files.
#pragma once

#include <windows.h>

#undef GetFileAttributes
#undef SetFileAttributes
#undef DeleteFile

#include <string>
#include <string_view>

#include "platform/os.h"

namespace nq::os::win32 {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// Records GetLastError() (with the path it concerns) as this thread's last failure.
void SetLastErrorFromSystem(std::string_view path);
void SetLastFailure(IoError error, std::string text);

HANDLE ToHandle(FileHandle h);

// Packed DOS date-time (local time) <-> FILETIME (UTC), with the daylight-saving rule of the
// date itself.
bool DosDateTimeToUtc(std::uint32_t dosDateTime, FILETIME& utc);
std::uint32_t UtcToDosDateTime(const FILETIME& utc);

}  // namespace nq::os::win32
