// Attributes, times, folders and searches on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "os/os.h"
#include "os/posix/posix_errors.h"

namespace nq::os {
namespace {

// Maps the system path to its native form and stats it, following links. A mapping failure leaves
// the error that ToNativePath recorded. A stat failure is recorded against the caller's path, not
// the native one, so messages show the name the engine knows.
bool StatPath(std::string_view path, struct stat& st) {
  std::string native;
  if (!ToNativePath(path, native)) return false;
  if (::stat(native.c_str(), &st) != 0) {
    SetLastIoErrorFromErrno(path);
    return false;
  }
  return true;
}

// Splits at either separator, so system and native forms both work. A path that ends in a
// separator yields an empty view: "C:\Dir\" gives "".
std::string_view LastComponent(std::string_view path) {
  auto pos = path.find_last_of("\\/");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// Every non-folder, including devices and FIFOs, reads as faArchive. Read-only means no write bit
// at all for owner, group or others. Hidden needs a leading dot and more than one character, so
// ".git" is hidden while "." and ".." are not. faSysFile and faVolumeID are never reported.
std::uint32_t AttributesOf(const struct stat& st, std::string_view name) {
  std::uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= faDirectory;
  else a |= faArchive;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= faReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= faHidden;
  return a;
}

// The permission bits of a file of mode current once given these attributes.
mode_t ModeWith(mode_t current, std::uint32_t attributes) {
  // Keeps the setuid, setgid and sticky bits along with the permissions. Setting read-only clears
  // all three write bits. Clearing it adds back only the owner's, so 0444 becomes 0644 and group
  // and others stay unwritable.
  mode_t mode = current & 07777;
  if (attributes & faReadOnly) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else mode |= S_IWUSR;
  return mode;
}

// Gives a file of mode `current` the attributes through changeMode (chmod or fchmod), unless
// its mode already has them; a failure is recorded for `path`.
template <typename ChangeMode>
bool ApplyAttributes(mode_t current, std::uint32_t attributes, std::string_view path, ChangeMode changeMode) {
  const mode_t mode = ModeWith(current, attributes);
  // Skipping chmod when the mode would not change also lets a request that changes nothing succeed
  // on a file owned by another user, where chmod would be refused.
  if (mode == (current & 07777)) return true;  // nothing to change
  if (changeMode(mode) != 0) {
    SetLastIoErrorFromErrno(path);
    return false;
  }
  return true;
}

// Date word: years since 1980 in bits 9-15, month in 5-8, day in 0-4. Time word: hour in 11-15,
// minute in 5-10, seconds halved in 0-4. For 13:45:31 the time word is (13<<11)|(45<<5)|15 =
// 28079, and the odd second is lost.
std::uint32_t PackDosTime(std::time_t t) {
  std::tm tm {};
  // A tm_year above 207 is clamped, since 207 - 80 = 127 is the largest value the 7-bit year field
  // holds; month, day and time keep their real values.
  if (::localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) return 0x00210000;  // 1980-01-01
  if (tm.tm_year > 207) tm.tm_year = 207;
  std::uint32_t date = static_cast<std::uint32_t>(((tm.tm_year - 80) << 9) |
                                                  ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  std::uint32_t time = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) |
                                                  (tm.tm_sec / 2));
  return (date << 16) | time;
}

// Reads the fields back as local time. tm_isdst = -1 lets mktime decide daylight saving. Seconds
// come back even, up to 62 for a field of 31.
bool UnpackDosTime(std::uint32_t dos, struct timespec& ts) {
  std::tm tm {};
  tm.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  tm.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>((dos & 0x1F) * 2);
  tm.tm_isdst = -1;
  // Only month fields 0 and 13-15 and a zero day are refused here. Other out-of-range fields, such
  // as day 31 in month 2 or hour 31, go to mktime, which normalises them into a later moment.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1) return false;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  ts.tv_sec = t;
  ts.tv_nsec = 0;
  return true;
}

// Greedy matching with backtracking. On a mismatch it returns to the last '*' and lets the star
// absorb one more name byte. "a*c" against "abxc": the star first takes nothing, 'c' fails on 'b',
// then on 'x', then matches the last 'c', and true follows with the pattern consumed. Case folding
// goes byte by byte through std::tolower, so '?' matches a single byte of a multi-byte UTF-8
// character.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p; ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++; starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1; n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // "*.*" matches names without a dot too, as on Windows.
  if (p + 2 == pattern.size() && pattern.substr(p) == ".*") return true;
  // The pattern must be consumed to its end. "*.zip" against "a.zi" stops with 'p' still unread
  // and fails.
  return p == pattern.size();
}

}  // namespace

// Follows links, so a link to a folder reads as faDirectory. The hidden bit comes from the name as
// the caller wrote it.
std::uint32_t GetFileAttributes(std::string_view path) {
  struct stat st {};
  if (!StatPath(path, st)) return kNoAttributes;
  return AttributesOf(st, LastComponent(path));
}

// Both stat and chmod follow links, so the attributes of a link's target change.
bool SetFileAttributes(std::string_view path, std::uint32_t attributes) {
  std::string native;
  struct stat st {};
  if (!ToNativePath(path, native) || !StatPath(path, st)) return false;
  return ApplyAttributes(st.st_mode, attributes, path, [&](mode_t mode) { return ::chmod(native.c_str(), mode); });
}

// No name is known for a handle, so a failure is recorded with an empty path.
bool SetFileAttributes(FileHandle h, std::uint32_t attributes) {
  if (h == kInvalidHandle) return false;
  const int fd = static_cast<int>(h);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SetLastIoErrorFromErrno({});
    return false;
  }
  return ApplyAttributes(st.st_mode, attributes, {}, [&](mode_t mode) { return ::fchmod(fd, mode); });
}

// The one unpacked time is given as both access and modification time. Flag 0 follows a link. A
// packed value that UnpackDosTime refuses fails before any system call.
bool SetFileDosDateTime(std::string_view path, std::uint32_t dosDateTime) {
  std::string native;
  struct timespec times[2] {};
  if (!ToNativePath(path, native) || !UnpackDosTime(dosDateTime, times[1])) return false;
  times[0] = times[1];
  if (::utimensat(AT_FDCWD, native.c_str(), times, 0) != 0) {
    SetLastIoErrorFromErrno(path);
    return false;
  }
  return true;
}

// Works on the open descriptor, so no name is looked up again.
bool SetFileDosDateTime(FileHandle h, std::uint32_t dosDateTime) {
  struct timespec times[2] {};
  if (h == kInvalidHandle || !UnpackDosTime(dosDateTime, times[1])) return false;
  times[0] = times[1];
  return ::futimens(static_cast<int>(h), times) == 0;
}

// tv_nsec must stay below one billion, so 1,500,000,000 nanoseconds becomes 500,000,000 while the
// seconds stay unchanged. The access time is set equal to the write time.
bool SetFileUnixTime(FileHandle h, std::int64_t seconds, std::uint32_t nanoseconds) {
  struct timespec times[2] {};
  if (h == kInvalidHandle) return false;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000u);
  times[0] = times[1];
  return ::futimens(static_cast<int>(h), times) == 0;
}

// Reduces nanoseconds the same way. AT_SYMLINK_NOFOLLOW makes a link at path get the new times
// itself.
bool SetPathUnixTime(std::string_view path, std::int64_t seconds, std::uint32_t nanoseconds) {
  std::string native;
  if (!ToNativePath(path, native)) return false;
  struct timespec times[2] {};
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000u);
  times[0] = times[1];
  if (::utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    SetLastIoErrorFromErrno(path);
    return false;
  }
  return true;
}

// Masking with 07777 passes only the permission, setuid, setgid and sticky bits.
bool SetFileMode(FileHandle h, std::uint32_t mode) {
  if (h == kInvalidHandle) return false;
  if (::fchmod(static_cast<int>(h), static_cast<mode_t>(mode & 07777)) != 0) {
    SetLastIoErrorFromErrno({});
    return false;
  }
  return true;
}

// lstat comes first because chmod follows links: without the check, a link's target would change.
bool SetPathMode(std::string_view path, std::uint32_t mode) {
  std::string native;
  struct stat st {};
  if (!ToNativePath(path, native)) return false;
  if (::lstat(native.c_str(), &st) != 0) {
    SetLastIoErrorFromErrno(path);
    return false;
  }
  if (S_ISLNK(st.st_mode)) return true;
  if (::chmod(native.c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
    SetLastIoErrorFromErrno(path);
    return false;
  }
  return true;
}

// Any mapping or lstat failure reads as None, so a folder that cannot be searched looks the same
// as a missing entry. FIFOs, sockets and devices read as Other.
PathKind GetPathKind(std::string_view path) {
  std::string native;
  struct stat st {};
  if (!ToNativePath(path, native) || ::lstat(native.c_str(), &st) != 0) return PathKind::None;
  if (S_ISLNK(st.st_mode)) return PathKind::Link;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  return PathKind::Other;
}

// rename works within one file system only; across two it fails, recorded against from.
bool ReplaceFile(std::string_view from, std::string_view to) {
  // rename() replaces a link at `to` itself and refuses a folder there.
  return RenameFile(from, to);
}

// unlink removes the directory entry itself, so the target is untouched. It also removes an
// ordinary file and refuses a folder.
bool DeleteLink(std::string_view path) {
  std::string native;
  if (!ToNativePath(path, native)) return false;
  if (::unlink(native.c_str()) != 0) {
    SetLastIoErrorFromErrno(path);
    return false;
  }
  return true;
}

// Only the link path goes through the drive root. The target is stored as given apart from
// separators, so "C:\x" is stored as "C:/x", and a relative target resolves from the link's
// folder.
bool CreateSymbolicLink(std::string_view target, std::string_view linkPath) {
  std::string native;
  if (!ToNativePath(linkPath, native)) return false;
  std::string to(target);
  for (char& c : to) if (c == '\\') c = '/';
  if (::symlink(to.c_str(), native.c_str()) != 0) {
    SetLastIoErrorFromErrno(linkPath);
    return false;
  }
  return true;
}

// Follows links. A missing or unmappable path gives 0.
std::uint32_t GetFileDosDateTime(std::string_view path) {
  struct stat st {};
  if (!StatPath(path, st)) return 0;
  return PackDosTime(st.st_mtime);
}

std::uint32_t DosDateTimeNow() { return PackDosTime(std::time(nullptr)); }

// Anything that is not a folder counts, devices included. A link to nothing fails the stat and
// reads as false.
bool FileExists(std::string_view path) {
  struct stat st {};
  return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st {};
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

// The 0777 mode is further reduced by the process umask.
bool CreateDir(std::string_view path) {
  std::string native;
  if (!ToNativePath(path, native)) return false;
  if (::mkdir(native.c_str(), 0777) == 0) return true;
  // A folder that already exists, perhaps just created by another process, counts as success; a
  // file of that name does not.
  if (errno == EEXIST && DirectoryExists(path)) return true;
  SetLastIoErrorFromErrno(path);
  return false;
}

// Creates ancestors first, recursing up to the first one that exists. "C:\A\B\" is trimmed to
// "C:\A\B", whose parent "C:\A" has the parent "C:". That bare drive is never created, so "C:\A"
// and then "C:\A\B" are made. A parent at position 0, as in "\A", is skipped too.
bool ForceDirectories(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  // An empty path, or one made only of separators, gives false; an existing folder gives true.
  if (path.empty() || DirectoryExists(path)) return !path.empty();
  auto pos = path.find_last_of("\\/");
  if (pos != std::string_view::npos && pos > 0) {
    std::string_view parent = path.substr(0, pos);
    if (!(parent.size() == 2 && parent[1] == ':') && !ForceDirectories(parent)) return false;
  }
  return CreateDir(path);
}

// Folders are refused before unlink, which would otherwise fail on them with a different error.
bool DeleteFile(std::string_view path) {
  std::string native;
  if (!ToNativePath(path, native) || DirectoryExists(path)) return false;
  if (::unlink(native.c_str()) != 0) {
    SetLastIoErrorFromErrno(path);
    return false;
  }
  return true;
}

// No such list here: a file open elsewhere can be deleted at once.
bool DeleteAtRestart(std::string_view /*path*/) { return false; }

// rmdir fails on a folder that still has entries.
bool RemoveDir(std::string_view path) {
  std::string native;
  if (!ToNativePath(path, native)) return false;
  if (::rmdir(native.c_str()) != 0) {
    SetLastIoErrorFromErrno(path);
    return false;
  }
  return true;
}

// Both paths must map before anything is renamed. The error names from, even when to is the cause.
bool RenameFile(std::string_view from, std::string_view to) {
  std::string a, b;
  if (!ToNativePath(from, a) || !ToNativePath(to, b)) return false;
  if (::rename(a.c_str(), b.c_str()) != 0) {
    SetLastIoErrorFromErrno(from);
    return false;
  }
  return true;
}

// Splits the pattern at its last separator. "*.zip" with no separator searches ".", "\*.zip"
// searches "\", and "C:\*.zip" searches "C:\". Each match is stat'ed with links followed, and
// entries that fail the stat are dropped silently. The order is readdir's, unsorted. An unopenable
// folder gives an empty list, just as no match does.
std::vector<DirEntry> FindFiles(std::string_view pattern) {
  std::vector<DirEntry> result;
  auto pos = pattern.find_last_of("\\/");
  std::string folder = pos == std::string_view::npos ? "." : std::string(pattern.substr(0, pos));
  if (folder.empty()) folder = "\\";
  // A bare "C:" gets its "\" so that it names the drive's root folder.
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  std::string_view namePattern = pos == std::string_view::npos ? pattern : pattern.substr(pos + 1);
  std::string native;
  if (!ToNativePath(folder, native)) return result;
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) {
    SetLastIoErrorFromErrno(folder);
    return result;
  }
  while (const dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !WildcardMatch(namePattern, name)) continue;
    struct stat st {};
    // native is already in system form, so entries are joined with "/".
    std::string full = native + "/" + std::string(name);
    if (::stat(full.c_str(), &st) != 0) continue;
    result.push_back({std::string(name), AttributesOf(st, name), static_cast<std::int64_t>(st.st_size),
                      PackDosTime(st.st_mtime)});
  }
  ::closedir(dir);
  return result;
}

// Label and file system stay empty, and the type is always Fixed. The serial is f_fsid cut to 32
// bits. Free space uses f_bavail, the blocks available to unprivileged users, times the fragment
// size.
bool GetVolumeInfo(std::string_view root, VolumeInfo& info) {
  std::string native;
  if (!ToNativePath(root, native)) return false;
  struct statvfs vfs {};
  if (::statvfs(native.c_str(), &vfs) != 0) {
    SetLastIoErrorFromErrno(root);
    return false;
  }
  info = VolumeInfo{};
  info.serial = static_cast<std::uint32_t>(vfs.f_fsid);
  info.type = DriveType::Fixed;
  info.freeBytes = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  info.totalBytes = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
  return true;
}

// Cutting to 32 bits wraps about every 49.7 days; a difference of two readings taken in uint32
// stays right across one wrap.
std::uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace nq::os
