// The reading API opens the other archive kinds by what they are: tar, compressed tar and
// single compressed files list, read and extract like ZIP archives; a kind without a reader
// is named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "archive_fixture.h"
#include "nq/archive.h"

namespace nq::api::testing {
namespace {

class OtherKinds : public ScratchFolder {
 protected:
  bool Make(const std::string& command) {
    // Both tar and xz must be on the path, even for the plain tar test; if either is missing
    // nothing is written and the caller skips.
    if (std::system("command -v tar >/dev/null 2>&1 && command -v xz >/dev/null 2>&1") != 0) return false;
    fs::create_directories(root_ / "tree/sub");
    std::ofstream(root_ / "tree/a.txt") << "alpha";
    std::ofstream(root_ / "tree/sub/b.txt") << "beta";
    // The link target is relative, so it resolves inside tree both here and after extraction.
    fs::create_symlink("a.txt", root_ / "tree/link");
    // The command runs from root_, so the archive's paths begin with "tree/".
    return std::system(("cd '" + root_.string() + "' && " + command).c_str()) == 0;
  }
};

TEST_F(OtherKinds, CompressedTarListsReadsAndExtracts) {
  if (!Make("tar -cJf t.tar.xz tree")) GTEST_SKIP() << "tar or xz is missing";
  Archive archive = Archive::open((root_ / "t.tar.xz").string());
  ASSERT_TRUE(archive.contains("tree/sub/b.txt"));
  EXPECT_EQ(archive.read("tree/a.txt"), "alpha");
  EXPECT_EQ(archive.read("tree/sub/b.txt"), "beta");
  const auto link = archive.find("tree/link");
  ASSERT_TRUE(link);
  EXPECT_TRUE(archive.entry(*link).is_symlink);
  EXPECT_EQ(archive.link_target("tree/link"), "a.txt");
  // The two files and the link make 3.
  EXPECT_EQ(archive.extract_all((root_ / "out").string()), 3u);
  EXPECT_EQ(Slurp(root_ / "out/tree/sub/b.txt"), "beta");
  EXPECT_TRUE(fs::is_symlink(root_ / "out/tree/link"));
}

TEST_F(OtherKinds, TarFromMemory) {
  if (!Make("tar -cf t.tar tree")) GTEST_SKIP() << "tar is missing";
  std::ifstream f(root_ / "t.tar", std::ios::binary);
  // The whole tar file is read into memory so that open gets bytes and no path.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  Archive archive = Archive::open(AsBytes(bytes));
  EXPECT_EQ(archive.read("tree/sub/b.txt"), "beta");
}

TEST_F(OtherKinds, AKindWithoutAReaderIsNamed) {
  // The RAR signature, padded with zeros to 200 bytes, is enough to be recognised, yet it has no
  // reader.
  std::vector<std::uint8_t> rar = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  rar.resize(200, 0);
  try {
    Archive::open(AsBytes(rar));
    // This is reached only if open returns instead of throwing.
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::unsupported);
    EXPECT_NE(std::string(e.what()).find("RAR"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace nq::api::testing
