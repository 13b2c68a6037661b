// Windows only: volume and folder queries keep the system's "no disk" box away and leave the
// caller's error mode as it was.
#if defined(_WIN32)
#include <windows.h>

#undef GetFileAttributes
#undef SetFileAttributes
#undef DeleteFile

#include <gtest/gtest.h>

#include <string>

#include "os/os.h"

namespace nq::os {
namespace {

// A drive letter with nothing behind it stands in for a drive without its medium: the query
// fails with an error code, and the thread's error mode is the caller's again afterwards.
TEST(ErrorMode, QueriesOnAnAbsentDriveFailAndRestoreIt) {
  const DWORD drives = GetLogicalDrives();
  int letter = 25;
  while (letter >= 0 && (drives & (1u << letter)) != 0) --letter;
  if (letter < 0) GTEST_SKIP() << "every drive letter is in use";
  const std::string root = std::string(1, static_cast<char>('A' + letter)) + ":\\";
  const DWORD before = GetThreadErrorMode();
  VolumeInfo info;
  EXPECT_FALSE(GetVolumeInfo(root, info));
  EXPECT_FALSE(ForceDirectories(root + "sub\\folder"));
  EXPECT_EQ(GetThreadErrorMode(), before);
}

}  // namespace
}  // namespace nq::os
#endif
