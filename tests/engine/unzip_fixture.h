// A scratch folder per test with an archive written into it and a component pointed at it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/unzip.h"
#include "os/os.h"
#include "zip_builder.h"

namespace nq::engine::testing {

namespace fs = std::filesystem;

// Paths from and to the UTF-8 strings the engine uses (on Windows a plain std::string path
// would be read in the ANSI code page).
inline fs::path U8Path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
inline std::string Utf8Of(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

inline std::string ReadNative(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Every OnError a run produced.
struct ErrorRecord {
  std::string fileName;
  std::string extendedMsg;
  std::string volumeId;
  int code;
};

class UnZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("nq_engine_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_ / "out");
    unzip_.FileSpec = {"*.*"};
    unzip_.OnError = [this](TUnZip&, const std::string& f, const std::string& x,
                            const std::string& v, int code) { errors_.push_back({f, x, v, code}); };
  }
  void TearDown() override {
    std::error_code ec;
    for (auto& p : fs::recursive_directory_iterator(root_, ec))
      fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  // Writes the archive, assigns it and the destination.
  void Use(const ZipBuilder& zip, const std::string& name = "a.zip") {
    zip.WriteTo(root_ / name);
    unzip_.SetArchiveFile(Sys(root_ / name));
    unzip_.SetExtractDir(Sys(root_ / "out"));
  }

  static std::string Sys(const fs::path& p) { return nq::os::FromNativePath(Utf8Of(p)); }
  fs::path Out(const std::string& rel) const { return root_ / "out" / rel; }
  std::string OutSys(const std::string& relBackslashed) const {
    return Sys(root_ / "out") + "\\" + relBackslashed;
  }
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const auto& e : errors_) codes.push_back(e.code);
    return codes;
  }

  fs::path root_;
  TUnZip unzip_;
  std::vector<ErrorRecord> errors_;
};

}  // namespace nq::engine::testing
