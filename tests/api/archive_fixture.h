// Shared helpers of the reading API's tests: archives built in memory and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "engine/zip_builder.h"

namespace nq::api::testing {

using nq::engine::testing::ZipBuilder;
using nq::engine::testing::ZipEntrySpec;
namespace fs = std::filesystem;

// Views the vector's bytes as std::byte without copying, for APIs that take byte spans.
inline std::span<const std::byte> AsBytes(const std::vector<std::uint8_t>& v) {
  return std::as_bytes(std::span(v));
}

// Gives each test its own folder under the system temp folder, named after the test and cleared
// first so leftovers from an earlier run cannot affect it; TearDown removes it again.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("nq_api_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The stream is a temporary, so the file is closed before the path is returned.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(root_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
    return (root_ / name).string();
  }
  // Reads the whole file as a string, which is empty when the file cannot be opened.
  static std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  fs::path root_;
};

}  // namespace nq::api::testing
