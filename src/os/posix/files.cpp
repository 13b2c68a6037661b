// File handles on POSIX. Sharing modes have no POSIX counterpart and are accepted as given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/os.h"
#include "os/posix/posix_errors.h"

namespace nq::os {
namespace {

// A handle holds the descriptor number itself.
int Fd(FileHandle h) { return static_cast<int>(h); }

}  // namespace

// fmCreate and fmCreateNew are matched as whole values first: their low nibbles, 0xF and 0xE,
// would otherwise fall to read-only below. Any access nibble other than 1 or 2 means read-only, so
// 0x22 opens read-write, and the sharing nibble is ignored. O_CLOEXEC keeps the descriptor out of
// child processes. New files get 0666 less the umask.
FileHandle FileOpen(std::string_view path, std::uint16_t mode) {
  std::string native;
  if (!ToNativePath(path, native)) return kInvalidHandle;
  int flags = O_CLOEXEC;
  if (mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else if (mode == fmCreateNew) {
    flags |= O_RDWR | O_CREAT | O_EXCL;
  } else {
    switch (mode & 0x0F) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  int fd = ::open(native.c_str(), flags, 0666);
  // A folder opened for writing fails with EISDIR, reported as AccessDenied with a readable text.
  if (fd < 0 && errno == EISDIR) {
    SetLastIoError(IoError::AccessDenied, "is a folder: " + std::string(path));
    return kInvalidHandle;
  }
  if (fd < 0) {
    SetLastIoErrorFromErrno(path);
    return kInvalidHandle;
  }
  // Opening a folder for writing fails above; only a read-only open needs the check.
  struct stat st {};
  if ((flags & O_ACCMODE) == O_RDONLY && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastIoError(IoError::AccessDenied, "is a folder: " + std::string(path));
    return kInvalidHandle;
  }
  return fd;
}

bool FileClose(FileHandle h) {
  if (h == kInvalidHandle) return false;
  // A close interrupted by a signal has still released the descriptor: not retried.
  if (::close(Fd(h)) != 0 && errno != EINTR) {
    // An error such as a delayed write that failed is recorded here.
    SetLastIoErrorFromErrno({});
    return false;
  }
  return true;
}

namespace {

// Reads until COUNT bytes are in, the file ends or an error other than EINTR stops it (a
// regular file may still return short reads near signals). READ(p, n, done) reads once.
template <typename ReadOnce>
std::int32_t ReadFully(void* buffer, std::uint32_t count, ReadOnce read) {
  // The count is capped so the total fits the int32 result. A failure after partial data returns
  // the bytes read so far, with LastError set; a failure before any data returns 0.
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  auto* p = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    // done is passed so a positional reader can move its offset forward past what is already in.
    const ssize_t n = read(p + done, count - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastIoErrorFromErrno({});
      return done > 0 ? static_cast<std::int32_t>(done) : 0;
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return static_cast<std::int32_t>(done);
}

}  // namespace

std::int32_t FileRead(FileHandle h, void* buffer, std::uint32_t count) {
  if (h == kInvalidHandle) return 0;
  // Each read advances the file pointer.
  return ReadFully(buffer, count, [&](char* p, std::uint32_t n, std::uint32_t) {
    return ::read(Fd(h), p, n);
  });
}

std::int32_t FileReadAt(FileHandle h, std::int64_t offset, void* buffer, std::uint32_t count) {
  if (h == kInvalidHandle || offset < 0) return 0;
  return ReadFully(buffer, count, [&](char* p, std::uint32_t n, std::uint32_t done) {
    // pread reads at offset + done without using the file pointer. A negative offset has already
    // returned 0.
    return ::pread(Fd(h), p, n, static_cast<off_t>(offset + done));
  });
}

// Loops over short writes, capped like reads. It returns the bytes written before any error, so a
// caller compares the result with count.
std::int32_t FileWrite(FileHandle h, const void* buffer, std::uint32_t count) {
  if (h == kInvalidHandle) return 0;
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  const auto* p = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(Fd(h), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastIoErrorFromErrno({});
      break;
    }
    // A write that accepts nothing is taken as a full disk.
    if (n == 0) {
      SetLastIoError(IoError::DiskFull, "no space left on device");
      break;
    }
    done += static_cast<std::uint32_t>(n);
  }
  return static_cast<std::int32_t>(done);
}

std::int64_t FileSeek(FileHandle h, std::int64_t offset, int origin) {
  if (h == kInvalidHandle) return -1;
  // Any origin other than soCurrent or soEnd seeks from the beginning.
  int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(Fd(h), static_cast<off_t>(offset), whence);
  if (r < 0) {
    SetLastIoErrorFromErrno({});
    return -1;
  }
  return r;
}

std::int64_t FileSize(FileHandle h) {
  struct stat st {};
  if (h == kInvalidHandle || ::fstat(Fd(h), &st) != 0) return -1;
  return st.st_size;
}

bool FileSetSize(FileHandle h, std::int64_t size) {
  if (h == kInvalidHandle || size < 0) return false;
  if (::ftruncate(Fd(h), static_cast<off_t>(size)) != 0) {
    SetLastIoErrorFromErrno({});
    return false;
  }
  // Afterwards the file pointer stands at the new end. A file that grew has a zero-filled gap up
  // to it.
  return FileSeek(h, size, soBeginning) == size;
}

// fsync pushes data and metadata to the device, not just to the system's buffers.
bool FileFlush(FileHandle h) { return h != kInvalidHandle && ::fsync(Fd(h)) == 0; }

bool ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& out) {
  // out is cleared first, so a file that cannot be opened leaves it empty.
  out.clear();
  File f(path, fmOpenRead | fmShareDenyNone);
  if (!f.IsOpen()) return false;
  std::uint8_t chunk[65536];
  for (;;) {
    std::int32_t n = FileRead(f.Handle(), chunk, sizeof chunk);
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
    // Pieces of 1 GiB stay below FileWrite's 0x7FFFFFFF cap. Any short write fails the call,
    // leaving a partly written file, since fmCreate truncated it.
    std::uint32_t n = size > 0x40000000 ? 0x40000000u : static_cast<std::uint32_t>(size);
    std::int32_t w = FileWrite(f.Handle(), p, n);
    if (w <= 0 || static_cast<std::uint32_t>(w) != n) return false;
    p += n;
    size -= n;
  }
  return true;
}

}  // namespace nq::os
