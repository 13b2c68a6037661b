// Helpers of the Win32 OS layer: wide strings, last-error bookkeeping, DOS times.
#include <iterator>
#include <utility>

#include "os/win32/win32_api.h"

namespace nq::os {
namespace {

// The failure recorded per thread; SetLastFailure always sets the code and the text together.
struct LastFailure {
  IoError error = IoError::None;
  std::string text;
};

LastFailure& Last() {
  // Being thread_local, a failure on one thread never overwrites what LastError and LastErrorText
  // report on another.
  static thread_local LastFailure last;
  return last;
}

// Several system codes fold into one category, e.g. ERROR_SHARING_VIOLATION and
// ERROR_WRITE_PROTECT both give AccessDenied; any code not listed gives Other.
IoError Classify(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return IoError::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
      return IoError::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return IoError::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return IoError::DiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
      return IoError::BadPath;
    case ERROR_FILENAME_EXCED_RANGE:
      return IoError::NameTooLong;
    default:
      return IoError::Other;
  }
}

std::string SystemMessage(DWORD code) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  // Trailing CR/LF, periods and spaces are trimmed so that ": path" can be appended straight after
  // the message.
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L'.' ||
                   buffer[n - 1] == L' '))
    --n;
  // n is 0 when FormatMessageW finds no text or the text was only trimmed characters; code 5 would
  // then read "system error 5".
  if (n == 0) return "system error " + std::to_string(code);
  return win32::Narrow(std::wstring_view(buffer, n));
}

// Whether a component of path is longer than the 255 UTF-16 units a file system name holds.
bool HasOverlongComponent(std::string_view path) {
  // Each UTF-16 unit needs at least one UTF-8 byte, so a path of 255 bytes or fewer cannot hold an
  // overlong component.
  if (path.size() <= 255) return false;
  std::size_t units = 0;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      units = 0;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    // Continuation bytes add nothing. So "é" (C3 A9) counts 1 unit, and a 4-byte emoji counts 2,
    // its surrogate pair.
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;  // a lead byte; 4-byte forms are pairs
    if (units > 255) return true;
  }
  return false;
}

}  // namespace

IoError LastError() {
  return Last().error;
}
std::string LastErrorText() {
  return Last().text;
}

namespace win32 {

std::wstring Wide(std::string_view utf8) {
  // The UTF-16 units are copied one by one into wchar_t, which is a 16-bit UTF-16 unit on Windows.
  const std::u16string u16 = Utf8ToUtf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

std::wstring WidePath(std::string_view utf8) {
  // CreateDirectoryW's limit: MAX_PATH less room for an 8.3 file name.
  constexpr std::size_t kClassicLimit = MAX_PATH - 12;
  const std::wstring classic = Wide(utf8);
  // kClassicLimit is 260 - 12 = 248, so a path of 247 units or fewer goes back unchanged, as does
  // a path already in the literal form.
  if (classic.size() < kClassicLimit || classic.starts_with(L"\\\\?\\")) return classic;
  std::wstring w = classic;
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  // The appended backslash lets a trailing component be found by the same search: "C:\a\.."
  // becomes "C:\a\..\".
  const std::wstring tail = w + L'\\';
  if (tail.find(L"\\.\\") != std::wstring::npos || tail.find(L"\\..\\") != std::wstring::npos)
    return classic;
  // "C:\dir\..." becomes "\\?\C:\dir\...", and "\\server\share\..." becomes
  // "\\?\UNC\server\share\...". Relative and drive-relative paths such as "C:foo" keep their
  // classic form.
  if (w.size() >= 3 && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
  if (w.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + w.substr(2);
  return classic;
}

std::string Narrow(std::wstring_view wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

void SetLastFailure(IoError error, std::string text) {
  Last().error = error;
  Last().text = std::move(text);
}

void SetLastErrorFromSystem(std::string_view path) {
  // The code is taken before SystemMessage runs, since its calls could change GetLastError.
  const DWORD code = GetLastError();
  std::string text = SystemMessage(code);
  if (!path.empty()) text += ": " + std::string(path);
  // An overlong component wins over the code the system returned.
  SetLastFailure(HasOverlongComponent(path) ? IoError::NameTooLong : Classify(code), std::move(text));
}

HANDLE ToHandle(FileHandle h) {
  return reinterpret_cast<HANDLE>(h);
}

bool DosDateTimeToUtc(std::uint32_t dos, FILETIME& utc) {
  SYSTEMTIME local{};
  // The fields are: bits 31-25 are years since 1980, 24-21 the month, 20-16 the day, 15-11 the
  // hour, 10-5 the minute, and 4-0 the seconds over two. For example, 0x00210000 decodes to
  // 1980-01-01 00:00:00.
  local.wYear = static_cast<WORD>(((dos >> 25) & 0x7F) + 1980);
  local.wMonth = static_cast<WORD>((dos >> 21) & 0x0F);
  local.wDay = static_cast<WORD>((dos >> 16) & 0x1F);
  local.wHour = static_cast<WORD>((dos >> 11) & 0x1F);
  local.wMinute = static_cast<WORD>((dos >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((dos & 0x1F) * 2);
  SYSTEMTIME system{};
  // The null time zone means the current one. A field out of range, such as month 0, makes one of
  // these calls fail, and that is recorded as Other.
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &system) ||
      !SystemTimeToFileTime(&system, &utc)) {
    SetLastFailure(IoError::Other, "not a valid DOS date-time");
    return false;
  }
  return true;
}

std::uint32_t UtcToDosDateTime(const FILETIME& utc) {
  SYSTEMTIME system{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&utc, &system) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &system, &local))
    return 0;
  if (local.wYear < 1980) return 0x00210000;  // 1980-01-01, the earliest DOS date
  // Seven year bits hold at most 127, and 1980 + 127 = 2107; a later date keeps its month and day
  // but takes that year.
  if (local.wYear > 2107) local.wYear = 2107;
  const std::uint32_t date = ((local.wYear - 1980u) << 9) | (local.wMonth << 5) | local.wDay;
  // Seconds are halved and rounded down, so 12:30:59 is stored as 12:30:58.
  const std::uint32_t time = (local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2u);
  return (date << 16) | time;
}

}  // namespace win32
}  // namespace nq::os
