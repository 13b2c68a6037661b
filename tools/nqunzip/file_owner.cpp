#include "file_owner.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace nq::tools {

bool SetFileOwner(const std::string& nativePath, std::uint32_t uid, std::uint32_t gid) {
#ifdef _WIN32
  (void)nativePath;
  (void)uid;
  (void)gid;
  return false;
#else
  // The link itself, never what it points to.
  return lchown(nativePath.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0;
#endif
}

}  // namespace nq::tools
