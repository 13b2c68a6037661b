#include "os/posix/posix_errors.h"

#include <cerrno>
#include <cstring>

namespace nq::os {
namespace {

struct LastFailure {
  IoError error = IoError::None;
  std::string text;
};

LastFailure& Last() {
  static thread_local LastFailure last;
  return last;
}

}  // namespace

void SetLastIoError(IoError error, std::string text) {
  Last().error = error;
  Last().text = std::move(text);
}

void SetLastIoErrorFromErrno(std::string_view path) {
  int e = errno;
  IoError kind = IoError::Other;
  switch (e) {
    case ENOENT: case ENOTDIR: kind = IoError::NotFound; break;
    case EACCES: case EPERM: case EROFS: case ETXTBSY: kind = IoError::AccessDenied; break;
    case ENOSPC: case EDQUOT: case EFBIG: kind = IoError::DiskFull; break;
    case ENAMETOOLONG: kind = IoError::NameTooLong; break;
    case EINVAL: kind = IoError::BadPath; break;
    default: break;
  }
  std::string text = std::strerror(e);
  if (!path.empty()) text += ": " + std::string(path);
  SetLastIoError(kind, std::move(text));
}

IoError LastError() { return Last().error; }
std::string LastErrorText() { return Last().text; }

}  // namespace nq::os
