// The operating-system services that the engine and the storage need, behind one small
// interface with a Win32 and a POSIX implementation.
//
// Paths are in the Windows form everywhere inside the system ("\" separators, "C:\" drive
// letters) and UTF-8 encoded. The POSIX side maps "\" to "/" and a drive letter to a folder
// under the configurable drive root (see SetDriveRoot); without a root, drive-letter paths are
// refused (the call fails with an error naming the path) rather than written somewhere
// surprising.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nq::os {

// ---- Files ---------------------------------------------------------------------------------

using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidHandle = -1;

// Open modes of the engine's file streams: 0xFFFF creates (truncating an existing file) for
// read-write; any other value opens an existing file, low nibble = access, next nibble = sharing.
inline constexpr std::uint16_t fmCreate = 0xFFFF;
// Creates for read-write only where nothing of that name exists yet (fails otherwise).
inline constexpr std::uint16_t fmCreateNew = 0xFFFE;
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

// Seek origins, as the operating system's file-pointer origins.
inline constexpr int soBeginning = 0;
inline constexpr int soCurrent = 1;
inline constexpr int soEnd = 2;

// Why the last failing call of this thread failed, as far as the engine cares.
// NameTooLong: a name or path longer than the system can hold (it is never cut to fit).
enum class IoError { None, NotFound, AccessDenied, DiskFull, BadPath, NameTooLong, Other };
IoError LastError();
std::string LastErrorText();  // a one-line description of LastError(), for messages

FileHandle FileOpen(std::string_view path, std::uint16_t mode);  // kInvalidHandle on failure
// False when the system reports a failure on closing: a write it had delayed (a network share,
// a full disk) did not reach the file.
bool FileClose(FileHandle h);
std::int32_t FileRead(FileHandle h, void* buffer, std::uint32_t count);          // 0 on failure
// Reads at the given offset, whatever the file pointer (which it may move); 0 on failure.
std::int32_t FileReadAt(FileHandle h, std::int64_t offset, void* buffer, std::uint32_t count);
std::int32_t FileWrite(FileHandle h, const void* buffer, std::uint32_t count);  // 0 on failure
std::int64_t FileSeek(FileHandle h, std::int64_t offset, int origin);          // -1 on failure
std::int64_t FileSize(FileHandle h);                                           // -1 on failure
bool FileSetSize(FileHandle h, std::int64_t size);  // sets the end of file at size
bool FileFlush(FileHandle h);

// RAII owner of a FileHandle.
class File {
 public:
  File() = default;
  File(std::string_view path, std::uint16_t mode) : h_(FileOpen(path, mode)) {}
  ~File() { Close(); }
  File(File&& o) noexcept : h_(o.h_) { o.h_ = kInvalidHandle; }
  File& operator=(File&& o) noexcept {
    if (this != &o) { Close(); h_ = o.h_; o.h_ = kInvalidHandle; }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool IsOpen() const { return h_ != kInvalidHandle; }
  FileHandle Handle() const { return h_; }
  void Close() { if (h_ != kInvalidHandle) { FileClose(h_); h_ = kInvalidHandle; } }
 private:
  FileHandle h_ = kInvalidHandle;
};

// Whole-file helpers.
bool ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& out);
bool WriteWholeFile(std::string_view path, const void* data, std::size_t size);

// ---- Attributes, times, names -------------------------------------------------------------

inline constexpr std::uint32_t faReadOnly = 0x01;
inline constexpr std::uint32_t faHidden = 0x02;
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;
inline constexpr std::uint32_t kNoAttributes = 0xFFFFFFFF;  // the file does not exist

// On POSIX, read-only maps to the write bits; a name starting with "." reads as hidden; the
// other bits are kept where the file system can (otherwise set silently succeeds).
std::uint32_t GetFileAttributes(std::string_view path);
bool SetFileAttributes(std::string_view path, std::uint32_t attributes);
// The same for a file open for writing, without looking its name up again.
bool SetFileAttributes(FileHandle h, std::uint32_t attributes);

// Last-write time as a packed DOS date-time (date in the high word), taken as local time.
bool SetFileDosDateTime(std::string_view path, std::uint32_t dosDateTime);
bool SetFileDosDateTime(FileHandle h, std::uint32_t dosDateTime);
std::uint32_t GetFileDosDateTime(std::string_view path);  // 0 when unknown
// Last-write (and, on POSIX, access) time in seconds since 1970-01-01 UTC, with the
// nanoseconds the file system keeps of nanoseconds (Windows: 100 ns steps).
bool SetFileUnixTime(FileHandle h, std::int64_t seconds, std::uint32_t nanoseconds = 0);
// The same for the file or folder at path; a link there is not followed (its own time changes,
// where the system has one).
bool SetPathUnixTime(std::string_view path, std::int64_t seconds, std::uint32_t nanoseconds = 0);
// Permission bits (07777) as a Unix system keeps them. POSIX applies them as given; Windows
// keeps only what it can say: no owner write bit makes the file read-only.
bool SetFileMode(FileHandle h, std::uint32_t mode);
// The same at path; a link there is left alone (true, nothing done).
bool SetPathMode(std::string_view path, std::uint32_t mode);
std::uint32_t DosDateTimeNow();

bool FileExists(std::string_view path);       // a file, not a folder
bool DirectoryExists(std::string_view path);  // a folder
bool CreateDir(std::string_view path);        // one level; true when it exists afterwards
bool ForceDirectories(std::string_view path); // every missing level
bool DeleteFile(std::string_view path);
bool RemoveDir(std::string_view path);        // an empty folder
bool RenameFile(std::string_view from, std::string_view to);
// Asks the system to delete a file (or an empty folder) when it next starts, for one that is in
// use now; false where the system cannot (or only administrators may, and this is not one).
bool DeleteAtRestart(std::string_view path);

// What stands at a path, without following a link at its last component.
enum class PathKind { None, File, Folder, Link, Other };
PathKind GetPathKind(std::string_view path);
// Moves a file over `to` in one step, replacing the file or link there (a link is replaced,
// never written through); fails when `to` is a folder.
bool ReplaceFile(std::string_view from, std::string_view to);
// Removes the link at path itself, whatever it points to.
bool DeleteLink(std::string_view path);
// Creates a symbolic link at linkPath pointing to target ("\" separators become the system's).
// False where the system or the process may not create one.
bool CreateSymbolicLink(std::string_view target, std::string_view linkPath);

struct DirEntry {
  std::string name;  // without the folder
  std::uint32_t attributes = 0;
  std::int64_t size = 0;
  std::uint32_t dosDateTime = 0;
};
// The entries of a folder whose names match a "*"/"?" pattern (case-insensitive), without "."
// and "..". pattern is a path whose last component is the name pattern ("C:\Dir\*.zip").
std::vector<DirEntry> FindFiles(std::string_view pattern);

// ---- Volumes ------------------------------------------------------------------------------

enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CDRom, RamDisk };
struct VolumeInfo {
  std::string label;
  std::uint32_t serial = 0;
  std::string fileSystem;
  DriveType type = DriveType::Unknown;
  std::int64_t freeBytes = -1;
  std::int64_t totalBytes = -1;
};
// root is a drive root such as "A:\"; false when the volume cannot be queried.
bool GetVolumeInfo(std::string_view root, VolumeInfo& info);

// ---- Clock --------------------------------------------------------------------------------

std::uint32_t TickCount();  // milliseconds since an arbitrary start, wrapping

// ---- Code pages ---------------------------------------------------------------------------

inline constexpr int cpUtf8 = 65001;
// The OEM and ANSI code pages: the system's on Windows; 437 and 1252 elsewhere unless set.
int OemCodePage();
int AnsiCodePage();
void SetOemCodePage(int cp);  // tests and the command line tools choose; 0 = system default
void SetAnsiCodePage(int cp);  // likewise for the ANSI page (per thread, as the OEM one)
std::string ToUtf8(std::string_view bytes, int codePage);
std::string FromUtf8(std::string_view utf8, int codePage);  // unmappable characters become '?'
bool IsKnownCodePage(int codePage);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// ---- Well-known folders (each ends with "\") ----------------------------------------------

std::string TempFolder();
std::string WindowsFolder();
std::string SystemFolder();
std::string ExecutableFolder();
std::string CurrentFolder();
// The current user's shell folder valueName ("Desktop", "Personal", "My Pictures", "AppData"):
// the string value of that name in the current user's "Shell Folders" key (below
// Software\Microsoft\Windows\CurrentVersion\Explorer), read as at most 1,024 bytes up to the
// first NUL, with no "\" added; empty when it cannot be read (always on POSIX: no registry).
std::string UserShellFolder(std::string_view valueName);

// ---- Path mapping (POSIX; on Windows these are identities) ---------------------------------

// Drive letters map to ROOT/<letter> (upper case), e.g. "C:\x" -> "ROOT/C/x". Empty = refuse.
void SetDriveRoot(std::string nativeRoot);
const std::string& DriveRoot();
// The native form of a system path; false (with LastError() = BadPath) when it cannot be
// mapped, such as a drive-letter path without a drive root.
bool ToNativePath(std::string_view path, std::string& native);
// The system (Windows) form of a native path.
std::string FromNativePath(std::string_view native);

// Whether one component of a path names an ordinary file or folder of this system. On Windows
// it does not when it is a device name (CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9, CONIN$,
// CONOUT$; also with an extension, "nul.txt"), ends in a dot or a space (which the system
// drops, so that two names would meet), or holds < > " | ? * or a control character. POSIX
// takes every component.
bool IsUsableFileName(std::string_view component);

}  // namespace nq::os
