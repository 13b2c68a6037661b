// A scratch folder for the storage tests, in the system's path form, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"

namespace nq::storage::testing {

// Empties the folder depth-first and then removes the folder itself; the folder must end in a
// backslash, because entry names are appended to it directly.
inline void RemoveTree(const std::string& folder) {
  for (const os::DirEntry& e : os::FindFiles(folder + "*")) {
    const std::string path = folder + e.name;
    if (e.attributes & os::faDirectory) {
      RemoveTree(path + "\\");
    } else {
      os::SetFileAttributes(path, 0);
      os::DeleteFile(path);
    }
  }
  os::RemoveDir(folder);
}

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite name, test name and tick count keep scratch folders apart, e.g. suite "A" and test "B"
    // give TempFolder() + "nq_storage_A_B_<ticks>\".
    folder_ = os::TempFolder() + "nq_storage_" + info->test_suite_name() + "_" + info->name() +
              "_" + std::to_string(os::TickCount()) + "\\";
    // Parameterized test names such as "Suite/0" hold '/', which would otherwise split the folder
    // name into subfolders.
    for (char& c : folder_)
      if (c == '/') c = '_';
    // A failed assertion in SetUp keeps the test body from running.
    ASSERT_TRUE(os::ForceDirectories(folder_)) << folder_ << ": " << os::LastErrorText();
  }
  void TearDown() override { RemoveTree(folder_); }

  std::string Path(const std::string& name) const { return folder_ + name; }

  static std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::vector<std::uint8_t> data;
    // A failed read records a non-fatal failure and still returns what was read, possibly nothing.
    EXPECT_TRUE(os::ReadWholeFile(path, data)) << path;
    return data;
  }

  // Always ends in a backslash, so Path() and RemoveTree can append names directly.
  std::string folder_;
};

}  // namespace nq::storage::testing
