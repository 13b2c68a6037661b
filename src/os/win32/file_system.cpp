// Attributes, times, folders, searches, volumes and the tick count with the Windows API.
#include "os/win32/win32_api.h"

namespace nq::os {
namespace {

constexpr std::uint32_t kKnownAttributes =
    faReadOnly | faHidden | faSysFile | faVolumeID | faDirectory | faArchive;

DWORD AttributesOf(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

// A handle for changing a file's or folder's times.
HANDLE OpenForTimes(std::string_view path) {
  return CreateFileW(win32::WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SetLastWriteTime(HANDLE h, std::uint32_t dosDateTime) {
  FILETIME utc{};
  if (!win32::DosDateTimeToUtc(dosDateTime, utc)) return false;
  if (!SetFileTime(h, nullptr, nullptr, &utc)) {
    win32::SetLastErrorFromSystem({});
    return false;
  }
  return true;
}

// The attributes a file can be given; none at all is spelled "normal".
DWORD SettableAttributes(std::uint32_t attributes) {
  const DWORD a = attributes & (faReadOnly | faHidden | faSysFile | faArchive);
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

}  // namespace

std::uint32_t GetFileAttributes(std::string_view path) {
  const DWORD a = AttributesOf(win32::WidePath(path));
  if (a == INVALID_FILE_ATTRIBUTES) {
    win32::SetLastErrorFromSystem(path);
    return kNoAttributes;
  }
  return a & kKnownAttributes;
}

bool SetFileAttributes(std::string_view path, std::uint32_t attributes) {
  if (!SetFileAttributesW(win32::WidePath(path).c_str(), SettableAttributes(attributes))) {
    win32::SetLastErrorFromSystem(path);
    return false;
  }
  return true;
}

bool SetFileAttributes(FileHandle h, std::uint32_t attributes) {
  FILE_BASIC_INFO info{};  // times of zero are left as they are
  info.FileAttributes = SettableAttributes(attributes);
  if (h == kInvalidHandle ||
      !SetFileInformationByHandle(win32::ToHandle(h), FileBasicInfo, &info, sizeof info)) {
    win32::SetLastErrorFromSystem({});
    return false;
  }
  return true;
}

bool SetFileDosDateTime(std::string_view path, std::uint32_t dosDateTime) {
  HANDLE h = OpenForTimes(path);
  if (h == INVALID_HANDLE_VALUE) {
    win32::SetLastErrorFromSystem(path);
    return false;
  }
  const bool ok = SetLastWriteTime(h, dosDateTime);
  CloseHandle(h);
  return ok;
}

bool SetFileDosDateTime(FileHandle h, std::uint32_t dosDateTime) {
  return h != kInvalidHandle && SetLastWriteTime(win32::ToHandle(h), dosDateTime);
}

namespace {

// 100-nanosecond steps since 1601-01-01; false before that.
bool UnixToFileTime(std::int64_t seconds, std::uint32_t nanoseconds, FILETIME& utc) {
  constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;
  if (seconds < -kUnixEpochSeconds) return false;
  const auto ticks = static_cast<std::uint64_t>(seconds + kUnixEpochSeconds) * 10'000'000u +
                     (nanoseconds % 1'000'000'000u) / 100u;
  utc = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return true;
}

}  // namespace

bool SetFileUnixTime(FileHandle h, std::int64_t seconds, std::uint32_t nanoseconds) {
  FILETIME utc{};
  if (h == kInvalidHandle || !UnixToFileTime(seconds, nanoseconds, utc)) return false;
  if (!SetFileTime(win32::ToHandle(h), nullptr, nullptr, &utc)) {
    win32::SetLastErrorFromSystem({});
    return false;
  }
  return true;
}

bool SetPathUnixTime(std::string_view path, std::int64_t seconds, std::uint32_t nanoseconds) {
  FILETIME utc{};
  if (!UnixToFileTime(seconds, nanoseconds, utc)) return false;
  HANDLE h = CreateFileW(win32::WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    win32::SetLastErrorFromSystem(path);
    return false;
  }
  const bool ok = SetFileTime(h, nullptr, nullptr, &utc) != 0;
  if (!ok) win32::SetLastErrorFromSystem(path);
  CloseHandle(h);
  return ok;
}

bool SetFileMode(FileHandle h, std::uint32_t mode) {
  return SetFileAttributes(h, (mode & 0200) ? faArchive : (faArchive | faReadOnly));
}

bool SetPathMode(std::string_view path, std::uint32_t mode) {
  const DWORD a = AttributesOf(win32::WidePath(path));
  if (a == INVALID_FILE_ATTRIBUTES) {
    win32::SetLastErrorFromSystem(path);
    return false;
  }
  // A folder's read-only attribute means something else to the shell; links are left alone.
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  return SetFileAttributes(path, (mode & 0200) ? faArchive : (faArchive | faReadOnly));
}

PathKind GetPathKind(std::string_view path) {
  const DWORD a = AttributesOf(win32::WidePath(path));
  if (a == INVALID_FILE_ATTRIBUTES) return PathKind::None;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  return PathKind::File;
}

bool ReplaceFile(std::string_view from, std::string_view to) {
  // A link at `to` is itself replaced: the move does not follow it.
  if (!MoveFileExW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    win32::SetLastErrorFromSystem(to);
    return false;
  }
  return true;
}

bool DeleteLink(std::string_view path) {
  const std::wstring wide = win32::WidePath(path);
  const DWORD a = AttributesOf(wide);
  const BOOL ok = (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) ? RemoveDirectoryW(wide.c_str())
                                                                                  : DeleteFileW(wide.c_str());
  if (!ok) {
    win32::SetLastErrorFromSystem(path);
    return false;
  }
  return true;
}

bool CreateSymbolicLink(std::string_view target, std::string_view linkPath) {
  std::string to(target);
  for (char& c : to) if (c == '/') c = '\\';
  // A link to a folder must say so; the target is looked up from the link's own folder.
  const std::size_t slash = linkPath.find_last_of('\\');
  const std::string folder = slash == std::string_view::npos ? std::string() : std::string(linkPath.substr(0, slash + 1));
  const DWORD a = AttributesOf(win32::WidePath(folder + to));
  DWORD flags = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (developer mode)
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) flags |= 0x1;
  const std::wstring link = win32::WidePath(linkPath);
  const std::wstring wideTarget = win32::Wide(to);
  if (!::CreateSymbolicLinkW(link.c_str(), wideTarget.c_str(), flags) &&
      !::CreateSymbolicLinkW(link.c_str(), wideTarget.c_str(), flags & 0x1)) {
    win32::SetLastErrorFromSystem(linkPath);
    return false;
  }
  return true;
}

std::uint32_t GetFileDosDateTime(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win32::WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
    win32::SetLastErrorFromSystem(path);
    return 0;
  }
  return win32::UtcToDosDateTime(data.ftLastWriteTime);
}

std::uint32_t DosDateTimeNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return win32::UtcToDosDateTime(now);
}

bool FileExists(std::string_view path) {
  const DWORD a = AttributesOf(win32::WidePath(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(std::string_view path) {
  const DWORD a = AttributesOf(win32::WidePath(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDir(std::string_view path) {
  if (CreateDirectoryW(win32::WidePath(path).c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS && DirectoryExists(path)) return true;
  SetLastError(code);
  win32::SetLastErrorFromSystem(path);
  return false;
}

namespace {

bool ForceDirectoriesQuietly(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  const auto pos = path.find_last_of("\\/");
  if (pos != std::string_view::npos && pos > 0) {
    const std::string_view parent = path.substr(0, pos);
    const bool isDrive = parent.size() == 2 && parent[1] == ':';
    if (!isDrive && !ForceDirectoriesQuietly(parent)) return false;
  }
  return CreateDir(path);
}

}  // namespace

bool ForceDirectories(std::string_view path) {
  const win32::CriticalErrorBoxesOff quiet;  // once for the whole chain: e.g. an empty drive
  return ForceDirectoriesQuietly(path);
}

bool DeleteFile(std::string_view path) {
  if (!DeleteFileW(win32::WidePath(path).c_str())) {
    win32::SetLastErrorFromSystem(path);
    return false;
  }
  return true;
}

bool RemoveDir(std::string_view path) {
  if (!RemoveDirectoryW(win32::WidePath(path).c_str())) {
    win32::SetLastErrorFromSystem(path);
    return false;
  }
  return true;
}

bool DeleteAtRestart(std::string_view path) {
  if (!MoveFileExW(win32::WidePath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    win32::SetLastErrorFromSystem(path);
    return false;
  }
  return true;
}

bool RenameFile(std::string_view from, std::string_view to) {
  if (!MoveFileW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str())) {
    win32::SetLastErrorFromSystem(from);
    return false;
  }
  return true;
}

std::vector<DirEntry> FindFiles(std::string_view pattern) {
  std::vector<DirEntry> result;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(win32::WidePath(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    win32::SetLastErrorFromSystem(pattern);
    return result;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    DirEntry entry;
    entry.name = win32::Narrow(name);
    entry.attributes = data.dwFileAttributes & kKnownAttributes;
    entry.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                           data.nFileSizeLow);
    entry.dosDateTime = win32::UtcToDosDateTime(data.ftLastWriteTime);
    result.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return result;
}

bool GetVolumeInfo(std::string_view root, VolumeInfo& info) {
  const win32::CriticalErrorBoxesOff quiet;
  const std::wstring wideRoot = win32::Wide(root);
  wchar_t label[MAX_PATH + 1] = {};
  wchar_t fileSystem[MAX_PATH + 1] = {};
  DWORD serial = 0;
  DWORD maxComponent = 0;
  DWORD flags = 0;
  if (!GetVolumeInformationW(wideRoot.c_str(), label, MAX_PATH + 1, &serial, &maxComponent, &flags,
                             fileSystem, MAX_PATH + 1)) {
    win32::SetLastErrorFromSystem(root);
    return false;
  }
  info = VolumeInfo{};
  info.label = win32::Narrow(label);
  info.serial = serial;
  info.fileSystem = win32::Narrow(fileSystem);
  switch (GetDriveTypeW(wideRoot.c_str())) {
    case DRIVE_NO_ROOT_DIR:
      info.type = DriveType::NoRootDir;
      break;
    case DRIVE_REMOVABLE:
      info.type = DriveType::Removable;
      break;
    case DRIVE_FIXED:
      info.type = DriveType::Fixed;
      break;
    case DRIVE_REMOTE:
      info.type = DriveType::Remote;
      break;
    case DRIVE_CDROM:
      info.type = DriveType::CDRom;
      break;
    case DRIVE_RAMDISK:
      info.type = DriveType::RamDisk;
      break;
    default:
      info.type = DriveType::Unknown;
      break;
  }
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  if (GetDiskFreeSpaceExW(wideRoot.c_str(), &available, &total, nullptr)) {
    info.freeBytes = static_cast<std::int64_t>(available.QuadPart);
    info.totalBytes = static_cast<std::int64_t>(total.QuadPart);
  }
  return true;
}

std::uint32_t TickCount() {
  return GetTickCount();
}

}  // namespace nq::os
