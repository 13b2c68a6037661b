// A scratch folder for the OS-layer tests, in the system's path form, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "os/os.h"

namespace nq::os::testing {

// Deletes the contents depth-first and then the folder itself. The folder must end in a backslash
// because names are appended directly. Attributes are cleared first so that read-only files can be
// deleted.
inline void RemoveTree(const std::string& folder) {
  for (const DirEntry& e : FindFiles(folder + "*")) {
    const std::string path = folder + e.name;
    if (e.attributes & faDirectory) {
      RemoveTree(path + "\\");
    } else {
      SetFileAttributes(path, 0);
      DeleteFile(path);
    }
  }
  RemoveDir(folder);
}

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // TickCount keeps folders of repeated runs apart. Slashes that parameterised test names
    // contain are replaced by underscores, so they do not become extra path levels.
    folder_ = TempFolder() + "nq_os_" + info->test_suite_name() + "_" + info->name() + "_" +
              std::to_string(TickCount()) + "\\";
    for (char& c : folder_)
      if (c == '/') c = '_';
    ASSERT_TRUE(ForceDirectories(folder_)) << folder_ << ": " << LastErrorText();
  }
  void TearDown() override { RemoveTree(folder_); }

  std::string Path(const std::string& name) const { return folder_ + name; }

  void Write(const std::string& name, std::string_view content) {
    ASSERT_TRUE(WriteWholeFile(Path(name), content.data(), content.size())) << LastErrorText();
  }
  // Uses EXPECT rather than ASSERT because this function returns a value, which gtest's fatal
  // assertions do not allow.
  std::string Read(const std::string& name) {
    std::vector<std::uint8_t> data;
    EXPECT_TRUE(ReadWholeFile(Path(name), data)) << name;
    return std::string(data.begin(), data.end());
  }

  std::string folder_;
};

}  // namespace nq::os::testing
