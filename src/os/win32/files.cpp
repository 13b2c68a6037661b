// File handles with the Windows API. The engine's open modes: 0xFFFF creates (replacing an
// existing file) for reading and writing; otherwise the low nibble is the access and the next
// nibble the sharing, as the component library's file functions map them.
#include <algorithm>

#include "os/win32/win32_api.h"

namespace nq::os {
namespace {

using win32::ToHandle;

DWORD AccessOf(std::uint16_t mode) {
  switch (mode & 0x0F) {
    case fmOpenWrite:
      return GENERIC_WRITE;
    case fmOpenReadWrite:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

DWORD SharingOf(std::uint16_t mode) {
  switch (mode & 0xF0) {
    case fmShareDenyWrite:
      return FILE_SHARE_READ;
    case fmShareDenyRead:
      return FILE_SHARE_WRITE;
    case fmShareDenyNone:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:
      return 0;  // compatibility mode and fmShareExclusive
  }
}

}  // namespace

FileHandle FileOpen(std::string_view path, std::uint16_t mode) {
  if (path.empty()) {
    win32::SetLastFailure(IoError::BadPath, "empty path");
    return kInvalidHandle;
  }
  const std::wstring wide = win32::WidePath(path);
  HANDLE h;
  if (mode == fmCreate || mode == fmCreateNew) {
    h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, mode == fmCreate ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
  } else {
    h = CreateFileW(wide.c_str(), AccessOf(mode), SharingOf(mode), nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) {
    win32::SetLastErrorFromSystem(path);
    return kInvalidHandle;
  }
  return reinterpret_cast<FileHandle>(h);
}

bool FileClose(FileHandle h) {
  if (h == kInvalidHandle) return false;
  if (!CloseHandle(ToHandle(h))) {
    win32::SetLastErrorFromSystem({});
    return false;
  }
  return true;
}

std::int32_t FileRead(FileHandle h, void* buffer, std::uint32_t count) {
  if (h == kInvalidHandle) return 0;
  count = std::min<std::uint32_t>(count, 0x7FFFFFFF);
  DWORD done = 0;
  if (!ReadFile(ToHandle(h), buffer, count, &done, nullptr)) {
    win32::SetLastErrorFromSystem({});
    return 0;
  }
  return static_cast<std::int32_t>(done);
}

std::int32_t FileReadAt(FileHandle h, std::int64_t offset, void* buffer, std::uint32_t count) {
  if (h == kInvalidHandle || offset < 0) return 0;
  count = std::min<std::uint32_t>(count, 0x7FFFFFFF);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD done = 0;
  if (!ReadFile(ToHandle(h), buffer, count, &done, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    win32::SetLastErrorFromSystem({});
    return 0;
  }
  return static_cast<std::int32_t>(done);
}

std::int32_t FileWrite(FileHandle h, const void* buffer, std::uint32_t count) {
  if (h == kInvalidHandle) return 0;
  count = std::min<std::uint32_t>(count, 0x7FFFFFFF);
  DWORD done = 0;
  if (!WriteFile(ToHandle(h), buffer, count, &done, nullptr)) {
    win32::SetLastErrorFromSystem({});
    return static_cast<std::int32_t>(done);
  }
  if (done < count) win32::SetLastFailure(IoError::DiskFull, "the disk is full");
  return static_cast<std::int32_t>(done);
}

std::int64_t FileSeek(FileHandle h, std::int64_t offset, int origin) {
  if (h == kInvalidHandle) return -1;
  const DWORD method = origin == soCurrent ? FILE_CURRENT : origin == soEnd ? FILE_END : FILE_BEGIN;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(ToHandle(h), distance, &position, method)) {
    win32::SetLastErrorFromSystem({});
    return -1;
  }
  return position.QuadPart;
}

std::int64_t FileSize(FileHandle h) {
  LARGE_INTEGER size{};
  if (h == kInvalidHandle || !GetFileSizeEx(ToHandle(h), &size)) return -1;
  return size.QuadPart;
}

bool FileSetSize(FileHandle h, std::int64_t size) {
  if (h == kInvalidHandle || size < 0) return false;
  if (FileSeek(h, size, soBeginning) != size) return false;
  if (!SetEndOfFile(ToHandle(h))) {
    win32::SetLastErrorFromSystem({});
    return false;
  }
  return true;
}

bool FileFlush(FileHandle h) {
  return h != kInvalidHandle && FlushFileBuffers(ToHandle(h));
}

bool ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& out) {
  out.clear();
  File f(path, fmOpenRead | fmShareDenyNone);
  if (!f.IsOpen()) return false;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::int32_t n = FileRead(f.Handle(), chunk, sizeof chunk);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return true;
}

bool WriteWholeFile(std::string_view path, const void* data, std::size_t size) {
  File f(path, fmCreate);
  if (!f.IsOpen()) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(size, 0x40000000));
    const std::int32_t written = FileWrite(f.Handle(), p, n);
    if (written <= 0 || static_cast<std::uint32_t>(written) != n) return false;
    p += n;
    size -= n;
  }
  return true;
}

}  // namespace nq::os
