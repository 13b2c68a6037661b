// The Windows API for the OS layer, with the macros that would rename the layer's own
// functions (GetFileAttributes -> GetFileAttributesW, ...) taken back, and the helpers shared
// by its files.
#pragma once

#include <windows.h>

#undef GetFileAttributes
#undef SetFileAttributes
#undef DeleteFile
#undef ReplaceFile
#undef CreateSymbolicLink

#include <string>
#include <string_view>

#include "os/os.h"

namespace nq::os::win32 {

std::wstring Wide(std::string_view utf8);
// The wide form of a path for the file functions. An absolute path too long for the classic
// limit gets the "\\?\" form ("\\?\UNC\server\share\..." for a network path), which the
// system takes literally and without that limit; a path with "." or ".." components keeps its
// classic form (and its limit), since the literal form would not resolve them.
std::wstring WidePath(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// Records GetLastError() (with the path it concerns) as this thread's last failure; a path with
// a component longer than the file systems hold (255 characters) is recorded as NameTooLong,
// whatever code the system gave.
void SetLastErrorFromSystem(std::string_view path);
void SetLastFailure(IoError error, std::string text);

HANDLE ToHandle(FileHandle h);

// While it lives, a query on a drive without its medium fails with an error code instead of
// stopping on the system's "no disk" box (this thread only; the previous mode is restored).
class CriticalErrorBoxesOff {
 public:
  CriticalErrorBoxesOff() {
    changed_ = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_) != 0;
  }
  ~CriticalErrorBoxesOff() {
    if (changed_) SetThreadErrorMode(previous_, nullptr);
  }
  CriticalErrorBoxesOff(const CriticalErrorBoxesOff&) = delete;
  CriticalErrorBoxesOff& operator=(const CriticalErrorBoxesOff&) = delete;

 private:
  DWORD previous_ = 0;
  bool changed_ = false;
};

// Packed DOS date-time (local time) <-> FILETIME (UTC), with the daylight-saving rule of the
// date itself.
bool DosDateTimeToUtc(std::uint32_t dosDateTime, FILETIME& utc);
std::uint32_t UtcToDosDateTime(const FILETIME& utc);

}  // namespace nq::os::win32
