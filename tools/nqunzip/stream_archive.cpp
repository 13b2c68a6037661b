/*
 * Keeps a stream's bytes in a new temporary file, starting with the bytes already read from it, so
 * the archive can then be opened by path like any file. IsStream tells whether that is needed;
 * Spool picks a random name, creates the file for this user only, and copies head and then the
 * rest of the input. Path holds the file's name once it is created, and the destructor deletes it.
 */
#include "stream_archive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace nq::tools {
namespace {

// A new file that only this user may read: the stream may hold what others should not see. It
// is never one that already stands there (nor a link planted under its name).
std::FILE* CreatePrivate(const std::string& path) {
#ifdef _WIN32
  return std::fopen(path.c_str(), "wbx");  // the temporary folder is the user's own
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
#endif
}

}  // namespace

namespace fs = std::filesystem;

// The error_code form keeps a failed removal from throwing out of the destructor.
StreamArchive::~StreamArchive() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove(path_, ec);
  }
}

// fs::status follows links, so /dev/stdin is judged by the pipe or device behind it; a path that
// cannot be queried is not a stream.
bool StreamArchive::IsStream(const std::string& typed) {
  if (typed == "-") return true;
  std::error_code ec;
  const fs::file_type type = fs::status(typed, ec).type();
  return !ec && (type == fs::file_type::fifo || type == fs::file_type::character ||
                 type == fs::file_type::socket);
}

bool StreamArchive::Spool(std::FILE* in, std::span<const std::uint8_t> head, std::string& error) {
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec);
  std::random_device random;
  std::FILE* out = nullptr;
  // Creation refuses an existing name, so a collision just draws another name, up to 8 tries.
  for (int attempt = 0; attempt < 8 && out == nullptr; ++attempt) {
    path_ = (folder / ("nqunzip-stdin-" + std::to_string(random()) + ".zip")).string();
    out = CreatePrivate(path_);
  }
  // Clearing path_ keeps the destructor from deleting a file this object never created.
  if (out == nullptr) {
    error = std::string("cannot keep the stream in a temporary file: ") + std::strerror(errno);
    path_.clear();
    return false;
  }
  static_assert(sizeof(char) == 1);
  std::vector<char> buffer(1 << 20);
  // head goes first because those bytes were already taken from the stream and exist nowhere else.
  bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
  if (!ok) error = std::string("cannot keep the stream in a temporary file: ") + std::strerror(errno);
  while (ok) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n > 0 && std::fwrite(buffer.data(), 1, n, out) != n) {
      error = std::string("cannot keep the stream in a temporary file: ") + std::strerror(errno);
      ok = false;
      break;
    }
    // A short read is either the end of input or an error; ferror tells the two apart.
    if (n < buffer.size()) {
      if (std::ferror(in)) {
        error = std::string("reading the stream failed: ") + std::strerror(errno);
        ok = false;
      }
      break;
    }
  }
  // fclose flushes what is buffered, so a late write failure shows here; an earlier error message
  // is kept. On failure path_ stays set, so the destructor removes the partial file.
  if (std::fclose(out) != 0 && ok) {
    error = std::string("cannot keep the stream in a temporary file: ") + std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace nq::tools
