// Split archives as Info-ZIP zip writes them (.z01 ... .zip), with and without Zip64 records,
// their directory on the last volume or running across several, come out as 7-Zip extracts them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "engine/engine_messages.h"
#include "unzip_fixture.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace nq::engine::testing {
namespace {

#ifndef _WIN32

int RunShell(const std::string& command) {
  const int status = std::system(("{ " + command + "; } </dev/null >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, std::string> FilesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = ReadNative(e.path());
  return files;
}

struct SplitRow {
  const char* what;
  const char* zipOptions;
  int manyFiles = 0;  // small files besides, enough of them to carry the directory across volumes
};

class SplitArchives : public UnZipTest, public ::testing::WithParamInterface<SplitRow> {
 protected:
  // Writes split.zip and its volumes with zip and the options given: incompressible files that
  // run across the volumes, a compressible one, a small one, and manyFiles small ones.
  void MakeSplitArchive(const std::string& zipOptions, int manyFiles) {
    const fs::path source = root_ / "source";
    fs::create_directories(source / "sub");
    std::mt19937 random(31);
    for (int i = 0; i < 5; ++i) {
      std::string data(30000 + 1000 * i, '\0');
      for (char& c : data) c = static_cast<char>(random());
      std::ofstream(source / ("part" + std::to_string(i) + ".bin"), std::ios::binary) << data;
    }
    std::ofstream(source / "sub" / "text.txt", std::ios::binary) << std::string(100000, 't');
    std::ofstream(source / "small.txt", std::ios::binary) << "small";
    fs::create_directories(source / "many");
    for (int i = 0; i < manyFiles; ++i)
      std::ofstream(source / "many" / ("a_rather_long_file_name_" + std::to_string(i) + ".txt"), std::ios::binary) << i;
    ASSERT_EQ(RunShell("cd '" + source.string() + "' && zip -q -r " + zipOptions + " '" + Archive() + "' ."), 0);
    ASSERT_TRUE(fs::exists(root_ / "split.z02")) << "not split into three volumes or more";
    unzip_.SetArchiveFile(Sys(root_ / "split.zip"));
    unzip_.SetExtractDir(Sys(root_ / "out"));
    unzip_.OnNextVolume = [](TUnZip&, std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
  }
  std::string Archive() const { return (root_ / "split.zip").string(); }
};

TEST_P(SplitArchives, ComeOutAsSevenZipExtractsThem) {
  if (RunShell("command -v zip && command -v 7zz") != 0) GTEST_SKIP() << "zip or 7zz not installed";
  MakeSplitArchive(GetParam().zipOptions, GetParam().manyFiles);
  ASSERT_EQ(RunShell("7zz x -y -o'" + (root_ / "seven").string() + "' '" + Archive() + "'"), 0);

  const int files = 7 + GetParam().manyFiles;
  EXPECT_EQ(unzip_.Extract(), files);
  EXPECT_TRUE(errors_.empty()) << errors_.front().code;
  const auto ours = FilesBelow(root_ / "out"), theirs = FilesBelow(root_ / "seven");
  EXPECT_EQ(ours.size(), static_cast<std::size_t>(files));
  EXPECT_TRUE(ours == theirs) << "the extracted files differ from 7zz's";
}

// The end record says the directory begins on the second volume, where it does not.
TEST_F(SplitArchives, ADirectoryNotWhereTheEndRecordSaysIsReported) {
  if (RunShell("command -v zip") != 0) GTEST_SKIP() << "zip not installed";
  MakeSplitArchive("-s 64k", 0);
  std::string bytes = ReadNative(Archive());
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  bytes[end + 6] = 1;
  bytes[end + 7] = 0;
  std::ofstream(Archive(), std::ios::binary) << bytes;
  unzip_.SetArchiveFile(Sys(root_ / "split.zip"));
  EXPECT_EQ(unzip_.Extract(), 0);
  EXPECT_EQ(Codes(), std::vector<int>{kMsgDirectoryOutside});
}

INSTANTIATE_TEST_SUITE_P(Engine, SplitArchives,
                         ::testing::Values(SplitRow{"plain", "-s 64k"}, SplitRow{"zip64", "-s 64k -fz"},
                                           SplitRow{"zip64_stored", "-s 64k -fz -0"},
                                           SplitRow{"directory_across_volumes", "-s 64k", 1500},
                                           SplitRow{"zip64_directory_across_volumes", "-s 64k -fz", 1500}),
                         [](const ::testing::TestParamInfo<SplitRow>& info) { return info.param.what; });

#endif  // !_WIN32

}  // namespace
}  // namespace nq::engine::testing
