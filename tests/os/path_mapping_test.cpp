/*
 * Checks the conversion between backslash paths and native paths. On Windows both directions leave
 * the path unchanged. Elsewhere a drive letter maps to an upper-case folder under the drive root,
 * a rooted path only has its backslashes turned into slashes, and with no root set a drive path is
 * refused as BadPath. The fixture saves DriveRoot before each test and restores it afterwards, so
 * a root set by one test does not reach the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"

namespace nq::os {
namespace {

// Restores the drive root a test changed.
class PathMapping : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = DriveRoot(); }
  void TearDown() override { SetDriveRoot(saved_); }
  std::string saved_;
};

TEST_F(PathMapping, EmptyPathIsRefused) {
  std::string native;
  EXPECT_FALSE(ToNativePath("", native));
  EXPECT_EQ(LastError(), IoError::BadPath);
}

#if defined(_WIN32)
TEST_F(PathMapping, IsTheIdentityOnWindows) {
  std::string native;
  ASSERT_TRUE(ToNativePath("C:\\Dir\\File.txt", native));
  EXPECT_EQ(native, "C:\\Dir\\File.txt");
  EXPECT_EQ(FromNativePath("C:\\Dir\\File.txt"), "C:\\Dir\\File.txt");
}
#else
TEST_F(PathMapping, DriveLettersWithoutARootAreRefused) {
  SetDriveRoot("");
  std::string native;
  for (const char* path : {"C:\\x", "c:\\Windows\\file.txt", "D:relative"}) {
    EXPECT_FALSE(ToNativePath(path, native)) << path;
    EXPECT_EQ(LastError(), IoError::BadPath);
    // The error text must contain the rejected path.
    EXPECT_NE(LastErrorText().find(path), std::string::npos) << LastErrorText();
  }
  // Opening and creating must refuse the same path as well.
  File f("C:\\x", fmCreate);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(CreateDir("C:\\x"));
}

TEST_F(PathMapping, DriveLettersMapUnderTheRoot) {
  SetDriveRoot("/srv/drives/");
  struct Case {
    const char* path;
    const char* native;
  } cases[] = {
      {"C:\\x", "/srv/drives/C/x"},
      {"c:\\Program Files\\App\\", "/srv/drives/C/Program Files/App/"},
      {"D:\\", "/srv/drives/D/"},
      {"\\tmp\\file", "/tmp/file"},
      {"relative\\name", "relative/name"},
  };
  for (const Case& c : cases) {
    std::string native;
    ASSERT_TRUE(ToNativePath(c.path, native)) << c.path;
    EXPECT_EQ(native, c.native);
  }
  // Only paths inside the root map back to drive letters, and /srv/drives/C alone becomes C:\.
  // /srv/drivesX shares the root only as text, so it stays a rooted path with backslashes.
  EXPECT_EQ(FromNativePath("/srv/drives/C/x/y"), "C:\\x\\y");
  EXPECT_EQ(FromNativePath("/srv/drives/C"), "C:\\");
  EXPECT_EQ(FromNativePath("/srv/drivesX/C/x"), "\\srv\\drivesX\\C\\x");
  EXPECT_EQ(FromNativePath("/tmp/a"), "\\tmp\\a");
}
#endif

}  // namespace
}  // namespace nq::os
